#pragma once
// Hue, saturation and luminance changes for eight colour ranges and
// overall. The colour work runs at half resolution in HLS; the luma is then
// rebuilt at full resolution and given back the input's fine structure on
// the bilateral grid.
#include "engine/TFxFullProc.h"
#include "pixora/effects/SelectiveColorFilter.h"
#include "pixora/effects/TMR.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class TColourRule;

class TParamFloat;
class TParamGroup;

class TFxHslAdj : public TFxFullProc {
    Q_OBJECT
public:
    // Slider arrays: 0 reds .. 7 magentas, 8 overall.
    static const int kSliders = 9;

    TFxHslAdj(const QString& accKey, QObject* parent);
    ~TFxHslAdj() override;

    void setTPImageDepends(TIm::CImId cid, const TPImage& in, TPImage& out) override;
    bool procFullYHalfDrDb(TIm::CImId cid, const TPImage& in, TPImage& out) override;

    // Half-resolution Y, Dr, Db in; the outputs are pointed at new planes of
    // their size. cid and dec are not used. Always true.
    bool procHalfYDrDbSimple(TIm::CImId cid, const cv::Mat& halfY, const cv::Mat& Dr, const cv::Mat& Db,
                             cv::Mat& outHalfY, cv::Mat& outDr, cv::Mat& outDb, int dec);

    // The same adjustment with the range weights taken from the planes
    // smoothed by a colour-guided filter; their hue and chroma planes are
    // cached per component image cid (0..6) and remade when the input's stamp
    // changed. dec (>= 1) sets the smoothing radius 11.2 / dec + 1. Throws
    // on bad planes, cid or dec. Always true.
    bool procHalfYDrDb(TIm::CImId cid, const cv::Mat& halfY, const cv::Mat& Dr, const cv::Mat& Db,
                       cv::Mat& outHalfY, cv::Mat& outDr, cv::Mat& outDb, int dec);

    TParamGroup* m_selective_p;
    TParamGroup* m_lumPage_p;
    TParamGroup* m_satPage_p;
    TParamGroup* m_huePage_p;
    TParamFloat* m_lum_p[kSliders];
    TParamFloat* m_sat_p[kSliders];
    TParamFloat* m_hue_p[kSliders];
    TIm m_cacheIm;
    std::vector<cv::Mat> m_planes;
    std::vector<cv::Mat> m_cachePlanes;
    std::vector<std::vector<cv::Mat>> m_hueRanges;
    SelectiveColorFilter::SelectiveColorParameters m_lumSet;
    SelectiveColorFilter::SelectiveColorParameters m_satSet;
    SelectiveColorFilter::SelectiveColorParameters m_hueSet;
    SelectiveColorFilter::OverallParameters m_overall;
    SelectiveColorFilter m_scFilter;
    TMR m_tmr;
    // The tables again, shared with the rules handed out (which may outlive
    // the effect).
    std::shared_ptr<const SelectiveColorFilter> m_pixelFilter;

private:
    // The rule that made out's chroma from in's with the last sliders read,
    // for a full-size composition to apply pixel by pixel.
    std::shared_ptr<const TColourRule> colourRule(const TPImage& in, const TPImage& out) const;
    void buildParameters();
    void readSliders();
    void readSlidersCached();
};
