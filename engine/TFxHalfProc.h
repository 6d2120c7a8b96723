#pragma once
// Base of effects that compute luma at half resolution, with the
// half-resolution colour-difference planes.
#include "engine/TFxCImIndProc.h"

class TFxHalfProc : public TFxCImIndProc {
    Q_OBJECT
public:
    TFxHalfProc(const QString& name, QObject* parent);

    bool procTPImage(TIm::CImId cid, const TPImage& in, TPImage& out) override;
    // in carries half luma always; out shares the input's full luma and
    // alpha; the effect writes out's m_halfY, m_Dr and m_Db.
    virtual bool procHalfYHalfDrDb(TIm::CImId cid, const TPImage& in, TPImage& out) = 0;
};
