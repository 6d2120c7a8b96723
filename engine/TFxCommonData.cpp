/*
 * Holds the source image set and fills its full image from either host planes or a QImage. Both
 * ways check their arguments first, then size component image 0 and leave the pixel conversion to
 * the colour management object.
 */
#include "engine/TFxCommonData.h"

#include "engine/TCMS.h"
#include "engine/TIm.h"
#include "engine/trace.h"

#include <QImage>

TFxCommonData::TFxCommonData(QObject* parent)
    : QObject(parent), m_im_p(new TIm())
{
}

TFxCommonData::~TFxCommonData()
{
    delete m_im_p;
}

bool TFxCommonData::setup(unsigned short** planes, int stride, int w, int h, TCMS* cms)
{
    if (!cms) {
        FX_TRACE("no colour management");
        return false;
    }
    // Returning before create leaves the earlier picture untouched.
    if (w < 1 || h < 1) {
        FX_TRACE("no picture") << w << h;
        return false;
    }
    m_im_p->m_cims[TIm::FULLIMAGE]->create(w, h, false);
    return cms->convert(planes, stride, w, h, *m_im_p);
}

bool TFxCommonData::setup(const QImage& qim, TCMS* cms)
{
    if (!cms) {
        FX_TRACE("no colour management");
        return false;
    }
    if (qim.width() < 1 || qim.height() < 1) {
        FX_TRACE("no picture") << qim.width() << qim.height();
        return false;
    }
    m_im_p->m_cims[TIm::FULLIMAGE]->create(qim.width(), qim.height(), false);
    return cms->convert(qim, *m_im_p);
}
