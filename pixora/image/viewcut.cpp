#include "pixora/image/viewcut.h"

#include "pixora/image/resampling.h"
#include "pixora/primitives/border.h"
#include "pixora/primitives/boxfilter.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace viewcut {
namespace {

// Box half-width and pass count of the smoothing before a reduction.
void smoothingShape(int dec, const cv::Mat& region, int& m, int& n)
{
    if (dec < 5) {
        m = 1;
        n = dec / 4 + 1;
        return;
    }
    m = std::max((dec + 1) / 3, std::min(region.rows, region.cols) / 2000 + 1);
    n = ((dec + 1) % 3) + 1;
}

cv::Mat reduce(const cv::Mat& region, int w, int h, int dec)
{
    if (dec == 1)
        return region.clone();
    cv::Mat out(h, w, region.type());
    downSizeNX(region, out, dec, 4);
    return out;
}

void checkSmoothType(const cv::Mat& region)
{
    const int type = region.type();
    if (type != CV_8UC1 && type != CV_16UC1 && type != CV_32FC1)
        throw "ERROR TPImage::MatRoi - input type";
}

cv::Mat plainSmoothAndReduce(const cv::Mat& region, int w, int h, int dec)
{
    checkSmoothType(region);
    int m = 1, n = 1;
    smoothingShape(dec, region, m, n);
    cv::Mat work;
    prim::copyReplicateBorder(region, work, m, m, m, m);
    cv::Mat middle = work(cv::Rect(m, m, region.cols, region.rows));
    const cv::Size k(2 * m + 1, 2 * m + 1);
    const cv::Point anchor(m, m);
    if (dec == 1) {
        cv::Mat out;
        prim::boxMean(middle, out, k, anchor);
        return out;
    }
    for (int pass = 0; pass < n; ++pass) {
        if (pass > 0)
            prim::copyReplicateBorder(middle, work, m, m, m, m);
        prim::boxMean(middle, middle, k, anchor);
    }
    return reduce(middle, w, h, dec);
}

// The clipped region a cut reads; throws for what the cut cannot take.
cv::Mat regionOf(const cv::Mat& src, int& x, int& y, int& w, int& h, int dec, bool half)
{
    if (dec < 1)
        throw "ERROR TPImage::MatRoi - decimation below 1";
    if (half) {
        x /= 2;
        y /= 2;
        w = w / 2 + w % 2;
        h = h / 2 + h % 2;
    }
    if (x < 0 || y < 0 || x >= src.cols || y >= src.rows)
        throw "ERROR TPImage::MatRoi - origin outside the plane";
    if (w < 1 || h < 1)
        throw "ERROR TPImage::MatRoi - empty region";
    const int x1 = static_cast<int>(std::min<long long>(x + static_cast<long long>(dec) * w, src.cols));
    const int y1 = static_cast<int>(std::min<long long>(y + static_cast<long long>(dec) * h, src.rows));
    return src(cv::Rect(x, y, x1 - x, y1 - y));
}

// Horizontal window sums of one row of column sums, clamped at the row's
// ends: sums[x] = col[x - m] + ... + col[x + m]. Narrow windows add shifted
// rows (vectorised); wide ones slide.
const int kMaxDirectHalfWidth = 7;

__attribute__((target_clones("avx2", "default")))
void windowSums(const int32_t* col, int32_t* ext, int32_t* sums, int cols, int m)
{
    for (int i = 0; i < m; ++i) {
        ext[i] = col[0];
        ext[cols + m + i] = col[cols - 1];
    }
    std::copy(col, col + cols, ext + m);
    if (m <= kMaxDirectHalfWidth) {
        for (int x = 0; x < cols; ++x)
            sums[x] = ext[x];
        for (int i = 1; i <= 2 * m; ++i) {
            const int32_t* e = ext + i;
            for (int x = 0; x < cols; ++x)
                sums[x] += e[x];
        }
        return;
    }
    int32_t win = 0;
    for (int i = 0; i < 2 * m + 1; ++i)
        win += ext[i];
    sums[0] = win;
    for (int x = 1; x < cols; ++x) {
        win += ext[x + 2 * m] - ext[x - 1];
        sums[x] = win;
    }
}

// The mean rounded to nearest. The window's area is odd, so no quotient is
// a tie, and every quotient lies at least 1/(2 area) from the nearest half:
// far beyond the error of the double product, so this is the exact rounding.
template <class T>
__attribute__((always_inline)) inline void meansBody(const int32_t* sums, T* out, int cols, double inv)
{
    for (int x = 0; x < cols; ++x)
        out[x] = static_cast<T>(static_cast<int32_t>(static_cast<double>(sums[x]) * inv + 0.5));
}

__attribute__((target_clones("avx2", "default")))
void means(const int32_t* sums, uint8_t* out, int cols, double inv)
{
    meansBody(sums, out, cols, inv);
}

__attribute__((target_clones("avx2", "default")))
void means(const int32_t* sums, uint16_t* out, int cols, double inv)
{
    meansBody(sums, out, cols, inv);
}

template <class T>
__attribute__((always_inline)) inline void columnStepBody(int32_t* col, const T* add, const T* sub, int cols)
{
    for (int c = 0; c < cols; ++c)
        col[c] += static_cast<int32_t>(add[c]) - static_cast<int32_t>(sub[c]);
}

__attribute__((target_clones("avx2", "default")))
void columnStep(int32_t* col, const uint8_t* add, const uint8_t* sub, int cols)
{
    columnStepBody(col, add, sub, cols);
}

__attribute__((target_clones("avx2", "default")))
void columnStep(int32_t* col, const uint16_t* add, const uint16_t* sub, int cols)
{
    columnStepBody(col, add, sub, cols);
}

struct PassRowsTag;

// One centred (2m + 1)^2 box mean with rows and columns clamped to the plane,
// which is what a replicated border gives. Integer sums are exact in any
// order, and the mean is rounded exactly as the box filter rounds it.
// Rows marked false in need are skipped: nothing reads them.
template <class T>
void clampedBoxPass(const cv::Mat& in, cv::Mat& out, int m, const std::vector<char>& need)
{
    const int rows = in.rows, cols = in.cols;
    const double inv = 1.0 / (static_cast<double>(2 * m + 1) * (2 * m + 1));
    const size_t perStrip = 3 * static_cast<size_t>(cols) + 2 * m + 48;
    int32_t* scratch = prim::threadScratch<int32_t, PassRowsTag>(perStrip * std::max(1, prim::rowStrips(rows, 32)));
    prim::parallelStrips(rows, [&](int s, int b, int e) {
        int32_t* col = scratch + perStrip * s;
        int32_t* sums = col + cols + 16;
        int32_t* ext = sums + cols + 16;
        std::fill(col, col + cols, 0);
        for (int dr = -m; dr <= m; ++dr) {
            const T* r = in.ptr<T>(std::clamp(b + dr, 0, rows - 1));
            for (int c = 0; c < cols; ++c)
                col[c] += r[c];
        }
        for (int r = b; r < e; ++r) {
            if (r > b)
                columnStep(col, in.ptr<T>(std::min(r + m, rows - 1)), in.ptr<T>(std::max(r - m - 1, 0)), cols);
            if (!need[static_cast<size_t>(r)])
                continue;
            windowSums(col, ext, sums, cols, m);
            means(sums, out.ptr<T>(r), cols, inv);
        }
    }, 32);
}

struct StreamTag;

// n passes of the clamped box mean over one strip of final rows [b, e),
// streamed: pass p keeps only its last 2m + 2 rows in a ring, the rows the
// next pass's window reaches (the one leaving it included), so nothing but
// the last pass's needed rows is written to a plane. Each strip recomputes
// the halo of earlier-pass rows it reads.
template <class T>
class StreamedPasses {
public:
    StreamedPasses(const cv::Mat& region, cv::Mat& out, int m, int n, const std::vector<std::vector<char>>& need,
                   int32_t* scratch, int b, int e)
        : m_region(region), m_out(out), m_m(m), m_n(n), m_need(need), m_ring(2 * m + 2)
    {
        const int rows = region.rows, cols = region.cols;
        m_cols = cols;
        m_sums = scratch;
        m_ext = m_sums + cols + 16;
        int32_t* at = m_ext + cols + 2 * m + 16;
        for (int p = 0; p < n; ++p) {
            Level l;
            l.col = at;
            at += cols + 16;
            l.lo = std::max(0, b - (n - 1 - p) * m);
            l.hi = std::min(rows - 1, e - 1 + (n - 1 - p) * m);
            l.produced = l.lo - 1;
            m_levels.push_back(l);
        }
        T* rings = reinterpret_cast<T*>(at);
        for (int p = 0; p + 1 < n; ++p)
            m_levels[static_cast<size_t>(p)].ring = rings + static_cast<size_t>(p) * m_ring * cols;
    }

    // Words of scratch one strip needs.
    static size_t scratchWords(int cols, int m, int n)
    {
        const size_t ringBytes = static_cast<size_t>(n) * (2 * m + 2) * cols * sizeof(T);
        return static_cast<size_t>(n + 2) * (cols + 16) + 2 * m + ringBytes / 4 + 16;
    }

    void run()
    {
        Level& last = m_levels.back();
        ensure(m_n - 1, last.hi);
    }

private:
    struct Level {
        int32_t* col = nullptr;
        T* ring = nullptr;
        int lo = 0, hi = -1, produced = -1, cur = -1;
    };

    int clampRow(int r) const { return std::clamp(r, 0, m_region.rows - 1); }

    // Row r of pass p's input: the region itself or the previous pass.
    const T* input(int p, int r)
    {
        r = clampRow(r);
        if (p == 0)
            return m_region.ptr<T>(r);
        ensure(p - 1, r);
        return m_levels[static_cast<size_t>(p - 1)].ring + static_cast<size_t>(r % m_ring) * m_cols;
    }

    void ensure(int p, int r)
    {
        Level& l = m_levels[static_cast<size_t>(p)];
        while (l.produced < r)
            produce(p, l.produced + 1);
    }

    void produce(int p, int r)
    {
        Level& l = m_levels[static_cast<size_t>(p)];
        const int m = m_m, cols = m_cols;
        if (l.cur < 0) {
            std::fill(l.col, l.col + cols, 0);
            for (int d = -m; d <= m; ++d) {
                const T* row = input(p, r + d);
                for (int c = 0; c < cols; ++c)
                    l.col[c] += row[c];
            }
        } else {
            const T* add = input(p, r + m);
            const T* sub = input(p, r - m - 1);
            columnStep(l.col, add, sub, cols);
        }
        l.cur = r;
        l.produced = r;
        if (!m_need[static_cast<size_t>(p)][static_cast<size_t>(r)])
            return;
        T* dst = p == m_n - 1 ? m_out.ptr<T>(r) : l.ring + static_cast<size_t>(r % m_ring) * cols;
        windowSums(l.col, m_ext, m_sums, cols, m);
        means(m_sums, dst, cols, 1.0 / (static_cast<double>(2 * m + 1) * (2 * m + 1)));
    }

    const cv::Mat& m_region;
    cv::Mat& m_out;
    int m_m, m_n;
    const std::vector<std::vector<char>>& m_need;
    int m_ring;
    int m_cols = 0;
    int32_t* m_sums = nullptr;
    int32_t* m_ext = nullptr;
    std::vector<Level> m_levels;
};

template <class T>
void streamedPasses(const cv::Mat& region, cv::Mat& out, int m, int n, const std::vector<std::vector<char>>& need)
{
    const size_t words = StreamedPasses<T>::scratchWords(region.cols, m, n);
    const int minRows = 64;
    int32_t* scratch =
        prim::threadScratch<int32_t, StreamTag>(words * static_cast<size_t>(std::max(1, prim::rowStrips(region.rows, minRows))));
    prim::parallelStrips(region.rows, [&](int s, int b, int e) {
        StreamedPasses<T> strip(region, out, m, n, need, scratch + words * static_cast<size_t>(s), b, e);
        strip.run();
    }, minRows);
}

// Rows of a plane of `rows` rows that the cubic reduction by dec to h rows
// reads: four taps from ((2o + 1) dec - 1)/2 - 1, clamped to the plane.
std::vector<char> rowsReduceReads(int rows, int h, int dec)
{
    std::vector<char> need(static_cast<size_t>(rows), 0);
    for (int o = 0; o < h; ++o) {
        const long long first = ((2LL * o + 1) * dec - 1) / 2 - 1;
        for (int k = 0; k < 4; ++k)
            need[static_cast<size_t>(std::clamp<long long>(first + k, 0, rows - 1))] = 1;
    }
    return need;
}

// Rows a pass must give so that the next one can make the rows in need.
std::vector<char> rowsPassReads(const std::vector<char>& need, int m)
{
    const int rows = static_cast<int>(need.size());
    std::vector<char> in(need.size(), 0);
    for (int r = 0; r < rows; ++r)
        if (need[static_cast<size_t>(r)])
            for (int d = -m; d <= m; ++d)
                in[static_cast<size_t>(std::clamp(r + d, 0, rows - 1))] = 1;
    return in;
}

// A plane header over a buffer the calling thread keeps between cuts, so the
// passes write into memory already touched.
cv::Mat keptPlane(cv::Mat& store, int rows, int cols, int type)
{
    const size_t need = static_cast<size_t>(rows) * cols * CV_ELEM_SIZE(type);
    if (store.empty() || store.total() < need)
        store = cv::Mat(1, static_cast<int>(need), CV_8UC1);
    return cv::Mat(rows, cols, type, store.data);
}

// Column sums fit 32 bits for every half-width up to this.
const int kMaxFastHalfWidth = 90;
// Beyond this the reduction places its taps by floating point, not whole ratios.
const int kMaxFastDecimation = 1024;

cv::Mat fastSmoothAndReduce(const cv::Mat& region, int w, int h, int dec)
{
    checkSmoothType(region);
    int m = 1, n = 1;
    smoothingShape(dec, region, m, n);
    // Float sums depend on their order: only the plain form gives its bytes.
    if (region.type() == CV_32FC1 || m > kMaxFastHalfWidth || dec > kMaxFastDecimation)
        return plainSmoothAndReduce(region, w, h, dec);
    const bool bytes = region.type() == CV_8UC1;
    auto pass = [&](const cv::Mat& in, cv::Mat& out, const std::vector<char>& need) {
        if (bytes)
            clampedBoxPass<uint8_t>(in, out, m, need);
        else
            clampedBoxPass<uint16_t>(in, out, m, need);
    };
    if (dec == 1) {
        cv::Mat out(region.rows, region.cols, region.type());
        pass(region, out, std::vector<char>(static_cast<size_t>(region.rows), 1));
        return out;
    }
    // Each pass makes only the rows the next step reads.
    std::vector<std::vector<char>> need(static_cast<size_t>(n));
    need[static_cast<size_t>(n - 1)] = rowsReduceReads(region.rows, h, dec);
    for (int p = n - 1; p > 0; --p)
        need[static_cast<size_t>(p - 1)] = rowsPassReads(need[static_cast<size_t>(p)], m);
    // Only the last pass's rows reach a plane (kept by the calling thread),
    // since the reduction reads them where they lie.
    thread_local cv::Mat store;
    cv::Mat a = keptPlane(store, region.rows, region.cols, region.type());
    if (bytes)
        streamedPasses<uint8_t>(region, a, m, n, need);
    else
        streamedPasses<uint16_t>(region, a, m, n, need);
    return reduce(a, w, h, dec);
}

} // namespace

cv::Mat plainCut(const cv::Mat& src, int x, int y, int w, int h, int dec, bool half, bool smooth)
{
    const cv::Mat region = regionOf(src, x, y, w, h, dec, half);
    if (smooth)
        return plainSmoothAndReduce(region, w, h, dec);
    return reduce(region, w, h, dec);
}

cv::Mat fastCut(const cv::Mat& src, int x, int y, int w, int h, int dec, bool half, bool smooth)
{
    const cv::Mat region = regionOf(src, x, y, w, h, dec, half);
    if (smooth)
        return fastSmoothAndReduce(region, w, h, dec);
    return reduce(region, w, h, dec);
}

} // namespace viewcut
