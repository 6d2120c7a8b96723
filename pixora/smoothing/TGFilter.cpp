/*
 * Fits, for each pixel, a linear model that predicts the input plane from a guide of one or three
 * planes, box-averages the slopes and offset, and later evaluates them on a guide, so the smoothed
 * result follows the guide's edges. The fits leave their averages in m_meanA0..m_meanA2 and
 * m_meanB and the applies read them there, so setup or setupFixedR has to run before proc, with
 * the same number of guide planes. In every fit a Feed-like functor adds rows to window sums, a
 * solve lambda turns the window means into coefficients, and a sink receives their second box
 * mean. stripProc and selfFilterRows16U use the same pipeline but write straight to the output and
 * leave the stored coefficients alone.
 */
#include "pixora/smoothing/TGFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pixora/primitives/boxfilter.h"
#include "pixora/primitives/resize.h"
#include "pixora/primitives/workmem.h"
#include "pixora/smoothing/boxstream.h"
#include "pixora/smoothing/guidedapply.h"
#include "pixora/smoothing/planetag.h"

using boxstream::Range;

namespace {

// The checks throw these pointers as they are, so a handler has to catch const char*; one for
// std::exception would miss them.
const char* const kSetupCount = "ERROR - TGuidedFilter::setup - input vector size is not correct.";
const char* const kProcCount = "ERROR - TGuidedFilter::proc - input vector size is not correct.";
const char* const kSetupPlanes = "ERROR - TGuidedFilter::setup - guide and input must be float planes of one size.";
const char* const kStripPlanes =
    "ERROR - TGuidedFilter::stripProc - guide, input and output must be float planes of one size.";
const char* const kStripHeight = "ERROR - TGuidedFilter::stripProc - strip height must be positive.";
const char* const kBlockSize = "ERROR - TGuidedFilter::gFc1_blkGuide - output region larger than the block allows.";

// A default-constructed cv::Mat has dims 0 and is refused, while a two-dimensional float Mat with
// 0 rows passes. That is why the callers still test empty() afterwards.
bool isFloatPlane(const cv::Mat& m) { return m.dims == 2 && m.type() == CV_32FC1; }

void checkThree(const std::vector<cv::Mat>& guide, const char* text)
{
    if (guide.size() != 3)
        throw text;
}

// The fits call this before they create any coefficient plane, so a refused call leaves the
// previous fit in place.
void checkSetupPlanes(const cv::Mat* const* planes, int n, const cv::Mat& in)
{
    if (!isFloatPlane(in))
        throw kSetupPlanes;
    for (int k = 0; k < n; ++k)
        if (!isFloatPlane(*planes[k]) || planes[k]->size() != in.size())
            throw kSetupPlanes;
}

// y and x0 are plane coordinates, but the returned pointer is indexed from 0, which matches the x
// of the row loops.
inline const float* rowOf(const cv::Mat& m, int y, int x0) { return m.ptr<float>(y) + x0; }
inline float* rowOf(cv::Mat& m, int y, int x0) { return m.ptr<float>(y) + x0; }

// Feeds of the vertical sums: the quantities q of input row y at columns
// x0..x0+n are added to acc[q] (and those of row ys subtracted). Products are
// formed in float, sums are kept in double.
template <int NQ, int NP, class Quant>
struct Feed {
    // Borrowed pointers: the planes have to outlive the run that uses this feed.
    const cv::Mat* planes[NP];
    Quant quant;

    void operator()(double* const* acc, int ya, int ys, int x0, int n) const
    {
        const float* a[NP];
        for (int k = 0; k < NP; ++k)
            a[k] = rowOf(*planes[k], ya, x0);
        // A negative ys means that no row leaves the window, so the row ya is only added.
        if (ys < 0) {
#pragma GCC ivdep
            for (int x = 0; x < n; ++x) {
                float v[NQ];
                quant(a, x, v);
                for (int q = 0; q < NQ; ++q)
                    acc[q][x] += double(v[q]);
            }
            return;
        }
        const float* s[NP];
        for (int k = 0; k < NP; ++k)
            s[k] = rowOf(*planes[k], ys, x0);
#pragma GCC ivdep
        for (int x = 0; x < n; ++x) {
            float va[NQ], vs[NQ];
            quant(a, x, va);
            quant(s, x, vs);
            // The leaving row's products are formed again by the same float arithmetic, so the
            // value taken out equals the value once added. Only the running double sum can pick up
            // rounding.
            for (int q = 0; q < NQ; ++q)
                acc[q][x] += double(va[q]) - double(vs[q]);
        }
    }
};

// I, p, I*p, I*I.
struct QuantOne {
    void operator()(const float* const* r, int x, float* v) const
    {
        const float i = r[0][x], p = r[1][x];
        // The order of v is a contract with the solve lambdas: their m[q] is the window mean of
        // v[q]. Reordering here means changing every lambda fed by this functor.
        v[0] = i;
        v[1] = p;
        v[2] = i * p;
        v[3] = i * i;
    }
};

// I, I*I (planes: I).
struct QuantOneGuide {
    void operator()(const float* const* r, int x, float* v) const
    {
        const float i = r[0][x];
        v[0] = i;
        v[1] = i * i;
    }
};

// p, I*p (planes: I, p).
struct QuantOneInput {
    void operator()(const float* const* r, int x, float* v) const
    {
        const float i = r[0][x], p = r[1][x];
        v[0] = p;
        v[1] = i * p;
    }
};

// I0, I1, I2, I0I0, I0I1, I0I2, I1I1, I1I2, I2I2 (planes: I0, I1, I2).
struct QuantThreeGuide {
    void operator()(const float* const* r, int x, float* v) const
    {
        const float i0 = r[0][x], i1 = r[1][x], i2 = r[2][x];
        v[0] = i0;
        v[1] = i1;
        v[2] = i2;
        // The six products are the upper triangle of a symmetric 3x3 matrix, row by row.
        // solveThree expects the covariances in the same order.
        v[3] = i0 * i0;
        v[4] = i0 * i1;
        v[5] = i0 * i2;
        v[6] = i1 * i1;
        v[7] = i1 * i2;
        v[8] = i2 * i2;
    }
};

// p, I0p, I1p, I2p (planes: I0, I1, I2, p).
struct QuantThreeInput {
    void operator()(const float* const* r, int x, float* v) const
    {
        const float p = r[3][x];
        v[0] = p;
        v[1] = r[0][x] * p;
        v[2] = r[1][x] * p;
        v[3] = r[2][x] * p;
    }
};

// The three-plane guide and input quantities together.
struct QuantThree {
    void operator()(const float* const* r, int x, float* v) const
    {
        QuantThreeGuide()(r, x, v);
        // The input quantities land at v[9]..v[12], which is where gFc3_estimate reads mean(p) and
        // the three mean(I*p).
        QuantThreeInput()(r, x, v + 9);
    }
};

// A flat guide has no variance: with eps 0 the slope would be 0/0. This floor
// is far below any regularisation worth asking for on 0..1 data.
constexpr float kMinEps = 1e-6f;

// One-plane slope and offset from the means of the window:
// a = (mean(Ip) - mean(I)mean(p)) / (mean(II) - mean(I)^2 + eps), b = mean(p) - a mean(I).
inline void solveOne(float mI, float mP, float mIP, float var, float eps, float& a, float& b)
{
    const float cov = mIP - mI * mP;
    // Example: mI 0.5, mP 0.5, mIP 0.29, var 0.04 and eps 0.01 give cov 0.04, a = 0.04 / 0.05 =
    // 0.8 and b = 0.5 - 0.4 = 0.1. In a flat window cov is 0, so a is 0 and b is just mean(p). A
    // larger eps pulls a toward 0, which smooths more.
    a = cov / (var + std::max(eps, kMinEps));
    const float t = a * mI;
    b = mP - t;
}

// Three-plane slopes: a = (Sigma + eps E)^-1 c, b = mean(p) - mu . a. The
// inverse is formed in double: guide planes of a colour photo are strongly
// correlated and the cofactors cancel badly in single precision.
inline void solveThree(const float* mu, float mP, const float* c, const float* sig, float eps, float* a, float& b)
{
    eps = std::max(eps, kMinEps);
    // eps is added to the diagonal only. For a flat guide sig is all 0, so eps 0.01 gives a
    // diagonal of 0.01, a determinant of 1e-6 and an inverse diagonal of 100; c is 0 there too, so
    // the slopes are 0 and b is mean(p).
    const float m00 = sig[0] + eps, m01 = sig[1], m02 = sig[2];
    const float m11 = sig[3] + eps, m12 = sig[4], m22 = sig[5] + eps;
    // Six cofactors are enough because the matrix, and so its inverse, is symmetric.
    const double c00 = double(m11) * m22 - double(m12) * m12;
    const double c01 = double(m02) * m12 - double(m01) * m22;
    const double c02 = double(m01) * m12 - double(m11) * m02;
    const double c11 = double(m00) * m22 - double(m02) * m02;
    const double c12 = double(m01) * m02 - double(m00) * m12;
    const double c22 = double(m00) * m11 - double(m01) * m01;
    // The determinant is expanded along the first row, reusing the cofactors c00, c01 and c02.
    const double inv = 1.0 / (double(m00) * c00 + double(m01) * c01 + double(m02) * c02);
    const float n00 = float(c00 * inv), n01 = float(c01 * inv), n02 = float(c02 * inv);
    const float n11 = float(c11 * inv), n12 = float(c12 * inv), n22 = float(c22 * inv);
    a[0] = n00 * c[0] + n01 * c[1] + n02 * c[2];
    a[1] = n01 * c[0] + n11 * c[1] + n12 * c[2];
    a[2] = n02 * c[0] + n12 * c[1] + n22 * c[2];
    b = mP - mu[0] * a[0] - mu[1] * a[1] - mu[2] * a[2];
}

// Copies the box means of the coefficients into the coefficient planes.
template <int N>
struct StorePlanes {
    cv::Mat* dst[N];
    void operator()(int y, int x0, int n, const float* const* m) const
    {
        // Rows are addressed by plane coordinates, so threads that work on different rows write to
        // different memory and need no lock.
        for (int q = 0; q < N; ++q)
            std::copy(m[q], m[q] + n, rowOf(*dst[q], y, x0));
    }
};

boxstream::Geometry wholePlane(int h, int w, int r)
{
    // Every range spans the plane. gFc1_blkGuide fills the same fields with ranges that shrink by
    // r per stage.
    const Range rows{0, h}, cols{0, w};
    return boxstream::Geometry{rows, cols, rows, cols, cols, r};
}

// Runs the two-stage box over the whole plane, rows split among threads.
template <int NQ1, int NQ2, class Src, class Solve, class Sink>
void twoStagePlane(int h, int w, int r, const Src& src, const Solve& solve, const Sink& sink)
{
    // g keeps describing the whole plane while each thread is asked for its own rows only. Windows
    // at a strip border can therefore take in rows of the neighbouring strip instead of being cut
    // off there.
    const boxstream::Geometry g = wholePlane(h, w, r);
    boxstream::parallelStrips(Range{0, h}, w, [&](Range rows) {
        boxstream::twoStage<NQ1, NQ2>(g, rows, src, solve, sink);
    });
}

// One box pass without a solve: the sink gets the window means themselves. The fixed-radius fits
// use it for the guide statistics they keep.
template <int NQ, class Src, class Sink>
void oneStagePlane(int h, int w, int r, const Src& src, const Sink& sink)
{
    boxstream::parallelStrips(Range{0, h}, w, [&](Range rows) {
        boxstream::oneStage<NQ>(Range{0, h}, Range{0, w}, r, rows, src, sink);
    });
}

bool sameSizeFloat(const cv::Mat& m, cv::Size s) { return isFloatPlane(m) && m.size() == s && !m.empty(); }

// Makes m a float plane of at least rows x cols, keeping a large enough one.
void ensureFloat(cv::Mat& m, int rows, int cols)
{
    // A larger plane is kept with its old contents outside rows x cols, so callers have to loop to
    // their own sizes and not to m.rows or m.cols.
    if (!isFloatPlane(m) || m.rows < rows || m.cols < cols)
        m.create(rows, cols, CV_32FC1);
}

// The statistics routines: out := box mean of f(I, p) over `large` read from
// the anchor, minus g(meanI, meanP).
template <class Product>
void boxStatistic(cv::Mat& out, const cv::Mat& I, const cv::Mat& p, const cv::Mat& meanI, const cv::Mat& meanP,
                  cv::Mat& workLarge, cv::Mat& workSmall, IppiSize large, IppiSize size, IppiSize mask,
                  IppiPoint anchor, bool interior, Product product)
{
    ensureFloat(workLarge, large.height, large.width);
    for (int y = 0; y < large.height; ++y) {
        const float* i = I.ptr<float>(y);
        const float* q = p.ptr<float>(y);
        float* w = workLarge.ptr<float>(y);
        for (int x = 0; x < large.width; ++x)
            w[x] = product(i[x], q[x]);
    }
    // Example: size 8x8 with anchor (2, 2) averages around columns and rows 2..9 of the products.
    // With interior set the result goes to the same place in out, otherwise it starts at (0, 0).
    const cv::Rect inner(anchor.x, anchor.y, size.width, size.height);
    const cv::Rect dstRect = interior ? inner : cv::Rect(0, 0, size.width, size.height);
    // This has to come before the dst header is taken, because create may replace the buffer of
    // out.
    ensureFloat(out, dstRect.y + dstRect.height, dstRect.x + dstRect.width);
    cv::Mat dst = out(dstRect);
    prim::boxMean(workLarge(inner), dst, cv::Size(mask.width, mask.height), cv::Point(anchor.x, anchor.y));
    ensureFloat(workSmall, size.height, size.width);
    for (int y = 0; y < size.height; ++y) {
        // The means are read from their own row and column 0, even when interior shifts the result
        // inside out.
        const float* a = meanI.ptr<float>(y);
        const float* b = meanP.ptr<float>(y);
        float* s = workSmall.ptr<float>(y);
        float* d = dst.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            // Mean of products less product of means gives the covariance, or the variance when
            // both planes are I. The product of the means also stays behind in workSmall.
            s[x] = product(a[x], b[x]);
            d[x] = d[x] - s[x];
        }
    }
}

} // namespace

TGFilter::TGFilter() = default;
TGFilter::~TGFilter() = default;

// ---------------------------------------------------------------- entry points

void TGFilter::setup(const std::vector<cv::Mat>& guide, const cv::Mat& in, int r, float eps)
{
    if (guide.size() == 3)
        gFc3_estimate(guide, in, r, eps);
    else if (guide.size() == 1)
        gFc1_estimate(guide[0], in, r, eps);
    else
        throw kSetupCount;
}

// Like setup with the radius fixed at 1, except that the guide's statistics are kept between
// calls. Repeated calls with an unchanged guide but another input or eps skip that part.
void TGFilter::setupFixedR(const std::vector<cv::Mat>& guide, const cv::Mat& in, float eps)
{
    if (guide.size() == 3)
        gFc3_estimateFixedR(guide, in, eps);
    else if (guide.size() == 1)
        gFc1_estimateFixedR(guide[0], in, eps);
    else
        throw kSetupCount;
}

void TGFilter::proc(const std::vector<cv::Mat>& guide, cv::Mat& out) const
{
    // With three planes the type of out is not looked at: this path asks for 8-bit output. proc16U
    // gives 16-bit output, and gFc3_applyLoop32F has to be called directly for float.
    if (guide.size() == 3) {
        gFc3_applyLoop(guide, out);
        return;
    }
    if (guide.size() != 1)
        throw kProcCount;
    // The type out already has selects the output format, so the caller sets it beforehand. A
    // default-constructed cv::Mat reports CV_8UC1 and takes the 8-bit path.
    switch (out.type()) {
    case CV_8UC1:
        gFc1_applyLoop8U(guide[0], out);
        break;
    case CV_16UC1:
        gFc1_applyLoop16U(guide[0], out);
        break;
    case CV_32FC1:
        gFc1_applyLoop32F(guide[0], out);
        break;
    default:
        // Other types leave out as it was and raise no error.
        break;
    }
}

void TGFilter::proc16U(const std::vector<cv::Mat>& guide, cv::Mat& out) const
{
    if (guide.size() != 3)
        throw kProcCount;
    gFc3_applyLoop16U(guide, out);
}

void TGFilter::stripProc(const cv::Mat& guide, const cv::Mat& in, cv::Mat& out, int r, float eps) const
{
    gFc1_stripproc(guide, in, out, r, eps, checkBlkSz(guide.cols, guide.rows));
}

// ------------------------------------------------------------ one-plane fits

void TGFilter::gFc1_estimate(const cv::Mat& guide, const cv::Mat& in, int r, float eps)
{
    const cv::Mat* planes[] = {&guide, &in};
    checkSetupPlanes(planes, 1, in);
    const int h = in.rows, w = in.cols;
    prim::createPlane(m_meanA0, h, w, CV_32FC1);
    prim::createPlane(m_meanB, h, w, CV_32FC1);
    if (in.empty())
        return;
    const Feed<4, 2, QuantOne> src{{&guide, &in}, {}};
    auto solve = [eps](int, int, int n, const float* const* m, float* const* coef) {
#pragma GCC ivdep
        for (int x = 0; x < n; ++x) {
            const float mI = m[0][x];
            // The variance is the mean of squares less the squared mean. A window holding 0.2 and
            // 0.6 in equal parts has mean 0.4 and mean square 0.2, so its variance is 0.2 - 0.16 =
            // 0.04.
            solveOne(mI, m[1][x], m[2][x], m[3][x] - mI * mI, eps, coef[0][x], coef[1][x]);
        }
    };
    const StorePlanes<2> sink{{&m_meanA0, &m_meanB}};
    // A negative r counts as 0. The window is then a single pixel, so cov is 0, a is 0 and b is
    // the input pixel: the fit reproduces the input.
    twoStagePlane<4, 2>(h, w, std::max(r, 0), src, solve, sink);
}

namespace {

// I and I*I of 16-bit rows read through the guide's conversion table: the
// sums of p and I*p would repeat them exactly when the input is the guide.
struct FeedSelf16 {
    const cv::Mat* in;
    // Image row held by row 0 of in. The box code counts rows in the full image, so each row
    // number is shifted by this before the access.
    int top;
    const float* toGuide;

    void operator()(double* const* acc, int ya, int ys, int x0, int n) const
    {
        const uint16_t* a = in->ptr<uint16_t>(ya - top) + x0;
        if (ys < 0) {
            for (int x = 0; x < n; ++x) {
                const float i = toGuide[a[x]];
                const float ii = i * i;
                acc[0][x] += double(i);
                acc[1][x] += double(ii);
            }
            return;
        }
        const uint16_t* s = in->ptr<uint16_t>(ys - top) + x0;
        for (int x = 0; x < n; ++x) {
            const float i = toGuide[a[x]], j = toGuide[s[x]];
            const float ii = i * i, jj = j * j;
            acc[0][x] += double(i) - double(j);
            acc[1][x] += double(ii) - double(jj);
        }
    }
};

const char* const kRowsPlanes = "ERROR - TGuidedFilter::selfFilterRows16U - planes do not cover the rows.";

} // namespace

void TGFilter::selfFilterRows16U(const cv::Mat& in, int inTop, int height, int r, float eps, int outTop,
                                 cv::Mat& out) const
{
    r = std::max(r, 0);
    const int w = in.cols, outEnd = outTop + out.rows;
    // Each of the two box stages reaches r rows further, so 2 * r extra rows are needed on each
    // side, cut off at the image border. Example: height 1000, r 8, outTop 100 and 50 output rows
    // need image rows 84 up to but not including 166.
    const int needB = std::max(0, outTop - 2 * r), needE = std::min(height, outEnd + 2 * r);
    if (in.type() != CV_16UC1 || out.type() != CV_16UC1 || out.cols != w || outTop < 0 || outEnd > height ||
        inTop > needB || inTop + in.rows < needE)
        throw kRowsPlanes;
    if (out.empty())
        return;
    // The guide values exactly as the whole-plane conversion makes them.
    cv::Mat ramp(1, 65536, CV_16UC1), table;
    for (int v = 0; v < 65536; ++v)
        ramp.at<uint16_t>(0, v) = static_cast<uint16_t>(v);
    ramp.convertTo(table, CV_32F, 1.0 / 65535.0);
    const FeedSelf16 src{&in, inTop, table.ptr<float>()};
    auto solve = [eps](int, int, int n, const float* const* m, float* const* coef) {
        for (int x = 0; x < n; ++x) {
            const float mI = m[0][x];
            // The guide is also the input, so the covariance equals the variance and a = var /
            // (var + eps). With eps 0.01, a variance of 0.01 gives a 0.5, while strong edges come
            // close to 1 and are kept. eps refers to values scaled to 0..1.
            solveOne(mI, mI, m[1][x], m[1][x] - mI * mI, eps, coef[0][x], coef[1][x]);
        }
    };
    auto sink = [&](int y, int x0, int n, const float* const* m) {
        const uint16_t* g = in.ptr<uint16_t>(y - inTop) + x0;
        uint16_t* o = out.ptr<uint16_t>(y - outTop) + x0;
        // The slope has no unit, so it multiplies the raw 16-bit sample directly; the offset was
        // fitted on 0..1 data and needs the factor 65535. Example: g 30000, a 0.5, b 0.25 gives
        // 15000 + 16383.75 = 31383.75 before sat16.
        for (int x = 0; x < n; ++x)
            o[x] = guidedapply::sat16(static_cast<float>(g[x]) * m[0][x] + 65535.f * m[1][x]);
    };
    const Range rows{0, height}, cols{0, w};
    const long long pixels = static_cast<long long>(out.rows) * w;
    // Inside a parallel region the work stays on the calling thread, so no nested team is started.
    int stripes = omp_in_parallel() ? 1 : omp_get_max_threads();
    // Each stripe should get at least max(4 * r, 64) columns and 65536 output pixels. Example: 8
    // threads, w 4000, r 50 and 100 output rows allow min(8, 4000 / 200 = 20, 400000 >> 16 = 6) =
    // 6 stripes. The outer max keeps one stripe for small or narrow output.
    stripes = static_cast<int>(std::max(1LL, std::min<long long>({stripes, w / std::max(4 * r, 64), pixels >> 16})));
#pragma omp parallel for schedule(static) num_threads(stripes)
    for (int s = 0; s < stripes; ++s) {
        // One stripe ends where the next begins, so the columns are covered once each. The product
        // is formed in 64 bits before dividing.
        const Range stripe{int(static_cast<long long>(w) * s / stripes), int(static_cast<long long>(w) * (s + 1) / stripes)};
        // Only the output columns are limited to the stripe; the input and coefficient ranges stay
        // whole, so windows at a stripe edge still see the columns beyond it.
        const boxstream::Geometry g{rows, cols, rows, cols, stripe, r};
        boxstream::twoStage<2, 2>(g, Range{outTop, outEnd}, src, solve, sink);
    }
}

void TGFilter::gFc1_estimateFixedR(const cv::Mat& guide, const cv::Mat& in, float eps)
{
    const cv::Mat* planes[] = {&guide, &in};
    checkSetupPlanes(planes, 1, in);
    const int h = in.rows, w = in.cols;
    prim::createPlane(m_meanA0, h, w, CV_32FC1);
    prim::createPlane(m_meanB, h, w, CV_32FC1);
    if (in.empty())
        return;

    // The statistics are kept for the guide they were computed from; a guide
    // of another size or content computes them again.
    const std::uint64_t fp = planetag::fingerprint(guide);
    std::uint64_t kept = 0;
    // The fingerprint and both plane sizes have to match before the kept statistics are used
    // again. gFc1_estimate does not touch them, so they survive a call to setup in between.
    const bool valid = planetag::readTag(m_meanI0, kept) && kept == fp && sameSizeFloat(m_meanI0, in.size()) &&
                       sameSizeFloat(m_sigma00, in.size());
    if (!valid) {
        planetag::createTagged(m_meanI0, h, w);
        prim::createPlane(m_sigma00, h, w, CV_32FC1);
        const Feed<2, 1, QuantOneGuide> gsrc{{&guide}, {}};
        auto store = [this](int y, int x0, int n, const float* const* m) {
            float* mi = rowOf(m_meanI0, y, x0);
            float* s = rowOf(m_sigma00, y, x0);
#pragma GCC ivdep
            for (int x = 0; x < n; ++x) {
                mi[x] = m[0][x];
                s[x] = m[1][x] - m[0][x] * m[0][x];
            }
        };
        // The radius 1 has to agree with the one passed to twoStagePlane below, since the solve
        // combines these guide means with the input means of the same window.
        oneStagePlane<2>(h, w, 1, gsrc, store);
        // The tag is written only once both planes are filled, since it is what lets a later call
        // skip the computation.
        planetag::writeTag(m_meanI0, fp);
    }

    const Feed<2, 2, QuantOneInput> src{{&guide, &in}, {}};
    auto solve = [this, eps](int y, int x0, int n, const float* const* m, float* const* coef) {
        // The kept planes are addressed by y and x0, while m and coef are already relative to x0.
        // Here m holds only mean(p) and mean(I*p).
        const float* mi = rowOf(m_meanI0, y, x0);
        const float* s = rowOf(m_sigma00, y, x0);
#pragma GCC ivdep
        for (int x = 0; x < n; ++x)
            solveOne(mi[x], m[0][x], m[1][x], s[x], eps, coef[0][x], coef[1][x]);
    };
    const StorePlanes<2> sink{{&m_meanA0, &m_meanB}};
    twoStagePlane<2, 2>(h, w, 1, src, solve, sink);
}

// ---------------------------------------------------------- three-plane fits

void TGFilter::gFc3_estimate(const std::vector<cv::Mat>& guide, const cv::Mat& in, int r, float eps)
{
    checkThree(guide, kSetupCount);
    const cv::Mat* planes[] = {&guide[0], &guide[1], &guide[2]};
    checkSetupPlanes(planes, 3, in);
    const int h = in.rows, w = in.cols;
    for (cv::Mat* m : {&m_meanA0, &m_meanA1, &m_meanA2, &m_meanB})
        prim::createPlane(*m, h, w, CV_32FC1);
    if (in.empty())
        return;
    const Feed<13, 4, QuantThree> src{{&guide[0], &guide[1], &guide[2], &in}, {}};
    auto solve = [eps](int, int, int n, const float* const* m, float* const* coef) {
#pragma GCC ivdep
        for (int x = 0; x < n; ++x) {
            const float mu[3] = {m[0][x], m[1][x], m[2][x]};
            const float sig[6] = {m[3][x] - mu[0] * mu[0], m[4][x] - mu[0] * mu[1], m[5][x] - mu[0] * mu[2],
                                  m[6][x] - mu[1] * mu[1], m[7][x] - mu[1] * mu[2], m[8][x] - mu[2] * mu[2]};
            const float mP = m[9][x];
            // Covariance of each guide plane with the input. Together with sig this is the 3x3
            // system that solveThree inverts for each pixel.
            const float c[3] = {m[10][x] - mu[0] * mP, m[11][x] - mu[1] * mP, m[12][x] - mu[2] * mP};
            float a[3];
            // The offset goes to coef[3], so m_meanB has to stay last in the StorePlanes list
            // below.
            solveThree(mu, mP, c, sig, eps, a, coef[3][x]);
            coef[0][x] = a[0];
            coef[1][x] = a[1];
            coef[2][x] = a[2];
        }
    };
    const StorePlanes<4> sink{{&m_meanA0, &m_meanA1, &m_meanA2, &m_meanB}};
    twoStagePlane<13, 4>(h, w, std::max(r, 0), src, solve, sink);
}

void TGFilter::gFc3_estimateFixedR(const std::vector<cv::Mat>& guide, const cv::Mat& in, float eps)
{
    checkThree(guide, kSetupCount);
    const cv::Mat* planes[] = {&guide[0], &guide[1], &guide[2]};
    checkSetupPlanes(planes, 3, in);
    const int h = in.rows, w = in.cols;
    for (cv::Mat* m : {&m_meanA0, &m_meanA1, &m_meanA2, &m_meanB})
        prim::createPlane(*m, h, w, CV_32FC1);
    if (in.empty())
        return;

    // m_meanI0 carries the fingerprint of guide plane 0 (shared with the
    // one-plane form), m_meanI1 that of all three planes.
    const std::uint64_t fp0 = planetag::fingerprint(guide[0]);
    const std::uint64_t fpAll =
        planetag::combine(planetag::combine(fp0, planetag::fingerprint(guide[1])), planetag::fingerprint(guide[2]));
    // The order follows QuantThreeGuide: three means, then the upper triangle of the covariances.
    // Both store and solve find their planes by this position.
    cv::Mat* stats[] = {&m_meanI0, &m_meanI1, &m_meanI2, &m_sigma00, &m_sigma01,
                        &m_sigma02, &m_sigma11, &m_sigma12, &m_sigma22};
    std::uint64_t kept0 = 0, keptAll = 0;
    // Both tags are needed. A one-plane fit with another guide overwrites m_meanI0 and m_sigma00
    // and retags m_meanI0, but leaves the tag of m_meanI1 alone; comparing kept0 catches that
    // case.
    bool valid = planetag::readTag(m_meanI0, kept0) && kept0 == fp0 && planetag::readTag(m_meanI1, keptAll) &&
                 keptAll == fpAll;
    for (cv::Mat* m : stats)
        valid = valid && sameSizeFloat(*m, in.size());
    if (!valid) {
        planetag::createTagged(m_meanI0, h, w);
        planetag::createTagged(m_meanI1, h, w);
        // Both tags are cleared before the planes are refilled and set again after the last row.
        // If the work in between throws, no old fingerprint vouches for half-written statistics.
        planetag::clearTag(m_meanI0);
        planetag::clearTag(m_meanI1);
        for (cv::Mat* m : stats)
            if (m != &m_meanI0 && m != &m_meanI1)
                prim::createPlane(*m, h, w, CV_32FC1);
        const Feed<9, 3, QuantThreeGuide> gsrc{{&guide[0], &guide[1], &guide[2]}, {}};
        auto store = [&stats](int y, int x0, int n, const float* const* m) {
            float* d[9];
            for (int k = 0; k < 9; ++k)
                d[k] = rowOf(*stats[k], y, x0);
#pragma GCC ivdep
            for (int x = 0; x < n; ++x) {
                const float mu0 = m[0][x], mu1 = m[1][x], mu2 = m[2][x];
                d[0][x] = mu0;
                d[1][x] = mu1;
                d[2][x] = mu2;
                d[3][x] = m[3][x] - mu0 * mu0;
                d[4][x] = m[4][x] - mu0 * mu1;
                d[5][x] = m[5][x] - mu0 * mu2;
                d[6][x] = m[6][x] - mu1 * mu1;
                d[7][x] = m[7][x] - mu1 * mu2;
                d[8][x] = m[8][x] - mu2 * mu2;
            }
        };
        oneStagePlane<9>(h, w, 1, gsrc, store);
        planetag::writeTag(m_meanI0, fp0);
        planetag::writeTag(m_meanI1, fpAll);
    }

    const Feed<4, 4, QuantThreeInput> src{{&guide[0], &guide[1], &guide[2], &in}, {}};
    auto solve = [&stats, eps](int y, int x0, int n, const float* const* m, float* const* coef) {
        const float* s[9];
        for (int k = 0; k < 9; ++k)
            s[k] = rowOf(*stats[k], y, x0);
#pragma GCC ivdep
        for (int x = 0; x < n; ++x) {
            const float mu[3] = {s[0][x], s[1][x], s[2][x]};
            const float sig[6] = {s[3][x], s[4][x], s[5][x], s[6][x], s[7][x], s[8][x]};
            const float mP = m[0][x];
            // The guide means come from the kept planes and the input means from this call, so
            // only four sums per pixel are streamed instead of thirteen.
            const float c[3] = {m[1][x] - mu[0] * mP, m[2][x] - mu[1] * mP, m[3][x] - mu[2] * mP};
            float a[3];
            solveThree(mu, mP, c, sig, eps, a, coef[3][x]);
            coef[0][x] = a[0];
            coef[1][x] = a[1];
            coef[2][x] = a[2];
        }
    };
    const StorePlanes<4> sink{{&m_meanA0, &m_meanA1, &m_meanA2, &m_meanB}};
    twoStagePlane<4, 4>(h, w, 1, src, solve, sink);
}

// ---------------------------------------------------------------- strip form

int TGFilter::checkBlkSz(int cols, int rows)
{
    // Example: 2000 x 1000 is 2,000,000 pixels, below the limit, and stays one strip of 1000 rows;
    // 3000 x 2000 is cut into strips of 600. The product is formed in 64 bits so that large planes
    // don't overflow.
    return (static_cast<long long>(cols) * rows < 2250000LL || rows < 600) ? rows : 600;
}

void TGFilter::gFc1_blkGuide(const cv::Mat& guide, const cv::Mat& in, cv::Mat& out, int r, float eps) const
{
    const int h = in.rows, w = in.cols;
    r = std::max(r, 0);
    // The block has to be at least 4 * r larger than out in both directions: 2 * r on each side, r
    // for each box stage.
    if (out.rows > h - 4 * r || out.cols > w - 4 * r || guide.size() != in.size() || !isFloatPlane(in) ||
        !isFloatPlane(guide) || !isFloatPlane(out))
        throw kBlockSize;
    if (out.empty())
        return;
    // Coefficients are solved r inside the block and output is taken 2 * r inside, so no window
    // reaches past the block. This lets a strip give the values that the whole plane would give,
    // up to rounding.
    const boxstream::Geometry g{Range{0, h},     Range{0, w},
                                Range{r, h - r}, Range{r, w - r},
                                Range{2 * r, 2 * r + out.cols}, r};
    const Feed<4, 2, QuantOne> src{{&guide, &in}, {}};
    auto solve = [eps](int, int, int n, const float* const* m, float* const* coef) {
#pragma GCC ivdep
        for (int x = 0; x < n; ++x) {
            const float mI = m[0][x];
            solveOne(mI, m[1][x], m[2][x], m[3][x] - mI * mI, eps, coef[0][x], coef[1][x]);
        }
    };
    auto sink = [&](int y, int x0, int n, const float* const* m) {
        const float* gi = rowOf(guide, y, x0);
        // out starts at block position (2 * r, 2 * r), hence the shifted row. Columns are written
        // from 0, which relies on each call starting at x0 = 2 * r.
        float* o = out.ptr<float>(y - 2 * r);
#pragma GCC ivdep
        for (int x = 0; x < n; ++x)
            o[x] = m[1][x] + m[0][x] * gi[x];
    };
    boxstream::twoStage<4, 2>(g, Range{2 * r, 2 * r + out.rows}, src, solve, sink);
}

void TGFilter::gFc1_stripproc(const cv::Mat& guide, const cv::Mat& in, cv::Mat& out, int r, float eps,
                              int stripHeight) const
{
    if (!isFloatPlane(guide) || !isFloatPlane(in) || !isFloatPlane(out) || guide.size() != out.size() ||
        in.size() != out.size())
        throw kStripPlanes;
    if (stripHeight < 1)
        throw kStripHeight;
    r = std::max(r, 0);
    const int H = out.rows, W = out.cols, f = 4 * r;
    // Too small for one filtered sample: the frame is the whole plane.
    if (H <= f || W <= f) {
        in.copyTo(out);
        return;
    }
    // Strips advance by stripHeight but read f more rows, so neighbours overlap in what they read
    // and not in what they write. A strip reads rows that the next one writes to in out, so out
    // has to be separate from guide and in. Example: H 2000, r 10 and stripHeight 600 give f 40
    // and n = 1960 / 600 + 1 = 4.
    const int n = (H - f) / stripHeight + 1;
#pragma omp parallel for schedule(static) if (n > 1)
    for (int k = 0; k < n; ++k) {
        const int t = k * stripHeight;
        const bool last = t + stripHeight + f > H;
        const int bh = last ? H - t : stripHeight + f;
        // In that example the last strip has t 1800, so it reads 200 rows and writes 160, output
        // rows 1820 to 1979.
        const int rh = last ? H - f - t : stripHeight;
        // When stripHeight divides H - f, the extra strip counted above has nothing left to write.
        // H 1240 with f 40 and strips of 600 gives n 3, and the third strip gets rh 0.
        if (rh <= 0)
            continue;
        cv::Mat region = out(cv::Rect(2 * r, t + 2 * r, W - f, rh));
        gFc1_blkGuide(guide.rowRange(t, t + bh), in.rowRange(t, t + bh), region, r, eps);
    }
    if (f == 0)
        return;
    // A frame f wide takes the unfiltered input. It is wider than the 2 * r the filter leaves
    // unwritten and replaces the filtered samples between 2 * r and f, so it has to come after the
    // loop.
    in.rowRange(0, f).copyTo(out.rowRange(0, f));
    in.rowRange(H - f, H).copyTo(out.rowRange(H - f, H));
    // If the top and bottom bands already meet, no rows are left between them and the side copies
    // would get a rectangle with no positive height.
    if (f < H - f) {
        in(cv::Rect(0, f, f, H - 2 * f)).copyTo(out(cv::Rect(0, f, f, H - 2 * f)));
        in(cv::Rect(W - f, f, f, H - 2 * f)).copyTo(out(cv::Rect(W - f, f, f, H - 2 * f)));
    }
}

// ------------------------------------------------------- statistics routines

void TGFilter::calcov2(cv::Mat& out, const cv::Mat& I, const cv::Mat& p, const cv::Mat& meanI, const cv::Mat& meanP,
                       cv::Mat& workLarge, cv::Mat& workSmall, IppiSize large, IppiSize size, IppiSize mask,
                       IppiPoint anchor, bool interior) const
{
    boxStatistic(out, I, p, meanI, meanP, workLarge, workSmall, large, size, mask, anchor, interior,
                 [](float a, float b) { return a * b; });
}

void TGFilter::calvar2(cv::Mat& out, const cv::Mat& I, const cv::Mat& meanI, cv::Mat& workLarge, cv::Mat& workSmall,
                       IppiSize large, IppiSize size, IppiSize mask, IppiPoint anchor, bool interior) const
{
    boxStatistic(out, I, I, meanI, meanI, workLarge, workSmall, large, size, mask, anchor, interior,
                 [](float a, float) { return a * a; });
}

// ------------------------------------------------------------------ applies

void TGFilter::gFc1_applyLoop8U(const cv::Mat& guide, cv::Mat& out) const
{
    guidedapply::applyOne(m_meanA0, m_meanB, guide, out, CV_8UC1);
}

void TGFilter::gFc1_applyLoop16U(const cv::Mat& guide, cv::Mat& out) const
{
    guidedapply::applyOne(m_meanA0, m_meanB, guide, out, CV_16UC1);
}

void TGFilter::gFc1_applyLoop32F(const cv::Mat& guide, cv::Mat& out) const
{
    guidedapply::applyOne(m_meanA0, m_meanB, guide, out, CV_32FC1);
}

void TGFilter::gFc3_applyLoop(const std::vector<cv::Mat>& guide, cv::Mat& out) const
{
    checkThree(guide, kProcCount);
    guidedapply::applyThree(m_meanA0, m_meanA1, m_meanA2, m_meanB, guide, out, CV_8UC1);
}

void TGFilter::gFc3_applyLoop16U(const std::vector<cv::Mat>& guide, cv::Mat& out) const
{
    checkThree(guide, kProcCount);
    guidedapply::applyThree(m_meanA0, m_meanA1, m_meanA2, m_meanB, guide, out, CV_16UC1);
}

void TGFilter::gFc3_applyLoop32F(const std::vector<cv::Mat>& guide, cv::Mat& out) const
{
    checkThree(guide, kProcCount);
    guidedapply::applyThree(m_meanA0, m_meanA1, m_meanA2, m_meanB, guide, out, CV_32FC1);
}

void TGFilter::gFc3_apply(const std::vector<cv::Mat>& guide, cv::Mat& out) const
{
    checkThree(guide, kProcCount);
    guidedapply::applyThreeNearest(m_meanA0, m_meanA1, m_meanA2, m_meanB, guide, out);
}

void TGFilter::gFc1_apply(const cv::Mat& guide, cv::Mat& out) const
{
    guidedapply::checkCoefficients(m_meanA0);
    if (!isFloatPlane(guide))
        throw guidedapply::kApplyGuide;
    const int gr = guide.rows, gc = guide.cols;
    if (!isFloatPlane(out) || out.size() != guide.size() || out.empty())
        out.create(gr, gc, CV_32FC1);
    if (guide.empty())
        return;
    // work is only a header over the leased memory, which cv::Mat does not own, so lease has to
    // live at least as long as work.
    prim::ScratchLease lease(std::size_t(gr) * std::size_t(gc) * sizeof(float), prim::kPlaneScratch);
    cv::Mat work(gr, gc, CV_32FC1, lease.data());
    // The coefficients may come from a fit at another size. With 500 columns of coefficients and a
    // guide of 2000 columns, fx is 4.
    const double fx = double(gc) / m_meanA0.cols, fy = double(gr) / m_meanA0.rows;
    prim::resizeExact(m_meanA0, work, fx, fy, 4);
    // The offsets are resized straight into out and the loop then adds a * g to them, which saves
    // a second work plane. It also means that out must not share memory with guide, whose samples
    // are read after this.
    prim::resizeExact(m_meanB, out, fx, fy, 4);
#pragma omp parallel for schedule(static) if (static_cast<long long>(gr) * gc >= (1 << 16))
    for (int y = 0; y < gr; ++y) {
        const float* g = guide.ptr<float>(y);
        const float* a = work.ptr<float>(y);
        float* o = out.ptr<float>(y);
        for (int x = 0; x < gc; ++x) {
            const float t = a[x] * g[x];
            o[x] = o[x] + t;
        }
    }
}
