#pragma once
// Base of every plug-in effect: the derived effect computes its unmasked
// result into m_effectIm (procEffect); this base then runs the queued brush
// commands and composites the result over the mix set through the mask and
// the opacity, recomputing only the component images whose inputs changed.
#include "engine/TFx.h"

#include <opencv2/core.hpp>

class TDrawMask;
class TParamDrawMask;
class TParamFloat;
class TParamGroup;
class TPImage;
class TProgress;

class TFxBasic : public TFx {
    Q_OBJECT
public:
    TFxBasic(const QString& name, QObject* parent);
    ~TFxBasic() override;

    const QSet<TIm::CImId>& depends(const TIm::CImId& cid, TFx::InportId inport) const override;
    void setOutImageDepends() override;

public slots:
    bool procOutput(const QSet<TIm::CImId>& cids) override;
    void cancelProc() override;

public:
    virtual bool procEffect(const QSet<TIm::CImId>& cids) = 0;

    bool emitProgress(int oneThousandth);

protected:
    QSet<TIm::CImId> m_inportDepends[2][8];
    bool m_bCancel;
    TProgress* m_progress_p;
    TIm m_effectIm;
    TDrawMask* m_drawMask_p;
    TParamGroup* m_commonGroup_p;
    TParamDrawMask* m_mask_p;
    TParamFloat* m_opacity_p;

private:
    void passThrough(const QSet<TIm::CImId>& cids);
    void composite(TIm::CImId cid);
    void blend(TIm::CImId cid, const cv::Mat& crop, float opacity);
    // asResult: the blend gives res itself (mask 255 throughout, opacity 1),
    // so the output shares the result's planes.
    void blendLuma(const TPImage& res, const TPImage& mix, TPImage& out, const cv::Mat& crop, float opacity,
                   bool asResult);
    const cv::Mat& upMask(const cv::Mat& crop, const cv::Mat& like);

    // Reused between runs while sizes match.
    cv::Mat m_upMask;
    cv::Mat m_mixLuma;
};

// The progress callback of every effect: forwards the value and answers
// false once the effect has been cancelled.
bool _emitProgress(int oneThousandth, void* tfx);
