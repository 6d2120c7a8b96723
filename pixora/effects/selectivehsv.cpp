// Hue-range adjustments whose weights come from a separate hue plane, and
// the HSV forms. Sums run in range order, single precision, and results are
// truncated: those roundings are part of the results.
#include "pixora/effects/SelectiveColorFilter.h"

#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kScale = 65535.0f;

struct Ranges {
    // Borrowed pointers, not copies: the tables must stay alive and unchanged while rows are
    // processed. Each is indexed directly with a 16-bit hue code, so it needs 65536 entries.
    const unsigned short* lut[8];
    float lum[8], sat[8], hue[8];
    SelectiveColorFilter::OverallParameters overall;
};

void toArray(const SelectiveColorFilter::SelectiveColorParameters& p, float out[8])
{
    // The order fixes which setting goes with which table: entry k is multiplied by the weight
    // from lut[k].
    const float v[8] = {p.reds, p.oranges, p.yellows, p.greens, p.aquas, p.blues, p.purples, p.magentas};
    std::copy(v, v + 8, out);
}

Ranges prepare(unsigned short* const* luts, int nLuts, const SelectiveColorFilter::SelectiveColorParameters& lum,
               const SelectiveColorFilter::SelectiveColorParameters& sat,
               const SelectiveColorFilter::SelectiveColorParameters& hue,
               const SelectiveColorFilter::OverallParameters& overall, bool useOverall)
{
    // Checked before the pointers are copied, as the copy reads eight of them in any case.
    if (nLuts < SelectiveColorFilter::kRanges)
        throw "ERROR - SelectiveColorFilter - needs 8 hue tables";
    Ranges r;
    std::copy(luts, luts + SelectiveColorFilter::kRanges, r.lut);
    toArray(lum, r.lum);
    toArray(sat, r.sat);
    toArray(hue, r.hue);
    r.overall = useOverall ? overall : SelectiveColorFilter::OverallParameters{0.0f, 0.0f, 0.0f};
    return r;
}

// p[0] w[0] + extra + p[1] w[1] + ... + p[7] w[7]; extra is the overall
// setting in codes, or nothing.
float sum(const float* p, const float* w, float extra, bool withExtra)
{
    float s = p[0] * w[0];
    if (withExtra)
        s = s + extra;
    for (int k = 1; k < 8; ++k)
        s = s + p[k] * w[k];
    return s;
}

float clampUnit(float v)
{
    // Keeps the amount in the range where move and moveGated stay between 0 and full scale,
    // however many ranges and the overall setting add up.
    return std::min(std::max(v, -1.0f), 1.0f);
}

uint16_t trunc16(float v)
{
    // Cuts the fraction off instead of rounding, so 42767.5 becomes 42767.
    return static_cast<uint16_t>(std::min(std::max(static_cast<int>(v), 0), 65535));
}

float gate(int a, int b)
{
    // Each factor climbs from 0 to 1 over the first quarter of the scale, so a = 8192 with b at
    // full scale gives about 0.5. Near-grey or near-black pixels, whose hue means little, are thus
    // moved less.
    return std::min(4.0f * a / kScale, 1.0f) * std::min(4.0f * b / kScale, 1.0f);
}

uint16_t shiftHue(int H, float hueSum)
{
    // Works in turns. H = 60000 with a sum of 10922 gives 1.082, wrapped to 0.082, or about code
    // 5387. One wrap is enough only while the sum stays within a full turn either way.
    float t = hueSum / kScale + H / kScale;
    if (t > 1.0f)
        t = t - 1.0f;
    else if (t < 0.0f)
        t = t + 1.0f;
    return static_cast<uint16_t>(static_cast<int>(t * kScale));
}

// Towards full scale for a > 0, towards 0 otherwise.
float move(float v, float a)
{
    // With a = 0.5 a value of 20000 goes halfway to full scale, 42767.5; with a = -0.5 it drops to
    // 10000.
    return a > 0.0f ? v * (1.0f - a) + a * kScale : v * (1.0f + a);
}

float moveGated(float v, float b, float g)
{
    // Only an increase is gated, so that grey pixels do not gain colour; a decrease acts in full.
    // For v = 20000, b = 0.5 and g = 0.5, u is 0.25 and the result 31383.75.
    if (b > 0.0f) {
        const float u = g * b;
        return v * (1.0f - u) + u * kScale;
    }
    return v * (1.0f + b);
}

// px: one pixel, channel c0 the hue, cA the channel the lightness set moves,
// cS the channel the saturation set moves.
void adjustPlane(const Ranges& r, uint16_t* px, int H, int cL, int cS, bool withOverall)
{
    float w[8];
    // The weights follow H, which may come from a smoothed hue plane, while the shift below is
    // applied to the pixel's own hue. Weights are table codes, so a setting of 1 at weight 65535
    // means full scale.
    for (int k = 0; k < 8; ++k)
        w[k] = r.lut[k][H];
    // Both channels are read before anything is written: the gate and both moves must start from
    // the old values.
    const int L = px[cL], S = px[cS];
    const float g = gate(S, L);
    const float hs = sum(r.hue, w, r.overall.hue * kScale, withOverall);
    // The gate is applied to lightness in both directions, unlike saturation, which goes ungated
    // into moveGated.
    const float a = clampUnit((sum(r.lum, w, r.overall.lightness * kScale, withOverall) * g) / kScale);
    const float b = clampUnit(sum(r.sat, w, r.overall.saturation * kScale, withOverall) / kScale);
    px[0] = shiftHue(px[0], hs);
    px[cL] = trunc16(move(static_cast<float>(L), a));
    px[cS] = trunc16(moveGated(static_cast<float>(S), b, g));
}

void adjustHsvSimple(const Ranges& r, uint16_t* px)
{
    // Here the weights come from the pixel's own hue, so the three channels are copied before px
    // is overwritten.
    const int H = px[0], S = px[1], V = px[2];
    float w[8];
    for (int k = 0; k < 8; ++k)
        w[k] = r.lut[k][H];
    const float g = gate(S, V);
    const float a = clampUnit((sum(r.lum, w, r.overall.lightness * kScale, true) * g) / kScale);
    const uint16_t v2 = trunc16(a > 0.0f ? a * kScale + V * (1.0f - a) : V * (1.0f + a));
    px[2] = v2;
    px[0] = shiftHue(H, sum(r.hue, w, r.overall.hue * kScale, true));
    // Makes up for lost colour when the value falls: V = 40000 lowered to 20000 gives 45535 /
    // 32088.5 = 1.42, and saturation is multiplied by that. The added 6553.5 keeps the divisor
    // above 0 at V = 65535.
    const float q = static_cast<float>((65535.0 - v2) / ((65535.0 - V) + 6553.5));
    // A quotient below 1, as when the value rises or stays, counts as 1, so this step never lowers
    // saturation.
    const float s0 = static_cast<float>(std::min(std::max(cvRound(S * std::max(1.0f, q)), 0), 65535));
    const float b = clampUnit(sum(r.sat, w, r.overall.saturation * kScale, true) / kScale);
    px[1] = trunc16(moveGated(s0, b, g));
}

void checkImage(const cv::Mat& im, const char* text)
{
    if (im.type() != CV_16UC3 || im.dims > 2)
        throw text;
}

void checkHue(const cv::Mat& im, const cv::Mat& hue, const char* text)
{
    if (hue.type() != CV_16UC1 || hue.dims > 2 || hue.size() != im.size())
        throw text;
}

template <class F>
void rows(cv::Mat& im, F&& f)
{
    const int n = im.rows, cols = im.cols;
    const bool threads = prim::worthThreads(static_cast<long long>(im.total()) * 8);
#pragma omp parallel for schedule(static) if (threads)
    // Each call of f gets one pixel of three samples and may write only there, which lets the rows
    // run in parallel.
    for (int y = 0; y < n; ++y) {
        uint16_t* px = im.ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x)
            f(y, x, px + 3 * x);
    }
}

} // namespace

bool SelectiveColorFilter::procInHLSSpace(cv::Mat& hls, const cv::Mat& hue, const cv::Mat&,
                                          SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
                                          SelectiveColorParameters hueParams, OverallParameters overall)
{
    // Done before the empty test, so too few hue tables throw even for an empty image.
    const Ranges r = prepare(m_hueLut_p, m_nHueLuts, lumParams, satParams, hueParams, overall, true);
    if (hls.empty())
        return true;
    checkImage(hls, "ERROR - SelectiveColorFilter::procInHLSSpace - image must be CV_16UC3");
    checkHue(hls, hue, "ERROR - SelectiveColorFilter::procInHLSSpace - hue plane must be CV_16UC1 of the image's size");
    // Lightness is channel 1 and saturation channel 2 in this layout; the HSV form below passes
    // the two the other way round.
    rows(hls, [&](int y, int x, uint16_t* px) { adjustPlane(r, px, hue.ptr<uint16_t>(y)[x], 1, 2, true); });
    return true;
}

void SelectiveColorFilter::procInHLSRow(unsigned short* hls, const unsigned short* hue, int n,
                                        const SelectiveColorParameters& lumParams,
                                        const SelectiveColorParameters& satParams,
                                        const SelectiveColorParameters& hueParams,
                                        const OverallParameters& overall) const
{
    // Nothing but the table count is checked: the caller must supply 3 * n samples in hls and n in
    // hue. The settings are prepared again on each call.
    const Ranges r = prepare(m_hueLut_p, m_nHueLuts, lumParams, satParams, hueParams, overall, true);
    for (int x = 0; x < n; ++x)
        adjustPlane(r, hls + 3 * x, hue[x], 1, 2, true);
}

bool SelectiveColorFilter::procInHSVSpace(cv::Mat& hsv, const cv::Mat& hue, const cv::Mat&,
                                          SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
                                          SelectiveColorParameters hueParams, OverallParameters overall)
{
    const Ranges r = prepare(m_hueLut_p, m_nHueLuts, lumParams, satParams, hueParams, overall, false);
    if (hsv.empty())
        return true;
    checkImage(hsv, "ERROR - SelectiveColorFilter::procInHSVSpace - image must be CV_16UC3");
    checkHue(hsv, hue, "ERROR - SelectiveColorFilter::procInHSVSpace - hue plane must be CV_16UC1 of the image's size");
    // Passes false here and to prepare, so the overall settings are accepted but have no influence
    // in this form.
    rows(hsv, [&](int y, int x, uint16_t* px) { adjustPlane(r, px, hue.ptr<uint16_t>(y)[x], 2, 1, false); });
    return true;
}

bool SelectiveColorFilter::procInHSVSpaceSimple(cv::Mat& hsv, SelectiveColorParameters lumParams,
                                                SelectiveColorParameters satParams,
                                                SelectiveColorParameters hueParams, OverallParameters overall)
{
    const Ranges r = prepare(m_hueLut_p, m_nHueLuts, lumParams, satParams, hueParams, overall, true);
    if (hsv.empty())
        return true;
    checkImage(hsv, "ERROR - SelectiveColorFilter::procInHSVSpaceSimple - image must be CV_16UC3");
    // No hue plane is needed, so the row and column numbers are ignored.
    rows(hsv, [&](int, int, uint16_t* px) { adjustHsvSimple(r, px); });
    return true;
}
