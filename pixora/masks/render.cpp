/*
 * Blends a finished stroke into the mask and adjusts the mask's contrast. The level functions
 * chain: contrastLevels gives a pair of limits, offsetLevels can shift it, and stretchLevels
 * applies it to a plane.
 */
#include "pixora/masks/render.h"

#include "pixora/primitives/constarith.h"

#include <algorithm>
#include <cmath>

namespace maskops {

namespace {

float clampf(float v, float lo, float hi)
{
    if (!(v > lo)) // NaN gives lo
        return lo;
    return std::min(v, hi);
}

inline uchar renderPixel(uchar value, uchar s, uchar b, int mode)
{
    const float sf = static_cast<float>(s) / 255.0f;
    // A stroke of 0 keeps the base and 255 gives value; value 200, s = 128 and b = 100 give 150.
    const float t = static_cast<float>(value) * sf + (1.0f - sf) * static_cast<float>(b);
    const long r = std::lrint(static_cast<double>(t));
    const uchar v = static_cast<uchar>(std::min(std::max(r, 0L), 255L));
    if (mode == 1)
        return std::min(v, b);
    if (mode == 2)
        return std::max(v, b);
    return v;
}

} // namespace

void renderStroke(cv::Mat& out, const cv::Mat& stroke, const cv::Mat& base, uchar value, int mode)
{
    // Checked before any pixel is written, so a mismatch leaves out as it was. The exception is a
    // string literal, to be caught as const char*.
    if (stroke.type() != CV_8UC1 || base.type() != CV_8UC1 || out.type() != CV_8UC1 ||
        base.size() != stroke.size() || out.size() != stroke.size())
        throw "Error - TFDrawMask::renderMask - planes of different size or type";
#pragma omp parallel for schedule(static) if (stroke.total() > 16384)
    for (int y = 0; y < stroke.rows; ++y) {
        const uchar* s = stroke.ptr<uchar>(y);
        const uchar* b = base.ptr<uchar>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < stroke.cols; ++x)
            o[x] = renderPixel(value, s[x], b[x], mode);
    }
}

Levels contrastLevels(float contrast)
{
    const int g = static_cast<int>(clampf(contrast, 0.0f, 1.0f) * 100.0f);
    Levels l;
    l.low = g / 2;
    l.high = 255 - g;
    return l;
}

Levels offsetLevels(Levels levels, float offset)
{
    const int k = static_cast<int>(clampf(offset, -1.0f, 1.0f) * 100.0f);
    Levels l;
    // A positive offset lowers both limits and so brightens the result: levels 25 and 205 with
    // offset 0.2 become 5 and 185.
    l.low = std::min(std::max(levels.low - k, 0), 254);
    l.high = std::min(std::max(levels.high - k, 1), 255);
    return l;
}

bool stretchLevels(cv::Mat& a, const cv::Mat& b, Levels levels)
{
    const int d = levels.high - levels.low;
    if (d == 255 || d <= 0)
        return true;
    const uchar low = static_cast<uchar>(std::min(std::max(levels.low, 0), 255));
    if (!b.empty()) {
        if (b.rows < a.rows || b.cols < a.cols)
            return false;
        if (!prim::subC8u(b(cv::Rect(0, 0, a.cols, a.rows)), low, a))
            return false;
    } else if (!prim::subC8u(a, low, a)) {
        return false;
    }
    // 8160 is 255 * 32, and the shift by 5 divides the 32 out again. Levels 25 and 205 give d =
    // 180 and gain 45, so 205 maps to 253. The cap at 255, needed for the 8-bit factor, holds the
    // slope just under 8 once d is below 32.
    const int gain = std::min(8160 / d, 255);
    return prim::mulC8uScaled(a, static_cast<uchar>(gain), 5);
}

float featherEpsilon(float eps)
{
    const float t = 3.0f * eps;
    const int k = static_cast<int>(t);
    // eps = 0.5 gives t = 1.5, k = 1 and (2 - 1.5) / 10 = 0.05.
    return (static_cast<float>(k + 1) - t) / std::pow(10.0f, static_cast<float>(k));
}

} // namespace maskops
