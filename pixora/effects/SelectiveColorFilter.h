#pragma once
// Hue, saturation and lightness changes in eight hue ranges (reds, oranges,
// yellows, greens, aquas, blues, purples, magentas) and overall. Each range
// weighs a pixel by a trapezoid table over the 16-bit hue code; a pixel's
// change is the table-weighted sum of the range settings plus the overall one.
#include "pixora/smoothing/DTFilter.h"
#include "pixora/smoothing/TGFilter.h"

#include <opencv2/core.hpp>

#include <vector>

class SelectiveColorFilter {
public:
    // One value per range, in table order. Lightness and saturation: signed
    // fractions; hue: turns of the hue circle.
    struct SelectiveColorParameters {
        float reds;
        float oranges;
        float yellows;
        float greens;
        float aquas;
        float blues;
        float purples;
        float magentas;
    };
    struct OverallParameters {
        float lightness;
        float saturation;
        float hue;
    };

    static constexpr int kMaxHueLuts = 16;
    // Processing reads this many tables.
    static constexpr int kRanges = 8;

    SelectiveColorFilter();
    ~SelectiveColorFilter();
    SelectiveColorFilter(const SelectiveColorFilter&) = delete;
    SelectiveColorFilter& operator=(const SelectiveColorFilter&) = delete;

    // Builds tables 0..n-1 (n at most 16): full weight within dist2[k] degrees
    // of center[k], falling linearly to none at dist1[k]. Range 0 also wraps
    // through 360 degrees on its upper side.
    void setupLUT16UTrapezoid(int n, const float* dist1, const float* center, const float* dist2);

    // hls: CV_16UC3 H, L, S (hue in degrees x 65535/360), changed in place.
    // Needs at least eight tables. Always true.
    bool procInHLSSpaceSimple(cv::Mat& hls, SelectiveColorParameters lumParams,
                              SelectiveColorParameters satParams, SelectiveColorParameters hueParams,
                              OverallParameters overall);
    // The same rule over n interleaved H, L, S pixels of one row, for callers
    // that fuse it with their own per-row work.
    void procInHLSRowSimple(unsigned short* hls, int n, const SelectiveColorParameters& lumParams,
                            const SelectiveColorParameters& satParams, const SelectiveColorParameters& hueParams,
                            const OverallParameters& overall) const;

    // Hue plane (degrees x 65535/360) and chroma plane (max - min of R, G, B)
    // of three CV_16UC1 planes Y, Dr, Db. hueRange gets two planes, (re)made
    // when they do not fit. Throws on a bad input list.
    bool compHueRange(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>& hueRange);
    // Guided smoothing of Y, Dr, Db in 1024-pixel tiles; the colour
    // differences are amplified by weights[1], weights[2] (> 0) in the guide.
    // radius: window radius in pixels (truncated); eps: regularisation x 65535.
    bool compute2(std::vector<cv::Mat>& ydrdb, float* weights, std::vector<cv::Mat>& smooth, float radius,
                  float eps);
    // Adaptive-manifold base of any number of planes, and fine planes
    // 0.5 (input - base) + 32768. sigmaR on planes scaled to 0..1.
    bool compute3(std::vector<cv::Mat>& planes, std::vector<cv::Mat>& base, std::vector<cv::Mat>& fine,
                  float sigmaS, float sigmaR);
    // Domain-transform base (and fine planes) with one weight (> 0) per plane;
    // sigmaR in 16-bit units. Sets the process-wide thread policy.
    bool compute4(std::vector<cv::Mat>& planes, float* weights, std::vector<cv::Mat>& base,
                  std::vector<cv::Mat>& fine, float sigmaS, float sigmaR);
    bool compute5(std::vector<cv::Mat>& planes, float* weights, std::vector<cv::Mat>& base, float sigmaS,
                  float sigmaR);

    // The range weights come from the hue plane (CV_16UC1, the image's size)
    // instead of the pixel's own hue; range is not read. Lightness and
    // saturation changes are gated by the incoming saturation and lightness.
    bool procInHLSSpace(cv::Mat& hls, const cv::Mat& hue, const cv::Mat& range, SelectiveColorParameters lumParams,
                        SelectiveColorParameters satParams, SelectiveColorParameters hueParams,
                        OverallParameters overall);
    // hsv: CV_16UC3 H, S, V. The overall record takes no part.
    bool procInHSVSpace(cv::Mat& hsv, const cv::Mat& hue, const cv::Mat& range, SelectiveColorParameters lumParams,
                        SelectiveColorParameters satParams, SelectiveColorParameters hueParams,
                        OverallParameters overall);
    // Weights at the pixel's own hue; darkening by more than a tenth of the
    // scale raises the saturation.
    bool procInHSVSpaceSimple(cv::Mat& hsv, SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
                              SelectiveColorParameters hueParams, OverallParameters overall);
    // The procInHLSSpace rule over n interleaved pixels of one row, with their
    // n hue codes, for callers that fuse it with their own per-row work.
    void procInHLSRow(unsigned short* hls, const unsigned short* hue, int n,
                      const SelectiveColorParameters& lumParams, const SelectiveColorParameters& satParams,
                      const SelectiveColorParameters& hueParams, const OverallParameters& overall) const;

    // Six Gaussian hue ranges (reds, yellows, greens, aquas, blues,
    // magentas) weighed at the hue plane; Y by a power curve, Dr/Db rotated
    // and scaled in polar form, all in place. hue and range (chroma) are
    // CV_16UC1 planes of the Y/Dr/Db planes' size. Throw on bad planes.
    // Uniform ranges; also strengthens or softens fine[0] around 32768.
    bool proc(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>& fine, const cv::Mat& hue, const cv::Mat& range,
              SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
              SelectiveColorParameters hueParams, SelectiveColorParameters fineParams);
    // Uniform ranges; fine is neither read nor written.
    bool proc(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>& fine, const cv::Mat& hue, const cv::Mat& range,
              SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
              SelectiveColorParameters hueParams);
    // Tuned ranges.
    bool proc(std::vector<cv::Mat>& ydrdb, const cv::Mat& hue, const cv::Mat& range,
              SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
              SelectiveColorParameters hueParams);
    // Tuned ranges with the overall record as gains ({1, 1, 1}: none).
    bool proc(std::vector<cv::Mat>& ydrdb, const cv::Mat& hue, const cv::Mat& range,
              SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
              SelectiveColorParameters hueParams, OverallParameters overall);
    // Hue and chroma from ydrdb (or from guide), then the first proc. Note the
    // record order: the hue record comes before the saturation record.
    bool proc2(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>& fine, SelectiveColorParameters lumParams,
               SelectiveColorParameters hueParams, SelectiveColorParameters satParams,
               SelectiveColorParameters fineParams);
    bool proc2(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>& guide, std::vector<cv::Mat>& fine,
               SelectiveColorParameters lumParams, SelectiveColorParameters hueParams,
               SelectiveColorParameters satParams, SelectiveColorParameters fineParams);
    // CV_32FC3 image: channel 0 shifted by the tuned hue sum x overall.hue,
    // channel 1 scaled by overall.lightness.
    bool procInHSLSpace_32f(cv::Mat& hsl, const cv::Mat& hue, const cv::Mat& range,
                            SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
                            SelectiveColorParameters hueParams, OverallParameters overall);

    DTFilter m_dtFilter;
    TGFilter m_guidedFilter;
    unsigned short* m_hueLut_p[kMaxHueLuts];
    int m_nHueLuts;
};
