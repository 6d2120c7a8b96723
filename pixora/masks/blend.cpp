/*
 * Mixes two planes pixel by pixel under an optional mask, and separately scales byte planes by a
 * factor. The blend entry point checks its input and clamps the opacity, then mode, pixel type and
 * mask presence are turned into template arguments one after another, so the row loop is compiled
 * for each combination. Rows are independent of each other, which lets them run in parallel.
 */
#include "pixora/masks/blend.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

template <typename T, int Mode>
inline float chosen(T a, T b)
{
    if (Mode == 1)
        return static_cast<float>(std::min(a, b));
    if (Mode == 2)
        return static_cast<float>(std::max(a, b));
    return static_cast<float>(b);
}

template <typename T>
inline T store(float r)
{
    return static_cast<T>(r); // truncation toward zero; r stays within [in0, X]
}

template <>
inline float store<float>(float r)
{
    return r;
}

// Moving from in0 towards X by a keeps in0 exact where X == in0 and X exact
// where a == 1, which the two-product form in1*a + in0*(1-a) does not.
template <typename T, int Mode, bool HasMask>
void blendRows(const cv::Mat& in0, const cv::Mat& in1, const cv::Mat& mask, cv::Mat& out,
               float opacity)
{
    // Folding the division by 255 into the opacity leaves one multiplication per pixel; at opacity
    // 0.5 a mask value of 255 gives a weight of about 0.5.
    const float k = opacity / 255.0f;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < out.rows; ++y) {
        const T* p0 = in0.ptr<T>(y);
        const T* p1 = in1.ptr<T>(y);
        const uchar* m = HasMask ? mask.ptr<uchar>(y) : nullptr;
        T* d = out.ptr<T>(y);
        for (int x = 0; x < out.cols; ++x) {
            const float a = HasMask ? static_cast<float>(m[x]) * k : opacity;
            const float v0 = static_cast<float>(p0[x]);
            const float delta = chosen<T, Mode>(p0[x], p1[x]) - v0;
            // With 8-bit values 100 and 200, a mask of 128 and full opacity, the weight is about
            // 0.502 and 150.2 is stored as 150.
            d[x] = store<T>(v0 + a * delta);
        }
    }
}

template <typename T, int Mode>
void blendTyped(const cv::Mat& in0, const cv::Mat& in1, const cv::Mat& mask, cv::Mat& out,
                float opacity)
{
    if (mask.empty())
        blendRows<T, Mode, false>(in0, in1, mask, out, opacity);
    else
        blendRows<T, Mode, true>(in0, in1, mask, out, opacity);
}

template <int Mode>
void blendMode(const cv::Mat& in0, const cv::Mat& in1, const cv::Mat& mask, cv::Mat& out,
               float opacity)
{
    switch (in0.type()) {
    case CV_8UC1:
        blendTyped<uchar, Mode>(in0, in1, mask, out, opacity);
        break;
    case CV_16UC1:
        blendTyped<ushort, Mode>(in0, in1, mask, out, opacity);
        break;
    case CV_32FC1:
        blendTyped<float, Mode>(in0, in1, mask, out, opacity);
        break;
    default:
        throw "ERROR - blendAlpha - in0 type";
    }
}

void checkMask(const cv::Mat& mask, const cv::Mat& in0)
{
    if (mask.empty())
        return;
    if (mask.type() != CV_8UC1 || mask.dims != 2)
        throw "ERROR - blendAlpha - mask type";
    // A larger mask is accepted, but only its top-left part of in0's size is read.
    if (mask.rows < in0.rows || mask.cols < in0.cols)
        throw "ERROR - blendAlpha - mask smaller than in0";
}

// A weight within 0..1 keeps the blend between in0 and the chosen value, so the cast back to the
// pixel type cannot overflow. NaN becomes 0, which yields in0.
float clampOpacity(float opacity)
{
    if (!(opacity > 0.0f)) // NaN included
        return 0.0f;
    return std::min(opacity, 1.0f);
}

} // namespace

void blendAlpha(const cv::Mat& in0, const cv::Mat& in1, const cv::Mat& mask, cv::Mat& out,
                float opacity, int mode)
{
    if (in0.empty() || in1.empty())
        return;
    if (in0.type() != in1.type())
        throw "ERROR - blendAlpha - in0.type()!=in1.type()";
    if (in0.rows != in1.rows || in0.cols != in1.cols)
        throw "ERROR - blendAlpha - in0.size() !=in1.size()";
    checkMask(mask, in0);
    if (mode < 0 || mode > 2)
        throw "ERROR - blendAlpha - mode";
    // Allocation waits until the checks have passed, so a throw leaves out untouched. When out is
    // already one of the inputs, size and type match and its buffer is kept, which makes blending
    // in place work.
    out.create(in0.rows, in0.cols, in0.type());
    const float a = clampOpacity(opacity);
    if (mode == 0)
        blendMode<0>(in0, in1, mask, out, a);
    else if (mode == 1)
        blendMode<1>(in0, in1, mask, out, a);
    else
        blendMode<2>(in0, in1, mask, out, a);
}

// Planes of up to 65536 pixels, such as 256 x 256, run on one thread. Row offsets are computed in
// ptrdiff_t so that large planes do not overflow int.
void blendC(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, int width,
            int height, float factor)
{
#pragma omp parallel for schedule(static) if (static_cast<long long>(width) * height > 65536)
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
        unsigned char* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        for (int x = 0; x < width; ++x) {
            const double v = static_cast<double>(static_cast<float>(s[x]) * factor);
            // Range and NaN are settled before rounding, so lrint only sees values between 0 and
            // 255. With factor 0.5, 5 gives 2.5 and rounds to 2, while 7 gives 3.5 and rounds to
            // 4.
            if (!(v > 0.0)) // NaN included
                d[x] = 0;
            else if (v >= 255.0)
                d[x] = 255;
            else
                d[x] = static_cast<unsigned char>(std::lrint(v));
        }
    }
}
