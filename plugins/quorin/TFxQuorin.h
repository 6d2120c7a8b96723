#pragma once
// Local contrast: the luma is split into a smooth base and three layers of
// fine structure (fine, medium, coarse); each layer's sliders bend it by the
// base's tones, the tone sliders move the base, and the parts are added back.
// Colour planes pass through unchanged.
#include "engine/TFxFullProc.h"
#include "pixora/effects/TFinezza3.h"
#include "pixora/image/TUidDepends.h"
#include "pixora/smoothing/TGFilter.h"

#include <opencv2/core.hpp>

class TParamFloat;
class TParamGroup;

class TFxQuorin : public TFxFullProc {
    Q_OBJECT
public:
    static const int kLayers = 3;
    static const int kTones = 8;

    TFxQuorin(const QString& accKey, QObject* parent);
    ~TFxQuorin() override;

    void setTPImageDepends(TIm::CImId cid, const TPImage& in, TPImage& out) override;
    bool procFullYHalfDrDb(TIm::CImId cid, const TPImage& in, TPImage& out) override;

    // Splits y into base and three layers so that base + 2·Σ(layer − 32768)
    // gives y back exactly (saturation aside). False when cancelled.
    bool decompose(const cv::Mat& y, int dec, TFinezza3& f);
    // The full render of in's luma into out's, band after band of this many
    // rows: the decomposition and the detail curves then need a band and its
    // margin, not whole-picture planes. Not for the colour sliders, whose
    // smoothing spans the picture. False when cancelled.
    bool renderInBands(const TPImage& in, TPImage& out, TFinezza3& f);
    int m_bandRows = 512;

    TParamGroup* m_detail_p;
    TParamGroup* m_page_p[kLayers];
    TParamFloat* m_amount_p[kLayers];
    TParamFloat* m_shadows_p[kLayers];
    TParamFloat* m_midtones_p[kLayers];
    TParamFloat* m_threshold_p[kLayers];
    TParamGroup* m_tone_p;
    TParamFloat* m_toneSlider_p[kTones];

    TFinezza3 m_finezza[TIm::NUM_CIMS];
    // Input stamp the decomposition (and the colour set-up) were made from.
    TUidDepends m_inputSeen[TIm::NUM_CIMS];
    TUidDepends m_colourSeen[TIm::NUM_CIMS];
    TGFilter m_gFilter;

private:
    void buildParameters();
    bool detailActive() const;
    bool toneActive() const;
    bool colourActive() const;
    void readParameters(TFinezza3& f) const;
    void setFlags(const TPImage& out, TFinezza3& f) const;
};
