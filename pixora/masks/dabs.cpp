/*
 * Stamps brush dabs into an 8-bit stroke plane. The caller clips the dab's square with dabWindow
 * and passes that window on; the hard dab marks a disc and fills it, while the soft dabs blend
 * each pixel towards the dab value by a distance weight. That weight comes from a prepared table
 * or is computed per pixel. With colour planes given, it is also cut down where the pixel's colour
 * differs from the reference, which colorAt supplies in the same scaling.
 */
#include "pixora/masks/dabs.h"

#include "pixora/masks/falloff.h"
#include "pixora/primitives/fill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace maskops {

namespace {

// One side of the window: square indices lo..hi-1 and the first plane index.
void clipSide(int c, int r, int v0, int v1, int& lo, int& hi, int& first)
{
    // 64-bit sums keep c - r and c + r from overflowing. With c = 3, r = 5 and limits 0..99, start
    // is -2, so lo = 2, first = 0, hi = 11; with c = 98, start is 93 and hi = 7. A square wholly
    // outside ends with hi <= lo, which DabWindow treats as empty.
    const int64_t start = static_cast<int64_t>(c) - r;
    const int64_t end = static_cast<int64_t>(c) + r;
    const int64_t size = 2 * static_cast<int64_t>(r) + 1;
    lo = start < v0 ? static_cast<int>(std::min<int64_t>(v0 - start, size)) : 0;
    first = start < v0 ? v0 : static_cast<int>(start);
    hi = end > v1 ? static_cast<int>(std::max<int64_t>(v1 - start + 1, 0)) : static_cast<int>(size);
}

inline float distanceTo(cv::Point c, int x, int y)
{
    const float dx = static_cast<float>(std::abs(static_cast<int64_t>(x) - c.x));
    const float dy = static_cast<float>(std::abs(static_cast<int64_t>(y) - c.y));
    return std::sqrt(dx * dx + dy * dy);
}

inline uchar saturateRound(double v)
{
    // The negated test also sends NaN to 0, so the cast below only sees values between 0 and 255.
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uchar>(std::lrint(v));
}

inline uchar saturateTrunc(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<uchar>(v);
}

// 6 (|r - rr| + |b - br|) + 1.5 |y - yr|, the chroma sum and luma difference
// taken in double and rounded to float, the final sum in double.
inline double colorDistance(const ColorPlanes& c, const ColorRef& ref, int x, int y)
{
    const double r = static_cast<float>(c.dr.at<ushort>(y, x) / 65535.0f);
    const double b = static_cast<float>(c.db.at<ushort>(y, x) / 65535.0f);
    const float chroma = static_cast<float>(std::fabs(r - ref.r) + std::fabs(b - ref.b));
    const float luma = static_cast<float>(std::fabs(static_cast<double>(c.y.at<float>(y, x)) - ref.y));
    return static_cast<double>(6.0f * chroma) + 1.5 * static_cast<double>(luma);
}

// Plain table dab: v w (float) + (1 - w) old (double), rounded.
inline uchar plainTable(uchar v, float w, uchar old)
{
    // This product is rounded to float before the sum, whereas plainDirect stays in double
    // throughout; merging the two could change results near a rounding tie.
    const double nv = static_cast<double>(static_cast<float>(v) * w) +
                      (1.0 - static_cast<double>(w)) * static_cast<double>(old);
    return saturateRound(nv);
}

// Colour-aware table dab: weight attenuated by colour distance, truncated.
inline uchar colorTable(uchar v, float w, uchar old, double dist)
{
    // The 0.1 avoids division by 0 and makes faint edge pixels the most selective. With v = 200,
    // old = 0 and dist = 0.55, w = 1 gives t = 0.5, w2 = 0.5 and a result of 100; at w = 0.01, t
    // reaches 1 and old stays.
    float t = static_cast<float>(dist / (static_cast<double>(w) + 0.1));
    t = std::min(t, 1.0f);
    const float t2 = t * t;
    const float s = static_cast<float>(static_cast<double>(t2) * (3.0 - 2.0 * static_cast<double>(t)));
    const float w2 = w * (1.0f - s);
    return saturateTrunc(static_cast<float>(v) * w2 + static_cast<float>(old) * (1.0f - w2));
}

inline uchar plainDirect(uchar v, float w, uchar old)
{
    const double wd = w;
    return saturateRound(static_cast<double>(v) * wd + (1.0 - wd) * static_cast<double>(old));
}

inline uchar colorDirect(uchar v, float w, uchar old, double dist)
{
    float t = static_cast<float>(dist / (0.1 + static_cast<double>(w)));
    t = std::min(t, 1.0f);
    const float s = t * t * (3.0f - 2.0f * t);
    const float w2 = w * (1.0f - s);
    return saturateTrunc(static_cast<float>(v) * w2 + static_cast<float>(old) * (1.0f - w2));
}

// Smooth-step weight from inner (1) to outer (0), as whole-plane float steps.
inline float directWeight(float d, int outer, int inner)
{
    // Without a falloff band the dab is a plain disc; this exit also keeps the division by outer -
    // inner from meeting 0.
    if (outer <= inner)
        return d <= static_cast<float>(outer) ? 1.0f : 0.0f;
    float a = std::min(d, static_cast<float>(outer));
    a = std::max(a, static_cast<float>(inner));
    a = a - static_cast<float>(inner);
    a = a / static_cast<float>(outer - inner);
    // Halfway through the band, such as d = 7 between inner 4 and outer 10, a = 0.5 and the weight
    // is 0.5.
    const float p = (-2.0f * a + 3.0f) * (a * a);
    return 1.0f - p;
}

// Calls f(x, y, old) -> new for every pixel of the window, rows in parallel.
template <class F>
void visitWindow(cv::Mat& stroke, const DabWindow& w, F f)
{
    const cv::Rect rc = w.planeRect();
    if (rc.empty())
        return;
#pragma omp parallel for schedule(static) if (rc.area() > 16384)
    // Each pixel is read and written once and depends on no other stroke pixel, so rows can run in
    // any order. Windows of up to 16384 pixels stay on one thread.
    for (int y = rc.y; y < rc.y + rc.height; ++y) {
        uchar* p = stroke.ptr<uchar>(y);
        for (int x = rc.x; x < rc.x + rc.width; ++x)
            p[x] = f(x, y, p[x]);
    }
}

} // namespace

DabWindow dabWindow(cv::Point centre, int r, int x0, int y0, int x1, int y1)
{
    DabWindow w;
    // A negative radius counts as 0, which leaves a one-pixel square.
    r = std::max(r, 0);
    clipSide(centre.y, r, y0, y1, w.row0, w.row1, w.y);
    clipSide(centre.x, r, x0, x1, w.col0, w.col1, w.x);
    return w;
}

ColorRef colorAt(const ColorPlanes& planes, cv::Point p)
{
    const int x = std::min(std::max(p.x, 0), planes.y.cols - 1);
    const int y = std::min(std::max(p.y, 0), planes.y.rows - 1);
    ColorRef ref;
    ref.y = planes.y.at<float>(y, x);
    // Uses the same float division as the distance functions, so a pixel compared with its own
    // colour gives exactly 0. The clamp uses the luma plane's size, so dr and db must be at least
    // as large.
    ref.r = static_cast<float>(planes.dr.at<ushort>(y, x) / 65535.0f);
    ref.b = static_cast<float>(planes.db.at<ushort>(y, x) / 65535.0f);
    return ref;
}

uchar dabValue(uchar value, float flow)
{
    // Truncation, not rounding: 255 at flow 0.5 gives 127.
    const float v = static_cast<float>(value) * flow;
    return saturateTrunc(v);
}

void hardDab(cv::Mat& stroke, const DabWindow& w, cv::Point centre, int r, uchar v)
{
    const cv::Rect rc = w.planeRect();
    if (rc.empty())
        return;
    // The mask has the size of the clipped window, so its element (0, 0) belongs to plane pixel
    // (rc.x, rc.y), and the distance needs that offset added.
    cv::Mat marks(rc.height, rc.width, CV_8UC1);
    const double radius = r;
    for (int j = 0; j < rc.height; ++j) {
        uchar* m = marks.ptr<uchar>(j);
        for (int i = 0; i < rc.width; ++i)
            m[i] = static_cast<double>(distanceTo(centre, rc.x + i, rc.y + j)) <= radius ? 255 : 0;
    }
    // A view that shares the stroke's pixels, so the masked fill lands in the stroke itself. The
    // window must therefore lie within the plane.
    cv::Mat target = stroke(rc);
    prim::set8uMasked(target, marks, v);
}

void softDab(cv::Mat& stroke, const DabWindow& w, cv::Point centre, uchar v, const float* lut,
             const ColorPlanes* colors, const ColorRef& ref)
{
    // ref is read only in the colour-aware branch; lut must hold kFalloffSize entries in both.
    if (!colors) {
        visitWindow(stroke, w, [&](int x, int y, uchar old) {
            return plainTable(v, falloffWeight(lut, distanceTo(centre, x, y)), old);
        });
        return;
    }
    visitWindow(stroke, w, [&](int x, int y, uchar old) {
        const float wt = falloffWeight(lut, distanceTo(centre, x, y));
        return colorTable(v, wt, old, colorDistance(*colors, ref, x, y));
    });
}

void softDabDirect(cv::Mat& stroke, const DabWindow& w, cv::Point centre, int outer, int inner,
                   uchar v, const ColorPlanes* colors, const ColorRef& ref)
{
    // No table is involved, so the falloff uses the unrounded distance and is not cut off at
    // kFalloffSize.
    if (!colors) {
        visitWindow(stroke, w, [&](int x, int y, uchar old) {
            return plainDirect(v, directWeight(distanceTo(centre, x, y), outer, inner), old);
        });
        return;
    }
    visitWindow(stroke, w, [&](int x, int y, uchar old) {
        const float wt = directWeight(distanceTo(centre, x, y), outer, inner);
        return colorDirect(v, wt, old, colorDistance(*colors, ref, x, y));
    });
}

} // namespace maskops
