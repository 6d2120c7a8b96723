/*
 * Smooths a plane in place by averaging pixels that are close in both position and guide value.
 * proc checks its input and then drives a fixed sequence: setup sizes the grids, gridInit clears
 * them, buildGrid sums pixels into cells and calls filterGrids for the blur, and interpGrid
 * overwrites the image. The value and weight grids share one layout and one blur, so their
 * quotient is a local mean. Grid sizes, guide minimum and range step are members that setup must
 * fill before the later stages run. gradientGuide stands apart and uses no grid.
 */
#include "pixora/smoothing/BilateralFilter.h"

#include "pixora/image/TProgress.h"
#include "pixora/primitives/maskmorph.h"
#include "pixora/primitives/memory.h"
#include "pixora/primitives/threads.h"
#include "pixora/primitives/vecmath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kGuard = 0x6d6d6d6d;
constexpr int kMaxBins = 252;
// Blur width in grid cells, not pixels: with 8 pixels a cell it amounts to 6.8 pixels.
constexpr float kGridSigma = 0.85f;
constexpr int kGridSteps = 2;

struct IirCoeffs {
    float nu;  // feedback
    float b;   // boundary scale
    float p;   // post scale
};

// Derives the recursion's constants for a Gaussian of the given sigma spread over `steps` forward
// and backward passes. Since nu / lambda equals (1 - nu) squared, the post scale cancels the
// recursion's gain and a constant line keeps its value. Sigma 0.85 with 2 steps gives lambda
// 0.1806, nu about 0.135, b about 1.156 and p about 0.56. Sigma and steps must be above zero, as
// both end up in divisors.
IirCoeffs iirCoeffs(float sigma, int steps)
{
    const float lambda = sigma * sigma / static_cast<float>(2 * steps);
    const double l = lambda;
    const float nu = static_cast<float>((1.0 + 2.0 * l - std::sqrt(1.0 + 4.0 * l)) / (2.0 * l));
    const float b = 1.0f / (1.0f - nu);
    const float p = static_cast<float>(std::pow(static_cast<double>(nu / lambda), steps));
    return {nu, b, p};
}

// The recursion of iir on `count` lines side by side: line j's sample i is
// data[i * stride + j]. Every sample sees the same operations as in iir, so
// the results are the same; only the loop order differs.
void iirLines(float* data, int length, std::ptrdiff_t stride, int count, const IirCoeffs& c, int steps)
{
    float* last = data + (length - 1) * stride;
    for (int k = 0; k < steps; ++k) {
        // Scaling the first sample by 1 / (1 - nu) puts the recursion in the state it would have
        // if that sample were repeated endlessly before the start, so borders do not fade. The
        // last sample gets the same treatment before the backward pass.
        for (int j = 0; j < count; ++j)
            data[j] *= c.b;
        for (int i = 1; i < length; ++i) {
            float* cur = data + i * stride;
            const float* prev = cur - stride;
            for (int j = 0; j < count; ++j)
                cur[j] += c.nu * prev[j];
        }
        for (int j = 0; j < count; ++j)
            last[j] *= c.b;
        for (int i = length - 1; i >= 1; --i) {
            const float* cur = data + i * stride;
            float* prev = data + (i - 1) * stride;
            for (int j = 0; j < count; ++j)
                prev[j] += c.nu * cur[j];
        }
    }
    for (int i = 0; i < length; ++i) {
        float* row = data + i * stride;
        for (int j = 0; j < count; ++j)
            row[j] *= c.p;
    }
}

int ceilDiv(int a, int b)
{
    return a / b + (a % b > 0 ? 1 : 0);
}

// Guide and plane samples of any supported depth, read as float.
template <class F>
void withGuideType(int depth, F&& f)
{
    switch (depth) {
    case CV_8U: f(uint8_t()); break;
    case CV_8S: f(int8_t()); break;
    case CV_16U: f(uint16_t()); break;
    case CV_16S: f(int16_t()); break;
    case CV_32S: f(int32_t()); break;
    case CV_32F: f(float()); break;
    default: f(double()); break;
    }
}

template <class F>
void withPlaneType(bool is16, F&& f)
{
    if (is16)
        f(uint16_t());
    else
        f(uint8_t());
}

// Rounds to nearest, ties to even, as the 8-bit conversion of the index planes does.
inline int roundIndex(float v)
{
    return cvRound(v);
}

// Moves a pixel of `out` to its value in `in` when that leads away from the nearer local extreme
// without reaching the other one. With local minimum 10, maximum 100 and a pixel of 30, an `in`
// value of 50 is taken and 20 is refused. The extremes are computed before the loop, so the result
// does not depend on pixel order.
template <class T>
bool adjustGuide(const cv::Mat& in, cv::Mat& out, int radius)
{
    // The mask is a disc: offsets farther than radius + 0.5 are cleared. Radius 1 keeps the full 3
    // x 3 square (1.41 < 1.5), radius 2 loses just its four corners (2.83 > 2.5).
    cv::Mat mask(2 * radius + 1, 2 * radius + 1, CV_8UC1, cv::Scalar(1));
    for (int i = -radius; i <= radius; ++i)
        for (int j = -radius; j <= radius; ++j)
            if (std::sqrt(static_cast<float>(i * i + j * j)) > static_cast<float>(radius) + 0.5f)
                mask.at<uchar>(i + radius, j + radius) = 0;
    // Starting from copies makes minimum and maximum equal the pixel itself in the margin of
    // `radius` pixels, or everywhere in an image too small for the mask. The strict tests below
    // then fail and the pixel stays.
    cv::Mat mx = out.clone(), mn = out.clone();
    if (out.cols > 2 * radius && out.rows > 2 * radius) {
        const cv::Rect inner(radius, radius, out.cols - 2 * radius, out.rows - 2 * radius);
        cv::Mat mxIn = mx(inner), mnIn = mn(inner);
        prim::dilate(out(inner), mxIn, mask, cv::Point(radius, radius));
        prim::erode(out(inner), mnIn, mask, cv::Point(radius, radius));
    }
    const int rows = out.rows, cols = out.cols;
    const bool threads = prim::worthThreads(static_cast<long long>(out.total()) * 4 * sizeof(T));
#pragma omp parallel for schedule(static) if (threads)
    for (int y = 0; y < rows; ++y) {
        const T* g = in.ptr<T>(y);
        const T* hi = mx.ptr<T>(y);
        const T* lo = mn.ptr<T>(y);
        T* o = out.ptr<T>(y);
        for (int x = 0; x < cols; ++x) {
            const int v = o[x], gv = g[x], mxv = hi[x], mnv = lo[x];
            if (v - mnv < mxv - v) {
                if (v < gv && gv < mxv)
                    o[x] = g[x];
            } else if (mnv < gv && gv < v) {
                o[x] = g[x];
            }
        }
    }
    return true;
}

} // namespace

BilateralFilter::BilateralFilter()
    : m_is16U(false), m_gridW(0), m_gridH(0), m_gridD(0), m_weightGrid_p(nullptr), m_valueGrid_p(nullptr),
      m_padXY(1), m_padZ(1), m_minGuide(0), m_width(0), m_height(0), m_spatialSampling(0), m_rangeSampling(0),
      m_pending(1)
{
}

// A destructor must not throw, so the guard words are not examined here.
BilateralFilter::~BilateralFilter()
{
    release();
}

void BilateralFilter::release() noexcept
{
    prim::freeAligned(m_weightGrid_p);
    prim::freeAligned(m_valueGrid_p);
    m_weightGrid_p = nullptr;
    m_valueGrid_p = nullptr;
}

size_t BilateralFilter::cellCount() const
{
    return static_cast<size_t>(m_gridW) * static_cast<size_t>(m_gridH) * static_cast<size_t>(m_gridD);
}

// Expects the grid dimensions to be set and the old buffers already freed, since it overwrites
// both pointers. The INT_MAX limit is there because gridInit and buildGrid pass the cell count as
// an int.
void BilateralFilter::alloc()
{
    const size_t cells = cellCount();
    if (cells == 0 || cells > static_cast<size_t>(INT_MAX))
        throw "ERROR - BilateralFilter::alloc()";
    const size_t bytes = (cells + 1) * sizeof(float);
    m_weightGrid_p = static_cast<float*>(prim::mallocAligned(bytes));
    m_valueGrid_p = static_cast<float*>(prim::mallocAligned(bytes));
    if (!m_weightGrid_p || !m_valueGrid_p) {
        release();
        throw "ERROR - BilateralFilter::alloc()";
    }
    std::memcpy(m_weightGrid_p + cells, &kGuard, sizeof(kGuard));
    std::memcpy(m_valueGrid_p + cells, &kGuard, sizeof(kGuard));
}

// Must run while the grid dimensions still describe the current buffers, because they locate the
// guard word. On a mismatch it throws before freeing, so the object still owns both buffers and
// the destructor releases them.
void BilateralFilter::dealloc()
{
    const size_t cells = cellCount();
    for (const float* grid : {m_weightGrid_p, m_valueGrid_p}) {
        if (!grid)
            continue;
        uint32_t guard;
        std::memcpy(&guard, grid + cells, sizeof(guard));
        if (guard != kGuard)
            throw "BilateralFilter::dealloc() - != 0x6d6d6d6d";
    }
    release();
}

void BilateralFilter::gridInit(float weightInit, float valueInit)
{
    if (!m_weightGrid_p || !m_valueGrid_p)
        return;
    const int cells = static_cast<int>(cellCount());
    prim::vSet(weightInit, m_weightGrid_p, cells);
    prim::vSet(valueInit, m_valueGrid_p, cells);
}

bool BilateralFilter::setup(const cv::Mat& guide, int width, int height, int s, int r, bool sixteenBit)
{
    m_is16U = sixteenBit;
    if (s < 2)
        return false;
    const bool sizeChanged = width != m_width || height != m_height;
    m_width = width;
    m_height = height;
    m_spatialSampling = s;
    m_rangeSampling = r;

    double mn = 0.0, mx = 0.0;
    cv::minMaxIdx(guide, &mn, &mx);
    m_minGuide = static_cast<int>(mn);

    // Each axis gets two spare cells at either end. A width of 100 with s = 8 needs 13 cells and
    // gets 17, with pixels stored in cells 2 to 14; the spare ones take up the blur's spill and
    // give interpGrid neighbours outside the image.
    const int W = ceilDiv(width, s) + 2 * m_padXY + 2;
    const int H = ceilDiv(height, s) + 2 * m_padXY + 2;
    const double range = mx - mn;
    double bins = std::floor(range / r);
    if (range > r * bins)
        bins += 1.0;
    int D;
    // Too many bins raise the step, not the depth: range 65535 with r = 100 would need 656 bins,
    // so the step becomes ceil(65535 / 248) = 265. The later stages must therefore read
    // m_rangeSampling and not the caller's r.
    if (bins + 2 * m_padZ + 2 > kMaxBins) {
        // The ceiling keeps the whole guide range within the 248 inner bins.
        const double raised = std::ceil(range / (kMaxBins - 2 - 2 * m_padZ));
        m_rangeSampling = static_cast<int>(std::min(raised, static_cast<double>(INT_MAX)));
        D = kMaxBins;
    } else {
        D = static_cast<int>(bins) + 2 * m_padZ + 2;
    }

    // The grids are reused while their size stays the same. The null test brings them back after
    // an allocation that failed, when the dimensions may already match.
    if (W != m_gridW || H != m_gridH || D != m_gridD || sizeChanged || !m_weightGrid_p) {
        dealloc();
        m_gridW = W;
        m_gridH = H;
        m_gridD = D;
        alloc();
    }
    m_pending = 1;
    return true;
}

bool BilateralFilter::proc(const cv::Mat& edge, cv::Mat& inOut, int s, int r, TProgress* progress)
{
    if (progress && !progress->prog(0, 4))
        return false;
    const cv::Mat& guide = (edge.data == nullptr || edge.empty()) ? inOut : edge;
    if (guide.size != inOut.size)
        throw "ERROR - bool BilateralFilter::proc - inOut.size !=  edge.size";
    if (inOut.type() != CV_8UC1 && inOut.type() != CV_16UC1)
        throw "ERROR - bool BilateralFilter::proc - inOut type";
    if (guide.channels() != 1 || guide.depth() == CV_16F || guide.dims != 2)
        throw "ERROR - bool BilateralFilter::proc - edge type";
    if (r < 1)
        throw "ERROR - bool BilateralFilter::proc - r < 1";
    if (inOut.empty())
        return s >= 2;
    if (!setup(guide, inOut.cols, inOut.rows, s, r, inOut.type() == CV_16UC1))
        return false;
    if (progress && !progress->prog())
        return false;
    // The tiny starting weight keeps the later division defined: a cell that no pixel reaches has
    // 0 over about 1e-20 instead of 0 over 0. Next to a real weight of 1 it disappears in float
    // precision.
    gridInit(1e-20f, 0.0f);
    if (progress && !progress->prog())
        return false;
    buildGrid(inOut, guide);
    if (progress && !progress->prog())
        return false;
    // Up to here inOut is unchanged, so an earlier stop leaves the image as it was; a stop
    // requested after this call returns false with the result already written.
    interpGrid(inOut, guide);
    if (progress && !progress->prog())
        return false;
    m_pending = 0;
    return true;
}

void BilateralFilter::buildGrid(cv::Mat& inOut, const cv::Mat& guide)
{
    const int s = m_spatialSampling, W = m_gridW, D = m_gridD;
    const int rows = inOut.rows, cols = inOut.cols;
    const float scale = static_cast<float>(1.0 / m_rangeSampling);
    const float offset = static_cast<float>(m_padZ + 1 - static_cast<double>(m_minGuide) / m_rangeSampling);
    const int base = m_padXY + 1;
    std::vector<int> colCell(static_cast<size_t>(cols));
    for (int x = 0; x < cols; ++x)
        colCell[static_cast<size_t>(x)] = D * (base + x / s);
    float* weights = m_weightGrid_p;
    float* values = m_valueGrid_p;
    const int gridRows = ceilDiv(rows, s);
    const bool threads = prim::worthThreads(static_cast<long long>(inOut.total()) * 8);

    // Each grid row gathers s image rows that no other grid row touches, so
    // the rows of the grid are split among threads; within a cell the pixels
    // still arrive in raster order.
    withPlaneType(m_is16U, [&](auto planeTag) {
        using TV = decltype(planeTag);
        withGuideType(guide.depth(), [&](auto guideTag) {
            using TG = decltype(guideTag);
#pragma omp parallel for schedule(static) if (threads)
            for (int gy = 0; gy < gridRows; ++gy) {
                const size_t rowBase = static_cast<size_t>(D) * static_cast<size_t>(W) * (base + gy);
                float* wRow = weights + rowBase;
                float* vRow = values + rowBase;
                for (int y = gy * s; y < std::min(rows, (gy + 1) * s); ++y) {
                    const TV* v = inOut.ptr<TV>(y);
                    const TG* g = guide.ptr<TG>(y);
                    for (int x = 0; x < cols; ++x) {
                        const int z = std::min(std::max(roundIndex(static_cast<float>(g[x]) * scale + offset), 0), D - 1);
                        const int cell = colCell[static_cast<size_t>(x)] + z;
                        vRow[cell] += static_cast<float>(v[x]);
                        wRow[cell] += 1.0f;
                    }
                }
            }
        });
    });
    // The blur has to come before the division: smoothing sums and counts separately weighs each
    // cell by its number of pixels, whereas blurring finished means would let empty cells count as
    // much as full ones.
    filterGrids();
    prim::vDivI(m_weightGrid_p, m_valueGrid_p, static_cast<int>(cellCount()));
}

void BilateralFilter::filterGrids()
{
    if (!m_weightGrid_p || !m_valueGrid_p)
        return;
    const int W = m_gridW, H = m_gridH, D = m_gridD;
    const IirCoeffs c = iirCoeffs(kGridSigma, kGridSteps);
    const std::ptrdiff_t slab = static_cast<std::ptrdiff_t>(W) * D;
    const bool threads = prim::worthThreads(static_cast<long long>(cellCount()) * 4);
    for (float* grid : {m_weightGrid_p, m_valueGrid_p}) {
        // Along z: contiguous lines of D.
#pragma omp parallel for schedule(static) if (threads)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                iirLines(grid + slab * y + static_cast<std::ptrdiff_t>(D) * x, D, 1, 1, c, kGridSteps);
        // Along x: the D lines of a grid row side by side.
#pragma omp parallel for schedule(static) if (threads)
        for (int y = 0; y < H; ++y)
            iirLines(grid + slab * y, W, D, D, c, kGridSteps);
        // Along y: every (x, z) line of a slab side by side, in column chunks.
        const int chunk = 256;
        // A slab of 17 x 30 = 510 lines makes two chunks, of 256 and 254. They cover separate
        // columns, so threads never write the same sample.
        const int chunks = static_cast<int>((slab + chunk - 1) / chunk);
#pragma omp parallel for schedule(static) if (threads)
        for (int k = 0; k < chunks; ++k) {
            const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(k) * chunk;
            const int count = static_cast<int>(std::min<std::ptrdiff_t>(chunk, slab - first));
            iirLines(grid + first, H, slab, count, c, kGridSteps);
        }
    }
}

void BilateralFilter::iir(float* data, int length, int stride, float sigma, int numSteps)
{
    // iirLines scales the first and last sample unconditionally, so an empty line has to be turned
    // away here.
    if (length < 1)
        return;
    iirLines(data, length, stride, 1, iirCoeffs(sigma, numSteps), numSteps);
}

void BilateralFilter::interpGrid(cv::Mat& inOut, const cv::Mat& guide)
{
    const int s = m_spatialSampling, W = m_gridW, D = m_gridD;
    const int rows = inOut.rows, cols = inOut.cols;
    const float scale = static_cast<float>(1.0 / m_rangeSampling);
    const float offset = static_cast<float>(m_padZ + 0.5 - static_cast<double>(m_minGuide) / m_rangeSampling);
    // Half a cell less than the base of 2 used in buildGrid, because cell 2 gathers pixels 0 to s
    // - 1 and its centre lies half a cell in. With s = 8, pixel 20 gives 2.5 + 1.5 = 4.0 and reads
    // column 4, which holds pixels 16 to 23, with weight 0 for column 5.
    const float padHalf = static_cast<float>(m_padXY + 0.5);
    std::vector<int> colCell(static_cast<size_t>(cols));
    std::vector<float> colW(static_cast<size_t>(cols));
    for (int x = 0; x < cols; ++x) {
        const float fx = static_cast<float>(x) / static_cast<float>(s) + padHalf;
        const int ix = static_cast<int>(fx);
        colCell[static_cast<size_t>(x)] = D * ix;
        colW[static_cast<size_t>(x)] = fx - static_cast<float>(ix);
    }
    const float* grid = m_valueGrid_p;
    const std::ptrdiff_t slab = static_cast<std::ptrdiff_t>(W) * D;
    const bool threads = prim::worthThreads(static_cast<long long>(inOut.total()) * 8);

    withPlaneType(m_is16U, [&](auto planeTag) {
        using TV = decltype(planeTag);
        withGuideType(guide.depth(), [&](auto guideTag) {
            using TG = decltype(guideTag);
#pragma omp parallel for schedule(dynamic, 1) if (threads)
            for (int y = 0; y < rows; ++y) {
                const float fy = static_cast<float>(y) / static_cast<float>(s) + padHalf;
                const int iy = static_cast<int>(fy);
                const float wy = fy - static_cast<float>(iy);
                const float* row0 = grid + slab * iy;
                const float* row1 = row0 + slab;
                const TG* g = guide.ptr<TG>(y);
                TV* out = inOut.ptr<TV>(y);
                for (int x = 0; x < cols; ++x) {
                    const float zf = static_cast<float>(g[x]) * scale + offset;
                    // Stopping at D - 2 leaves room for the bin zi + 1 read below.
                    const int zi = std::min(std::max(roundIndex(zf), 0), D - 2);
                    const float wz = zf - static_cast<float>(zi);
                    const float wx = colW[static_cast<size_t>(x)];
                    const int cell = colCell[static_cast<size_t>(x)] + zi;
                    const float* c00 = row0 + cell;
                    const float* c01 = c00 + D;
                    const float* c10 = row1 + cell;
                    const float* c11 = c10 + D;
                    const float a00 = c00[0] + (c00[1] - c00[0]) * wz;
                    const float a01 = c01[0] + (c01[1] - c01[0]) * wz;
                    const float a10 = c10[0] + (c10[1] - c10[0]) * wz;
                    const float a11 = c11[0] + (c11[1] - c11[0]) * wz;
                    const float lower = a00 + (a01 - a00) * wx;
                    const float upper = a10 + (a11 - a10) * wx;
                    // This pixel's guide value was read before the write and is not needed again,
                    // which is what allows guide and inOut to be the same image.
                    out[x] = cv::saturate_cast<TV>(lower + (upper - lower) * wy);
                }
            }
        });
    });
}

// Changes `out` in place, with `in` supplying the values that may replace its pixels. A radius of
// zero or less succeeds without a change, even before types and sizes are compared.
bool BilateralFilter::gradientGuide(const cv::Mat& in, cv::Mat& out, int radius)
{
    if (radius <= 0)
        return true;
    if (in.type() != out.type() || (in.type() != CV_8UC1 && in.type() != CV_16UC1))
        throw "ERROR - BilateralFilter::gradientGuide - in image type";
    if (in.size() != out.size())
        throw "ERROR - BilateralFilter::gradientGuide - in image size";
    return in.type() == CV_8UC1 ? adjustGuide<uint8_t>(in, out, radius) : adjustGuide<uint16_t>(in, out, radius);
}
