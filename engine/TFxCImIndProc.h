#pragma once
// Computes each requested component image on its own, with an equal share
// of the progress; the effect declares per component image which stamps its
// result depends on.
#include "engine/TFxBasic.h"

class TFxCImIndProc : public TFxBasic {
    Q_OBJECT
public:
    TFxCImIndProc(const QString& name, QObject* parent);

    void setOutImageDepends() override;
    bool procEffect(const QSet<TIm::CImId>& cids) override;

    // Declarations must come in the same order on every call.
    virtual void setTPImageDepends(TIm::CImId cid, const TPImage& in, TPImage& out) = 0;
    virtual bool procTPImage(TIm::CImId cid, const TPImage& in, TPImage& out) = 0;
};
