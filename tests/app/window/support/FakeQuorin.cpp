/*
 * Builds a small effect that scales the luma by its brightness, and redoes the work only when
 * needed. setTPImageDepends puts the uids of the input and the parameters on the output image, and
 * procFullYHalfDrDb returns early while that list is not dirty, so the dependencies have to be set
 * before processing.
 */
#include "FakeQuorin.h"

#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"

#include <QVariant>

FakeQuorin::FakeQuorin(const QString& accKey, QObject* parent)
    : TFxFullProc(accKey, parent)
{
    setProperty("name", QStringLiteral("QUORIN"));
    m_tone_p = new TParamGroup(this, "Tone", "Tone", "Brightness and contrast.", "", true, false);
    m_brightness_p = new TParamFloat(m_tone_p, "Brightness", "Brightness", "Scales the luma.", "", 0.0f, -1.0f, 1.0f);
    m_contrast_p = new TParamFloat(m_tone_p, "Contrast", "Contrast", "Not used.", "", 0.0f, -1.0f, 1.0f);
}

void FakeQuorin::setTPImageDepends(TIm::CImId, const TPImage& in, TPImage& out)
{
    out.m_depends.addDepedentUid(in.m_uid);
    out.m_depends.addDepedentUid(m_tone_p->uid());
    out.m_depends.addDepedentUid(m_brightness_p->uid());
    out.m_depends.addDepedentUid(m_contrast_p->uid());
}

bool FakeQuorin::procFullYHalfDrDb(TIm::CImId, const TPImage& in, TPImage& out)
{
    if (!out.m_depends.dirty(nullptr))
        return true;
    // Carries over everything but the luma, which is replaced below only if the group is enabled
    // and brightness is not 0.
    out = in;
    const float b = m_brightness_p->value();
    if (m_tone_p->enabled() && b != 0.0f) {
        cv::Mat y;
        // Brightness from -1 to 1 gives factors from 0.5 to 1.5; 0.8 gives 1.4. The result goes
        // into a new Mat, so the input's luma is not written.
        in.m_Y.convertTo(y, in.m_Y.type(), 1.0 + 0.5 * b);
        out.m_Y = y;
    }
    out.m_depends.clean(nullptr);
    // The new uid tells images that depend on this one that its content changed.
    out.m_uid->update();
    return true;
}
