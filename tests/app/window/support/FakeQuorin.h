#pragma once
// A stand-in for the application's first effect, "TFxQuorin": one tone
// group holding a brightness slider that scales the luma.
#include "engine/TFxFullProc.h"

class TParamFloat;
class TParamGroup;

class FakeQuorin : public TFxFullProc {
    Q_OBJECT
public:
    FakeQuorin(const QString& accKey, QObject* parent);

    void setTPImageDepends(TIm::CImId cid, const TPImage& in, TPImage& out) override;
    bool procFullYHalfDrDb(TIm::CImId cid, const TPImage& in, TPImage& out) override;

    TParamGroup* m_tone_p;
    TParamFloat* m_brightness_p;
    TParamFloat* m_contrast_p;
};
