#include "pixora/image/viewcut.h"

#include "pixora/image/resampling.h"
#include "pixora/image/viewreduce.h"
#include "pixora/primitives/border.h"
#include "pixora/primitives/boxfilter.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"
#include "pixora/primitives/workmem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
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

// The same bytes, by the whole-decimation loops where they apply.
cv::Mat fastReduce(const cv::Mat& region, int w, int h, int dec)
{
    if (dec > 1) {
        cv::Mat out(h, w, region.type());
        if (reduceWhole(region, out, dec))
            return out;
    }
    return reduce(region, w, h, dec);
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

// A plane header over a buffer kept between cuts, so the passes write into
// memory already touched; a new one is backed by huge pages where the kernel
// can, since its first touch is what a first cut mostly waits on.
cv::Mat keptPlane(cv::Mat& store, int rows, int cols, int type)
{
    const size_t need = static_cast<size_t>(rows) * cols * CV_ELEM_SIZE(type);
    if (store.empty() || store.total() < need) {
        store.release();
        prim::createPlane(store, 1, static_cast<int>(need), CV_8UC1);
    }
    return cv::Mat(rows, cols, type, store.data);
}

// Column sums fit 32 bits for every half-width up to this.
const int kMaxFastHalfWidth = 90;
// Beyond this the reduction places its taps by floating point, not whole ratios.
const int kMaxFastDecimation = 1024;

// Float sums depend on their order: only the plain form gives their bytes.
bool fastShape(const cv::Mat& region, int m, int dec)
{
    return region.type() != CV_32FC1 && m <= kMaxFastHalfWidth && dec <= kMaxFastDecimation;
}

// The smoothed reduction with the shape given, not the one the region's
// size would give: a part of a region is smoothed as the whole is.
cv::Mat fastSmoothAndReduce(const cv::Mat& region, int w, int h, int dec, int m, int n)
{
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
    return fastReduce(a, w, h, dec);
}

cv::Mat fastSmoothAndReduce(const cv::Mat& region, int w, int h, int dec)
{
    checkSmoothType(region);
    int m = 1, n = 1;
    smoothingShape(dec, region, m, n);
    if (!fastShape(region, m, dec))
        return plainSmoothAndReduce(region, w, h, dec);
    return fastSmoothAndReduce(region, w, h, dec, m, n);
}

// --- Smoothed rows kept between cuts ----------------------------------------
//
// A region's smoothing clamps at the region's edges, so its rows are not the
// whole plane's. They agree, though, wherever the passes do not reach an edge
// of the region that is not an edge of the plane: n passes of half-width m
// reach n m samples in. The whole plane's smoothed rows are kept, and a cut
// reduces them directly except for the outputs whose taps come that close to
// such an edge; those are cut afresh from a narrow part of the region.

// One plane's smoothed rows, plane edges clamped, at one smoothing shape.
struct KeptRows {
    long long keeper = -1;
    int stamp = 0;
    const uchar* data = nullptr;
    size_t step = 0;
    int rows = 0, cols = 0, type = -1, m = 0, n = 0;
    cv::Mat store;
    std::vector<char> ready;
    long long used = 0;
};

// Two shapes, since a pan near the picture's border may change the shape
// and back. The rows' memory is kept for the process, so a new picture
// writes into pages already touched.
struct KeptStore {
    std::mutex lock;
    KeptRows rows[2];
    long long clock = 0;
};

KeptStore& keptStore()
{
    static KeptStore store;
    return store;
}

KeptRows& keptRowsFor(KeptStore& store, long long keeper, int stamp, const cv::Mat& plane, int m, int n)
{
    ++store.clock;
    KeptRows* pick = &store.rows[0];
    for (KeptRows& k : store.rows) {
        if (k.keeper == keeper && k.stamp == stamp && k.data == plane.data && k.step == plane.step[0]
            && k.rows == plane.rows && k.cols == plane.cols && k.type == plane.type() && k.m == m && k.n == n) {
            k.used = store.clock;
            return k;
        }
        if (k.used < pick->used)
            pick = &k;
    }
    KeptRows& k = *pick;
    k.keeper = keeper;
    k.stamp = stamp;
    k.data = plane.data;
    k.step = plane.step[0];
    k.rows = plane.rows;
    k.cols = plane.cols;
    k.type = plane.type();
    k.m = m;
    k.n = n;
    k.ready.assign(static_cast<size_t>(plane.rows), 0);
    k.used = store.clock;
    return k;
}

// Makes the kept rows marked in want that are not made yet.
template <class T>
void fillKeptRows(const cv::Mat& plane, KeptRows& k, const std::vector<char>& want)
{
    const int rows = plane.rows;
    std::vector<std::vector<char>> need(static_cast<size_t>(k.n));
    std::vector<char>& last = need.back();
    last.assign(static_cast<size_t>(rows), 0);
    int lo = rows, hi = -1;
    for (int r = 0; r < rows; ++r)
        if (want[static_cast<size_t>(r)] && !k.ready[static_cast<size_t>(r)]) {
            last[static_cast<size_t>(r)] = 1;
            lo = std::min(lo, r);
            hi = r;
        }
    if (hi < lo)
        return;
    for (int p = k.n - 1; p > 0; --p)
        need[static_cast<size_t>(p - 1)] = rowsPassReads(need[static_cast<size_t>(p)], k.m);
    cv::Mat out = keptPlane(k.store, rows, plane.cols, plane.type());
    const size_t words = StreamedPasses<T>::scratchWords(plane.cols, k.m, k.n);
    const int minRows = 64, span = hi - lo + 1;
    int32_t* scratch =
        prim::threadScratch<int32_t, StreamTag>(words * static_cast<size_t>(std::max(1, prim::rowStrips(span, minRows))));
    prim::parallelStrips(span, [&](int s, int b, int e) {
        StreamedPasses<T> strip(plane, out, k.m, k.n, need, scratch + words * static_cast<size_t>(s), lo + b, lo + e);
        strip.run();
    }, minRows);
    for (int r = lo; r <= hi; ++r)
        k.ready[static_cast<size_t>(r)] |= last[static_cast<size_t>(r)];
}

// First source sample of the four cubic taps of output o in a reduction by dec.
long long firstTap(int o, int dec)
{
    return ((2LL * o + 1) * dec - 1) / 2 - 1;
}

// The outputs [o0, o1) along one axis (count outputs over len samples) whose
// taps all lie in [g0, g1).
void cleanOutputs(int count, int len, int dec, int g0, int g1, int& o0, int& o1)
{
    auto at = [&](long long t) { return std::clamp<long long>(t, 0, len - 1); };
    o0 = 0;
    while (o0 < count && at(firstTap(o0, dec)) < g0)
        ++o0;
    o1 = count;
    while (o1 > o0 && at(firstTap(o1 - 1, dec) + 3) >= g1)
        --o1;
}

// A narrow band of outputs cut afresh: the columns (or rows) [o0, count)
// from the part of the region that starts at a multiple of dec at least
// reach samples before their first tap, and [0, o1) from the part that
// ends reach samples after their last one. Such a part reduces to the same
// taps and weights, and its own clamped edge lies beyond what the passes
// carry to the outputs taken.
struct Band {
    int start, length, skip;
};

Band leadingBand(int o1, int len, int dec, int reach)
{
    const long long last = firstTap(o1 - 1, dec) + 3;
    const long long end = std::max<long long>(last + 1 + reach, static_cast<long long>(o1) * dec);
    return {0, static_cast<int>(std::min<long long>(len, end)), 0};
}

Band trailingBand(int o0, int len, int dec, int reach)
{
    const long long from = firstTap(o0, dec) - reach;
    const int skip = from > 0 ? static_cast<int>(from / dec) : 0;
    return {skip * dec, len - skip * dec, skip};
}

// A band a few samples wide and thousands long, smoothed lying on its side:
// the passes then run along its length instead of paying their cost per row
// on thousands of short rows. The box means are the same either way round.
cv::Mat narrowSmoothAndReduce(const cv::Mat& band, int w, int h, int dec, int m, int n)
{
    cv::Mat a, b;
    cv::transpose(band, a);
    b.create(a.size(), a.type());
    const std::vector<char> all(static_cast<size_t>(a.rows), 1);
    for (int p = 0; p < n; ++p) {
        if (a.type() == CV_8UC1)
            clampedBoxPass<uint8_t>(a, b, m, all);
        else
            clampedBoxPass<uint16_t>(a, b, m, all);
        std::swap(a, b);
    }
    cv::Mat smoothed;
    cv::transpose(a, smoothed);
    return fastReduce(smoothed, w, h, dec);
}

cv::Mat keptSmoothAndReduce(long long keeper, int stamp, const cv::Mat& src, const cv::Mat& region, int x, int y,
                            int w, int h, int dec)
{
    checkSmoothType(region);
    int m = 1, n = 1;
    smoothingShape(dec, region, m, n);
    const int W = region.cols, H = region.rows;
    // Reduced sizes past the region replicate its last sample: not kept.
    if (!fastShape(region, m, dec) || w > W / dec || h > H / dec)
        return fastSmoothAndReduce(region, w, h, dec);
    const int reach = n * m;
    const int gx0 = x == 0 ? 0 : reach, gx1 = x + W == src.cols ? W : W - reach;
    const int gy0 = y == 0 ? 0 : reach, gy1 = y + H == src.rows ? H : H - reach;
    int ox0 = 0, ox1 = 0, oy0 = 0, oy1 = 0;
    cleanOutputs(w, W, dec, gx0, gx1, ox0, ox1);
    cleanOutputs(h, H, dec, gy0, gy1, oy0, oy1);
    if (ox0 >= ox1 || oy0 >= oy1)
        return fastSmoothAndReduce(region, w, h, dec, m, n);

    cv::Mat out;
    {
        KeptStore& store = keptStore();
        std::lock_guard<std::mutex> hold(store.lock);
        KeptRows& k = keptRowsFor(store, keeper, stamp, src, m, n);
        std::vector<char> want(static_cast<size_t>(src.rows), 0);
        const std::vector<char> reads = rowsReduceReads(H, h, dec);
        for (int r = 0; r < H; ++r)
            want[static_cast<size_t>(y + r)] = reads[static_cast<size_t>(r)];
        if (src.type() == CV_8UC1)
            fillKeptRows<uint8_t>(src, k, want);
        else
            fillKeptRows<uint16_t>(src, k, want);
        const cv::Mat kept(src.rows, src.cols, src.type(), k.store.data);
        out = fastReduce(kept(cv::Rect(x, y, W, H)), w, h, dec);
    }

    auto cut = [&](const cv::Rect& part, int cw, int ch) {
        if (part.height > 4 * part.width)
            return narrowSmoothAndReduce(region(part), cw, ch, dec, m, n);
        return fastSmoothAndReduce(region(part), cw, ch, dec, m, n);
    };
    if (ox0 > 0) {
        const Band b = leadingBand(ox0, W, dec, reach);
        cut(cv::Rect(b.start, 0, b.length, H), ox0, h).copyTo(out.colRange(0, ox0));
    }
    if (ox1 < w) {
        const Band b = trailingBand(ox1, W, dec, reach);
        cut(cv::Rect(b.start, 0, b.length, H), w - b.skip, h).colRange(ox1 - b.skip, w - b.skip).copyTo(out.colRange(ox1, w));
    }
    if (oy0 > 0) {
        const Band b = leadingBand(oy0, H, dec, reach);
        cut(cv::Rect(0, b.start, W, b.length), w, oy0).copyTo(out.rowRange(0, oy0));
    }
    if (oy1 < h) {
        const Band b = trailingBand(oy1, H, dec, reach);
        cut(cv::Rect(0, b.start, W, b.length), w, h - b.skip).rowRange(oy1 - b.skip, h - b.skip).copyTo(out.rowRange(oy1, h));
    }
    return out;
}

} // namespace

long long newKeeper()
{
    static std::atomic<long long> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

cv::Mat keptCut(long long keeper, int stamp, const cv::Mat& src, int x, int y, int w, int h, int dec, bool half,
                bool smooth)
{
    if (!smooth || dec < 2)
        return fastCut(src, x, y, w, h, dec, half, smooth);
    const cv::Mat region = regionOf(src, x, y, w, h, dec, half);
    return keptSmoothAndReduce(keeper, stamp, src, region, x, y, w, h, dec);
}

void dropKept(long long keeper)
{
    KeptStore& store = keptStore();
    std::lock_guard<std::mutex> hold(store.lock);
    for (KeptRows& k : store.rows)
        if (k.keeper == keeper)
            k = KeptRows();
}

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
    return fastReduce(region, w, h, dec);
}

} // namespace viewcut
