#include "engine/TFxCommonData.h"

#include "engine/TIm.h"

TFxCommonData::TFxCommonData(QObject* parent)
    : QObject(parent), m_im_p(new TIm())
{
}

TFxCommonData::~TFxCommonData()
{
    delete m_im_p;
}
