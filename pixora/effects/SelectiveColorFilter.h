#pragma once
// Hue, saturation and lightness changes in eight hue ranges (reds, oranges,
// yellows, greens, aquas, blues, purples, magentas) and overall. Each range
// weighs a pixel by a trapezoid table over the 16-bit hue code; a pixel's
// change is the table-weighted sum of the range settings plus the overall one.
#include "pixora/smoothing/DTFilter.h"
#include "pixora/smoothing/TGFilter.h"

#include <opencv2/core.hpp>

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

    DTFilter m_dtFilter;
    TGFilter m_guidedFilter;
    unsigned short* m_hueLut_p[kMaxHueLuts];
    int m_nHueLuts;
};
