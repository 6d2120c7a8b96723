#pragma once
// Base of effects that compute luma at full resolution, with the
// half-resolution colour-difference planes.
#include "engine/TFxCImIndProc.h"

class TFxFullProc : public TFxCImIndProc {
    Q_OBJECT
public:
    TFxFullProc(const QString& name, QObject* parent);

    bool procTPImage(TIm::CImId cid, const TPImage& in, TPImage& out) override;
    // in carries full luma (rebuilt when the input had half luma) and the
    // input's own stamp; the effect writes out's m_Y, m_Dr and m_Db.
    virtual bool procFullYHalfDrDb(TIm::CImId cid, const TPImage& in, TPImage& out) = 0;
};
