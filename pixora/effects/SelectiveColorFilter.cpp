/*
 * Changes hue, lightness and saturation of 16-bit H, L, S pixels by hue range. The trapezoid
 * tables have to be built first; they turn a hue code into a weight for each range. The image and
 * the row entry points both check the table count, gather tables and settings into one
 * SimpleAdjust and run its rule on each pixel in place, so both give the same result for the same
 * pixel. Processing only reads the tables, which lets rows run in parallel.
 */
#include "pixora/effects/SelectiveColorFilter.h"

#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kScale = 65535.0f;

// Between the inner and the outer half-width. Equal half-widths make the
// trapezoid a step, and this is only reached at its edge.
float ramp(float d, float outer, float inner)
{
    if (outer == inner)
        return 1.0f;
    // With inner 15 and outer 45, a distance of 30 gives 1 - 15 / 30 = 0.5.
    return 1.0f - (d - inner) / (outer - inner);
}

float trapezoidWeight(int k, float h, float outer, float center, float inner)
{
    const float d = std::fabs(center - h);
    if (d <= outer)
        return inner > d ? 1.0f : ramp(d, outer, inner);
    if (k != 0)
        return 0.0f;
    // Reds straddle 0 degrees: try the centre one turn up.
    const float dw = std::fabs(center + 360.0f - h);
    // With centre 0 and hue 350 the direct distance is 350, but dw is 10, so an inner half-width
    // of 15 gives full weight.
    if (inner > dw)
        return 1.0f;
    if (dw > outer)
        return 0.0f;
    return ramp(dw, outer, inner);
}

uint16_t roundSat16(double v)
{
    return static_cast<uint16_t>(std::min(std::max(cvRound(v), 0), 65535));
}

float clampUnit(float v)
{
    return std::min(std::max(v, -1.0f), 1.0f);
}

void toArray(const SelectiveColorFilter::SelectiveColorParameters& p, float out[8])
{
    // This order has to match the order of the hue tables, because weighted() pairs entry k with
    // table k.
    const float v[8] = {p.reds, p.oranges, p.yellows, p.greens, p.aquas, p.blues, p.purples, p.magentas};
    std::copy(v, v + 8, out);
}

// The per-pixel rule of procInHLSSpaceSimple, every step in single precision
// unless marked, in the order the results are pinned to.
struct SimpleAdjust {
    // Borrowed pointers: the filter's tables must stay alive and unchanged while an adjust is in
    // use.
    const unsigned short* lut[8];
    float lum[8], sat[8], hue[8];
    SelectiveColorFilter::OverallParameters overall;

    static float weighted(const float* p, const float* w)
    {
        float sum = p[0] * w[0];
        for (int k = 1; k < 8; ++k)
            sum = sum + p[k] * w[k];
        return sum;
    }

    void apply(uint16_t* px) const
    {
        const int H = px[0];
        const float l = px[1] / kScale, s = px[2] / kScale;
        // Chroma from lightness and saturation. Weak chroma fades the changes: l = 0.5 and s = 0.1
        // give ch = 0.1, so gL is about 0.67 and gS is 0.5, and a pure grey gets no range
        // lightness and no saturation boost.
        const float ch = s * (1.0f - std::fabs((l - 1.0f) + l));
        const float gL = ch < 0.15f ? ch / 0.15f : 1.0f;
        const float gS = ch < 0.2f ? ch / 0.2f : 1.0f;
        float w[8];
        for (int k = 0; k < 8; ++k)
            w[k] = lut[k][H];

        // Table weights run to 65535, hence the division of the sum. Only one turn is added or
        // taken off, so the settings must keep t within one turn of 0..1 for the result to fit the
        // hue code.
        float t = (H / kScale + overall.hue) + weighted(hue, w) / kScale;
        if (t > 1.0f)
            t = t - 1.0f;
        else if (t < 0.0f)
            t = t + 1.0f;
        px[0] = static_cast<uint16_t>(static_cast<int>(t * kScale));

        const float a = clampUnit((gL * weighted(lum, w)) / kScale + overall.lightness);
        // The factor 0.8 keeps a full change short of white and black: l = 0.5 goes to 0.9 for a =
        // 1 and to 0.1 for a = -1.
        const float e = a * 0.8f;
        const float lp = e > 0.0f ? l * (1.0f - e) + e : l * (1.0f + e);

        // Saturation is worked out again from the old chroma at the new lightness. Next to black
        // and white it is taken as 0, and 1.001 keeps the divisor above zero. The quotient can
        // pass 1; the final rounding clamps it.
        float s0 = 0.0f;
        if (0.0001f < lp && lp < 0.9999f)
            s0 = static_cast<float>(static_cast<double>(ch) /
                                    (1.001 - static_cast<double>(std::fabs((lp - 1.0f) + lp))));

        const float b = clampUnit(weighted(sat, w) / kScale + overall.saturation);
        float sp;
        // A positive change moves saturation towards 1, held back by gS on weak colours; a
        // negative one scales it down, with -1 giving 0.
        if (b > 0.0f) {
            const float u = gS * b;
            sp = s0 * (1.0f - u) + u;
        } else {
            sp = s0 * (1.0f + b);
        }
        px[1] = roundSat16(static_cast<double>(lp * kScale));
        px[2] = roundSat16(static_cast<double>(sp * kScale));
    }
};

} // namespace

SelectiveColorFilter::SelectiveColorFilter()
    : m_hueLut_p{}, m_nHueLuts(0)
{
}

SelectiveColorFilter::~SelectiveColorFilter()
{
    for (unsigned short*& lut : m_hueLut_p) {
        delete[] lut;
        lut = nullptr;
    }
    m_nHueLuts = 0;
}

void SelectiveColorFilter::setupLUT16UTrapezoid(int n, const float* dist1, const float* center, const float* dist2)
{
    // Errors are thrown as string literals, so a handler has to catch const char*.
    if (n < 0 || n > kMaxHueLuts)
        throw "ERROR - SelectiveColorFilter::setupLUT16UTrapezoid - table count must be 0..16";
    if (n > 0 && (dist1 == nullptr || center == nullptr || dist2 == nullptr))
        throw "ERROR - SelectiveColorFilter::setupLUT16UTrapezoid - null range array";
    m_nHueLuts = n;
    // Tables from an earlier call are refilled in place. A smaller n leaves the higher ones
    // allocated for later use; the destructor frees them.
    for (int k = 0; k < n; ++k)
        if (m_hueLut_p[k] == nullptr)
            m_hueLut_p[k] = new unsigned short[65536];
    for (int k = 0; k < n; ++k) {
        unsigned short* lut = m_hueLut_p[k];
        for (int j = 0; j < 65536; ++j) {
            // Code 0 is 0 degrees and code 65535 is 360, so both ends of a table stand for the
            // same hue.
            const float h = (static_cast<float>(j) / kScale) * 360.0f;
            const float w = trapezoidWeight(k, h, dist1[k], center[k], dist2[k]);
            lut[j] = roundSat16(static_cast<double>(w * kScale));
        }
    }
}

namespace {

SimpleAdjust prepare(unsigned short* const* luts, const SelectiveColorFilter::SelectiveColorParameters& lum,
                     const SelectiveColorFilter::SelectiveColorParameters& sat,
                     const SelectiveColorFilter::SelectiveColorParameters& hue,
                     const SelectiveColorFilter::OverallParameters& overall)
{
    SimpleAdjust adjust;
    // Copies the table pointers, not the 65536 entries behind them.
    std::copy(luts, luts + SelectiveColorFilter::kRanges, adjust.lut);
    toArray(lum, adjust.lum);
    toArray(sat, adjust.sat);
    toArray(hue, adjust.hue);
    adjust.overall = overall;
    return adjust;
}

} // namespace

bool SelectiveColorFilter::procInHLSSpaceSimple(cv::Mat& hls, SelectiveColorParameters lumParams,
                                                SelectiveColorParameters satParams,
                                                SelectiveColorParameters hueParams, OverallParameters overall)
{
    if (m_nHueLuts < kRanges)
        throw "ERROR - SelectiveColorFilter::procInHLSSpaceSimple - needs 8 hue tables";
    // An empty image succeeds before its type is looked at, but only once eight tables exist.
    if (hls.empty())
        return true;
    if (hls.type() != CV_16UC3 || hls.dims > 2)
        throw "ERROR - SelectiveColorFilter::procInHLSSpaceSimple - image must be CV_16UC3";
    // Built once before the loop and only read inside it, so the threads can share it; each row is
    // written by one thread.
    const SimpleAdjust adjust = prepare(m_hueLut_p, lumParams, satParams, hueParams, overall);
    const int rows = hls.rows, cols = hls.cols;
    const bool threads = prim::worthThreads(static_cast<long long>(hls.total()) * 6);
#pragma omp parallel for schedule(static) if (threads)
    for (int y = 0; y < rows; ++y) {
        uint16_t* px = hls.ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x)
            adjust.apply(px + 3 * x);
    }
    return true;
}

void SelectiveColorFilter::procInHLSRowSimple(unsigned short* hls, int n, const SelectiveColorParameters& lumParams,
                                              const SelectiveColorParameters& satParams,
                                              const SelectiveColorParameters& hueParams,
                                              const OverallParameters& overall) const
{
    if (m_nHueLuts < kRanges)
        throw "ERROR - SelectiveColorFilter::procInHLSRowSimple - needs 8 hue tables";
    const SimpleAdjust adjust = prepare(m_hueLut_p, lumParams, satParams, hueParams, overall);
    // Pixels are three values apart; n counts pixels, and n of 0 or less changes nothing.
    for (int x = 0; x < n; ++x)
        adjust.apply(hls + 3 * x);
}
