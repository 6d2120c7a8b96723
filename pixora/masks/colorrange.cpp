/*
 * Fills an 8-bit mask from one picked point. The two settings are clamped to 0..1 and turned into
 * the constants of one RangeShape, which does not change while the rows are computed in parallel.
 * For each pixel the distance weight comes first, because it also decides how strictly the colour
 * difference from the centre is judged.
 */
#include "pixora/masks/colorrange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace maskops {

namespace {

// The constants of one selection (see drawColorRange).
struct RangeShape {
    int64_t S2 = 0;    // squared radius of the flat core
    int64_t R2mS2 = 0; // spread beyond the core
    float P = 2.0f;  // steepness of the spread
    float G = 0.56f; // weight of the colour distance
    float scale = 1.0f;

    // A 600 x 400 plane with centre (300, 200) and s = 0.5 gives d2 = 130000, k1 = 1.26, R2 near
    // 163800 and S = trunc(0.51 * 50) = 25, a flat core of 25 pixels radius.
    RangeShape(int cols, int rows, cv::Point c, float s, float a)
    {
        const int wf = std::max(c.x, cols - c.x);
        const int hf = std::max(c.y, rows - c.y);
        const float k1 = s > 0.8f ? (s - 0.8f) * 8.0f + 2.004f : 2.48f * s + 0.02f;
        P = s > 0.92f ? 2.0f - (s - 0.92f) * 18.75f : 2.0f;
        const int64_t d2 = static_cast<int64_t>(wf) * wf + static_cast<int64_t>(hf) * hf;
        const int64_t R2 = std::max(static_cast<int64_t>(static_cast<float>(d2) * k1), int64_t(1));
        const int64_t S = static_cast<int64_t>((0.98f * s + 0.02f) * static_cast<float>(std::max(wf, hf) / 6));
        S2 = S * S;
        R2mS2 = R2 - S2;
        G = 1.44f * a + 0.56f;
        int hi = 255;
        if (s > 0.95f)
            hi = std::min(std::max(255 - static_cast<int>((s - 0.95f) * 200.0f), 1), 255);
        // Above 1 only for s over 0.95: s = 1 gives hi = 245 and a scale of about 1.04. Just the
        // replacing blend mode applies it.
        scale = 255.0f / static_cast<float>(hi);
    }

    float spatial(int64_t d2) const
    {
        if (static_cast<float>(S2) > static_cast<float>(d2))
            return 1.0f;
        const float num = P * (static_cast<float>(d2) - static_cast<float>(S2));
        // At the core's edge num is 0 and the result 1, so core and spread join without a step.
        // The 0.01 keeps the divisor away from 0.
        return std::exp(num / (-0.01f - static_cast<float>(R2mS2)));
    }
};

float unitRange(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f; // NaN gives 0
}

inline uchar clampRound(float v)
{
    const long r = std::lrint(static_cast<double>(v));
    return static_cast<uchar>(std::min(std::max(r, 0L), 255L));
}

// 6 (|r - rr| + |b - br|) + 1.2 |y - yr|: differences and chroma sum in
// double rounded to float, the rest in float.
inline float rangeDistance(const ColorPlanes& c, const ColorRef& ref, int x, int y)
{
    const double r = static_cast<float>(c.dr.at<ushort>(y, x) / 65535.0f);
    const double b = static_cast<float>(c.db.at<ushort>(y, x) / 65535.0f);
    const float chroma = static_cast<float>(std::fabs(r - ref.r) + std::fabs(b - ref.b));
    const float luma = static_cast<float>(std::fabs(static_cast<double>(c.y.at<float>(y, x)) - ref.y));
    return 6.0f * chroma + 1.2f * luma;
}

} // namespace

void drawColorRange(cv::Mat& plane, const ColorPlanes& colors, cv::Point centre, float size,
                    float colorAware, int blendMode)
{
    const cv::Point c(std::min(std::max(centre.x, 0), plane.cols - 1),
                      std::min(std::max(centre.y, 0), plane.rows - 1));
    const ColorRef ref = colorAt(colors, c);
    const RangeShape shape(plane.cols, plane.rows, c, unitRange(size), unitRange(colorAware));
#pragma omp parallel for schedule(static)
    for (int y = 0; y < plane.rows; ++y) {
        uchar* p = plane.ptr<uchar>(y);
        const int64_t dy = y - c.y;
        for (int x = 0; x < plane.cols; ++x) {
            const int64_t dx = x - c.x;
            const float g = shape.spatial(dy * dy + dx * dx);
            // Dividing by g makes the same colour difference weigh more far out: a distance of 0.6
            // with G = 0.56 gives t = 0.33 and w = 0.74 at g = 1, but t = 1 and w = 0 at g = 0.1.
            float t = rangeDistance(colors, ref, x, y) * shape.G / (g + 0.01f);
            t = std::min(t, 1.0f);
            const float w = g * (1.0f - t * ((3.0f - t - t) * t));
            if (blendMode == 1)
                p[x] = std::min(p[x], clampRound(255.0f * w));
            else if (blendMode == 2)
                p[x] = std::max(p[x], clampRound(255.0f * w));
            else
                p[x] = clampRound(255.0f * w * shape.scale);
        }
    }
}

} // namespace maskops
