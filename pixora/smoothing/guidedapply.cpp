/*
 * Turns fitted coefficients into pixels: an output sample is the guide samples times their
 * coefficients, plus an offset. applyOne and applyThree check their planes and choose the guide's
 * sample type, dispatchOne and dispatchThree choose the output type and its conversion, and
 * loopOne and loopThree run that conversion over the rows, in parallel for large planes. The
 * coefficients belong to a guide scaled to 0..1, so the conversions for integer guides carry the
 * scale themselves. applyThreeNearest is a separate float path that maps pixels to coefficients in
 * its own way. No state is kept between calls.
 */
#include "pixora/smoothing/guidedapply.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace guidedapply {

// The pointer itself is thrown, so a handler has to catch const char*. The extern declaration in
// the header gives this constant external linkage; the two messages below stay local.
const char* const kApplyGuide = "ERROR - TGuidedFilter::apply - guide planes must share one size and type.";

namespace {

const char* const kNoSetup = "ERROR - TGuidedFilter::apply - no set-up before apply.";
const char* const kOutput = "ERROR - TGuidedFilter::apply - output type or size does not fit the guide.";

// Block of guide pixels served by one coefficient.
struct Grid {
    // sy and sx are the guide rows and columns that share one coefficient cell, both at least 1.
    int rows, cols, sy, sx;
};

Grid gridFor(const cv::Mat& coef, int gr, int gc)
{
    // Rounding up keeps the cell index inside the grid: 10 guide columns over 4 cells give sx = 3,
    // so columns 0-2, 3-5, 6-8 and 9 use cells 0 to 3. A guide smaller than the grid gives 1. The
    // lower bound of 1 below also keeps the division by sy defined for an empty guide.
    const int sy = static_cast<int>(std::ceil(static_cast<float>(gr) / static_cast<float>(coef.rows)));
    const int sx = static_cast<int>(std::ceil(static_cast<float>(gc) / static_cast<float>(coef.cols)));
    return Grid{coef.rows, coef.cols, std::max(sy, 1), std::max(sx, 1)};
}

// Runs px(j, c) for every guide column j of a row with its coefficient column
// c; sx == 1 is the one-to-one case the compiler can vectorise.
template <class Px>
inline void forColumns(const Grid& g, int gc, Px&& px)
{
    // A step of 1 means the guide is no wider than the grid, so j itself is a valid coefficient
    // column.
    if (g.sx == 1) {
#pragma GCC ivdep
        for (int j = 0; j < gc; ++j)
            px(j, j);
        return;
    }
    // Walking block by block keeps the coefficient column constant in the inner loop and avoids a
    // division per pixel. The last cell takes whatever columns are left, so the walk ends at gc.
    for (int j0 = 0, c = 0; j0 < gc; ++c) {
        const int cc = std::min(c, g.cols - 1);
        const int j1 = c >= g.cols - 1 ? gc : std::min(gc, j0 + g.sx);
#pragma GCC ivdep
        for (int j = j0; j < j1; ++j)
            px(j, cc);
        j0 = j1;
    }
}

// Runs row(i, coefficient row of i) over the guide rows in parallel.
// Below this many pixels a loop runs on the caller's thread.
constexpr long long kParallelPixels = 1 << 16;

// The callable is shared by the threads, so it may write only to its own row i. It must not throw
// either, because an exception cannot leave an OpenMP region; this is why the callers finish their
// checks first.
template <class Row>
void forRows(const Grid& g, int gr, int gc, Row&& row)
{
#pragma omp parallel for schedule(static) if (static_cast<long long>(gr) * gc >= kParallelPixels)
    for (int i = 0; i < gr; ++i)
        row(i, std::min(i / g.sy, g.rows - 1));
}

void checkOutput(const cv::Mat& out, int type, int gr, int gc)
{
    // The output is not reallocated here. A larger one is accepted, and only its top left part of
    // guide size is written.
    if (out.dims != 2 || out.type() != type || out.rows < gr || out.cols < gc)
        throw kOutput;
}

// TG and TO must match the real sample types of guide and out, since the row pointers are
// reinterpreted without conversion. f receives the raw guide sample; any scaling is its job.
template <class TG, class TO, class F>
void loopOne(const cv::Mat& a, const cv::Mat& b, const cv::Mat& guide, cv::Mat& out, F f)
{
    const Grid g = gridFor(a, guide.rows, guide.cols);
    const int gc = guide.cols;
    forRows(g, guide.rows, gc, [&](int i, int ci) {
        const TG* gi = guide.ptr<TG>(i);
        const float* ai = a.ptr<float>(ci);
        const float* bi = b.ptr<float>(ci);
        TO* o = out.ptr<TO>(i);
        forColumns(g, gc, [&](int j, int c) { o[j] = f(static_cast<float>(gi[j]), ai[c], bi[c]); });
    });
}

// a points to four planes, the three slopes and then the offset. The grid is worked out from a[0]
// alone, so the others must have its size.
template <class TG, class TO, class F>
void loopThree(const cv::Mat* a, const std::vector<cv::Mat>& guide, cv::Mat& out, F f)
{
    const Grid g = gridFor(a[0], guide[0].rows, guide[0].cols);
    const int gc = guide[0].cols;
    forRows(g, guide[0].rows, gc, [&](int i, int ci) {
        const TG* g0 = guide[0].ptr<TG>(i);
        const TG* g1 = guide[1].ptr<TG>(i);
        const TG* g2 = guide[2].ptr<TG>(i);
        const float* a0 = a[0].ptr<float>(ci);
        const float* a1 = a[1].ptr<float>(ci);
        const float* a2 = a[2].ptr<float>(ci);
        const float* b = a[3].ptr<float>(ci);
        TO* o = out.ptr<TO>(i);
        forColumns(g, gc, [&](int j, int c) {
            // The sum stays in raw guide units, so f can scale it once instead of scaling three
            // samples.
            const float s = a0[c] * static_cast<float>(g0[j]) + a1[c] * static_cast<float>(g1[j]) +
                            a2[c] * static_cast<float>(g2[j]);
            o[j] = f(s, b[c]);
        });
    });
}

// One-plane conversions: f(I, a, b) by guide depth and output type.
template <class TG>
void dispatchOne(const cv::Mat& a, const cv::Mat& b, const cv::Mat& guide, cv::Mat& out, int outType, float scale)
{
    // Every branch below is compiled for each TG, and scale tells 8-bit guides (255) from 16-bit
    // ones (65535).
    const bool isFloat = std::is_same<TG, float>::value;
    switch (outType) {
    case CV_32FC1:
        // An integer guide is brought to 0..1 by dividing by scale: an 8-bit sample 51 with a =
        // 0.5 and b = 0.1 gives 25.5 / 255 + 0.1 = 0.2.
        if (isFloat)
            loopOne<TG, float>(a, b, guide, out, [](float i, float ca, float cb) { return i * ca + cb; });
        else
            loopOne<TG, float>(a, b, guide, out, [scale](float i, float ca, float cb) { return i * ca / scale + cb; });
        break;
    case CV_8UC1:
        // With an 8-bit guide the division by 255 and the scaling to 255 cancel, so only b is
        // scaled: sample 100 with a = 0.5 and b = 0.2 gives 50 + 51 = 101.
        if (isFloat)
            loopOne<TG, uchar>(a, b, guide, out,
                               [](float i, float ca, float cb) { return sat8((i * ca + cb) * 255.f); });
        else if (scale == 255.f)
            loopOne<TG, uchar>(a, b, guide, out,
                               [](float i, float ca, float cb) { return sat8(i * ca + 255.f * cb); });
        else
            loopOne<TG, uchar>(a, b, guide, out,
                               [](float i, float ca, float cb) { return sat8((i * ca / 65535.f + cb) * 255.f); });
        break;
    default:  // CV_16UC1, as the three-plane 16-bit apply
        if (isFloat)
            loopOne<TG, ushort>(a, b, guide, out,
                                [](float i, float ca, float cb) { return sat16((i * ca + cb) * 65535.f); });
        else if (scale == 255.f)
            loopOne<TG, ushort>(a, b, guide, out, [](float i, float ca, float cb) {
                // An 8-bit guide gives 16-bit output in steps of 256: the result is rounded to 8
                // bits first, so 101 is stored as 25856 and the largest value is 65280.
                return static_cast<ushort>(sat8(i * ca + 255.f * cb) * 256);
            });
        else
            loopOne<TG, ushort>(a, b, guide, out,
                                [](float i, float ca, float cb) { return sat16(i * ca + 65535.f * cb); });
        break;
    }
}

// Three-plane conversions: f(a0 I0 + a1 I1 + a2 I2, b) by guide depth and
// output type.
template <class TG>
void dispatchThree(const cv::Mat* a, const std::vector<cv::Mat>& guide, cv::Mat& out, int outType, float scale)
{
    const bool isFloat = std::is_same<TG, float>::value;
    switch (outType) {
    case CV_32FC1:
        if (isFloat)
            loopThree<TG, float>(a, guide, out, [](float s, float b) { return s + b; });
        else
            loopThree<TG, float>(a, guide, out, [scale](float s, float b) { return s / scale + b; });
        break;
    case CV_8UC1:
        if (isFloat)
            loopThree<TG, uchar>(a, guide, out, [](float s, float b) { return sat8((s + b) * 255.f); });
        else if (scale == 255.f)
            loopThree<TG, uchar>(a, guide, out, [](float s, float b) { return sat8(s + 255.f * b); });
        else
            loopThree<TG, uchar>(a, guide, out, [](float s, float b) {
                // Rounds at 16 bits and keeps the high byte, so the last step truncates: 511
                // becomes 1, where the one-plane conversion, which rounds at 8 bits, gives 2.
                return static_cast<uchar>(sat16(s + 65535.f * b) >> 8);
            });
        break;
    default:  // CV_16UC1
        if (isFloat)
            loopThree<TG, ushort>(a, guide, out, [](float s, float b) { return sat16((s + b) * 65535.f); });
        else if (scale == 255.f)
            loopThree<TG, ushort>(a, guide, out, [](float s, float b) {
                // Same steps of 256 as in the one-plane case, so both guide kinds give the same
                // 16-bit levels.
                return static_cast<ushort>(sat8(s + 255.f * b) * 256);
            });
        else
            loopThree<TG, ushort>(a, guide, out, [](float s, float b) { return sat16(s + 65535.f * b); });
        break;
    }
}

// Only these three types reach the depth switches below, which is why their default case can stand
// for float.
bool supportedGuide(int type) { return type == CV_8UC1 || type == CV_16UC1 || type == CV_32FC1; }

} // namespace

void checkCoefficients(const cv::Mat& a)
{
    // The loops read coefficients through float pointers, so another type is refused just like an
    // empty plane.
    if (a.empty() || a.type() != CV_32FC1)
        throw kNoSetup;
}

void applyOne(const cv::Mat& a, const cv::Mat& b, const cv::Mat& guide, cv::Mat& out, int outType)
{
    // This test comes before the coefficient check, so an unsupported guide is copied even when no
    // set-up has run. The copy takes the guide's type, not outType.
    if (!supportedGuide(guide.type()) || guide.dims != 2) {
        guide.copyTo(out);
        return;
    }
    checkCoefficients(a);
    checkOutput(out, outType, guide.rows, guide.cols);
    switch (guide.depth()) {
    case CV_8U:
        dispatchOne<uchar>(a, b, guide, out, outType, 255.f);
        break;
    case CV_16U:
        dispatchOne<ushort>(a, b, guide, out, outType, 65535.f);
        break;
    default:
        dispatchOne<float>(a, b, guide, out, outType, 1.f);
        break;
    }
}

// guide must hold at least three planes; further ones are ignored. The planes are compared with
// guide[0] because its size and type drive the loops for all three.
void applyThree(const cv::Mat& a0, const cv::Mat& a1, const cv::Mat& a2, const cv::Mat& b,
                const std::vector<cv::Mat>& guide, cv::Mat& out, int outType)
{
    if (!supportedGuide(guide[0].type()) || guide[0].dims != 2) {
        guide[0].copyTo(out);
        return;
    }
    for (int k = 1; k < 3; ++k)
        if (guide[k].type() != guide[0].type() || guide[k].size() != guide[0].size())
            throw kApplyGuide;
    checkCoefficients(a0);
    // Row and column indices are derived from a0 and then used on all four planes, so a size
    // mismatch would read outside a smaller one.
    for (const cv::Mat* m : {&a1, &a2, &b})
        if (m->size() != a0.size() || m->type() != CV_32FC1)
            throw kNoSetup;
    checkOutput(out, outType, guide[0].rows, guide[0].cols);
    // These are headers that share the callers' samples; no coefficients are copied.
    const cv::Mat coef[4] = {a0, a1, a2, b};
    switch (guide[0].depth()) {
    case CV_8U:
        dispatchThree<uchar>(coef, guide, out, outType, 255.f);
        break;
    case CV_16U:
        dispatchThree<ushort>(coef, guide, out, outType, 65535.f);
        break;
    default:
        dispatchThree<float>(coef, guide, out, outType, 1.f);
        break;
    }
}

void applyThreeNearest(const cv::Mat& a0, const cv::Mat& a1, const cv::Mat& a2, const cv::Mat& b,
                       const std::vector<cv::Mat>& guide, cv::Mat& out)
{
    for (int k = 0; k < 3; ++k)
        if (guide[k].type() != CV_32FC1 || guide[k].size() != guide[0].size())
            throw kApplyGuide;
    checkCoefficients(a0);
    const int gr = guide[0].rows, gc = guide[0].cols;
    // An output that already fits keeps its buffer. Unlike the other two applies, this one
    // allocates when it does not fit.
    if (out.dims != 2 || out.type() != CV_32FC1 || out.size() != guide[0].size() || out.empty())
        out.create(gr, gc, CV_32FC1);
    if (out.empty())
        return;
    // Nearest source of destination pixel x: the one whose centre maps
    // nearest to (x + 0.5) / factor - 0.5.
    auto nearest = [](int n, int src) {
        std::vector<int> idx(static_cast<size_t>(n));
        // Takes the cell under the pixel's centre. With 10 pixels over 4 cells, pixel 2 gives
        // floor(2.5 * 4 / 10) = 1, while the block mapping of the other applies would give cell 0.
        for (int x = 0; x < n; ++x)
            idx[size_t(x)] = std::min(src - 1, static_cast<int>(std::floor((x + 0.5) * src / n)));
        return idx;
    };
    const std::vector<int> xs = nearest(gc, a0.cols), ys = nearest(gr, a0.rows);
    // At equal widths the table would hold xs[j] = j, so it is skipped and the loop can be
    // vectorised.
    const bool oneToOne = gc == a0.cols;
#pragma omp parallel for schedule(static) if (static_cast<long long>(gr) * gc >= kParallelPixels)
    for (int i = 0; i < gr; ++i) {
        const int ci = ys[size_t(i)];
        const float* p0 = a0.ptr<float>(ci);
        const float* p1 = a1.ptr<float>(ci);
        const float* p2 = a2.ptr<float>(ci);
        const float* pb = b.ptr<float>(ci);
        const float* g0 = guide[0].ptr<float>(i);
        const float* g1 = guide[1].ptr<float>(i);
        const float* g2 = guide[2].ptr<float>(i);
        float* o = out.ptr<float>(i);
        // Starts from the offset and adds the planes in order. Float addition is not associative,
        // so another order can change the last bits of the result.
        auto at = [&](int j, int c) {
            float q = pb[c];
            q = q + p0[c] * g0[j];
            q = q + p1[c] * g1[j];
            q = q + p2[c] * g2[j];
            o[j] = q;
        };
        if (oneToOne) {
#pragma GCC ivdep
            for (int j = 0; j < gc; ++j)
                at(j, j);
        } else {
            for (int j = 0; j < gc; ++j)
                at(j, xs[size_t(j)]);
        }
    }
}

} // namespace guidedapply
