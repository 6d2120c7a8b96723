#pragma once
// Row-streaming box means for the guided filter.
//
// The guided filter needs box means of several quantities (guide, input, their
// products), a per-pixel solve, and box means of the solved coefficients. A
// plain implementation makes a whole plane for every mean; here each thread
// walks its own strip of rows once: vertical sliding sums per column, then a
// horizontal sliding sum per row, the solve, and a ring of 2r+2 coefficient
// rows feeding the second box. Only the inputs and the final rows touch whole
// planes.
//
// Windows are clamped to a domain (a replicated border), so a domain equal to
// the plane gives the bordered box mean and a domain shrunk by r gives
// windows that lie inside the plane. Sums are kept in double: sliding sums in
// float drift over thousands of rows.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include <omp.h>

#include "pixora/primitives/workmem.h"

namespace boxstream {

struct Range {
    int b;
    int e;
    int size() const { return e - b; }
};

inline int clampTo(int v, Range d)
{
    return v < d.b ? d.b : (v >= d.e ? d.e - 1 : v);
}

// Vertical sliding sums of NQ quantities over a window of 2r+1 rows, followed
// by the horizontal box. Feed(acc, yAdd, ySub, x0, n) adds row yAdd's
// quantities to acc[q][0..n) (columns x0..x0+n) and subtracts row ySub's
// (ySub < 0: add only).
template <int NQ>
class Slider {
public:
    double* acc[NQ];
    float* mean[NQ];

    // rows/cols: the clamp domain; out: the columns whose means are wanted.
    void bind(char*& mem, Range rows, Range cols, Range out, int r)
    {
        m_rows = rows;
        m_cols = cols;
        m_out = out;
        m_acc = accCols(cols, out, r);
        m_r = r;
        m_inv = 1.0 / (double(2 * r + 1) * double(2 * r + 1));
        m_cur = INT_MIN;
        for (int q = 0; q < NQ; ++q) {
            acc[q] = reinterpret_cast<double*>(mem);
            mem += (std::size_t(m_acc.size()) * sizeof(double) + 63) / 64 * 64;
        }
        for (int q = 0; q < NQ; ++q) {
            mean[q] = reinterpret_cast<float*>(mem);
            mem += (std::size_t(m_out.size()) * sizeof(float) + 63) / 64 * 64;
        }
    }

    Range accRange() const { return m_acc; }

    // Centres the window on row y and computes the row's means.
    template <class Feed>
    void moveTo(int y, Feed&& feed)
    {
        const int n = m_acc.size();
        if (y != m_cur + 1 || m_cur == INT_MIN) {
            for (int q = 0; q < NQ; ++q)
                std::memset(acc[q], 0, std::size_t(n) * sizeof(double));
            for (int k = -m_r; k <= m_r; ++k)
                feed(acc, clampTo(y + k, m_rows), -1, m_acc.b, n);
        } else {
            const int add = clampTo(y + m_r, m_rows);
            const int sub = clampTo(y - m_r - 1, m_rows);
            if (add != sub)
                feed(acc, add, sub, m_acc.b, n);
        }
        m_cur = y;
        horizontal();
    }

private:
    static Range accCols(Range dom, Range out, int r)
    {
        return Range{std::max(dom.b, out.b - r), std::min(dom.e, out.e + r)};
    }

    double at(int q, int x) const { return acc[q][clampTo(x, m_cols) - m_acc.b]; }

    // mean[q][x - out.b] = inv * sum of acc over the clamped columns x-r..x+r.
    void horizontal()
    {
        const int r = m_r;
        const int ob = m_out.b, oe = m_out.e;
        double s[NQ];
        for (int q = 0; q < NQ; ++q) {
            double t = 0.0;
            for (int k = -r; k <= r; ++k)
                t += at(q, ob + k);
            s[q] = t;
            mean[q][0] = static_cast<float>(t * m_inv);
        }
        // Interior: x - r - 1 >= cols.b and x + r < cols.e need no clamping.
        const int ib = std::max(ob + 1, m_cols.b + r + 1);
        const int ie = std::min(oe, m_cols.e - r);
        int x = ob + 1;
        for (; x < std::min(ib, oe); ++x)
            step(s, x);
        if (ib < ie) {
            const double inv = m_inv;
            const int off = m_acc.b;
            for (; x < ie; ++x) {
                for (int q = 0; q < NQ; ++q) {
                    s[q] += acc[q][x + r - off] - acc[q][x - r - 1 - off];
                    mean[q][x - ob] = static_cast<float>(s[q] * inv);
                }
            }
        }
        for (; x < oe; ++x)
            step(s, x);
    }

    void step(double* s, int x)
    {
        for (int q = 0; q < NQ; ++q) {
            s[q] += at(q, x + m_r) - at(q, x - m_r - 1);
            mean[q][x - m_out.b] = static_cast<float>(s[q] * m_inv);
        }
    }

    Range m_rows{0, 0}, m_cols{0, 0}, m_out{0, 0}, m_acc{0, 0};
    int m_r = 0;
    double m_inv = 1.0;
    int m_cur = INT_MIN;
};

// Where one stage-2 pass reads and writes. src: clamp domain of the inputs;
// mid: domain of the solved coefficients (the clamp domain of the second
// box); outCols: the columns of the result.
struct Geometry {
    Range srcRows, srcCols;
    Range midRows, midCols;
    Range outCols;
    int r;
};

inline Range midOutCols(const Geometry& g)
{
    return Range{std::max(g.midCols.b, g.outCols.b - g.r), std::min(g.midCols.e, g.outCols.e + g.r)};
}

inline std::size_t roundUp(std::size_t n) { return (n + 63) / 64 * 64; }

// Scratch bytes of twoStage for geometry g with NQ1 input and NQ2 coefficient
// quantities.
template <int NQ1, int NQ2>
std::size_t twoStageBytes(const Geometry& g)
{
    const Range mid = midOutCols(g);
    const std::size_t ring = std::size_t(2 * g.r + 2);
    const std::size_t n1 = std::size_t(std::min(g.srcCols.e, mid.e + g.r) - std::max(g.srcCols.b, mid.b - g.r));
    const std::size_t nm = std::size_t(mid.size());
    const std::size_t no = std::size_t(g.outCols.size());
    return NQ1 * (roundUp(n1 * sizeof(double)) + roundUp(nm * sizeof(float))) +
           NQ2 * (roundUp(nm * sizeof(double)) + roundUp(no * sizeof(float))) +
           NQ2 * ring * roundUp(nm * sizeof(float)) + 256;
}

// Box means of the Src quantities over rows, solved per pixel into NQ2
// coefficients, whose box means over the rows outRows reach the sink.
//   src(acc, yAdd, ySub, x0, n): the Feed of Slider for the input quantities;
//   solve(y, x0, n, means, coef): coefficient rows of mid row y;
//   sink(y, x0, n, means): box means of the coefficients at output row y.
template <int NQ1, int NQ2, class Src, class Solve, class Sink>
void twoStage(const Geometry& g, Range outRows, Src&& src, Solve&& solve, Sink&& sink)
{
    if (outRows.size() <= 0 || g.outCols.size() <= 0)
        return;
    const Range mid = midOutCols(g);
    const int ringRows = 2 * g.r + 2;
    prim::ScratchLease lease(twoStageBytes<NQ1, NQ2>(g));
    char* mem = static_cast<char*>(lease.data());

    Slider<NQ1> s1;
    s1.bind(mem, g.srcRows, g.srcCols, mid, g.r);
    Slider<NQ2> s2;
    s2.bind(mem, g.midRows, g.midCols, g.outCols, g.r);
    const std::size_t ringStride = roundUp(std::size_t(mid.size()) * sizeof(float)) / sizeof(float);
    float* ring = reinterpret_cast<float*>(mem);

    auto ringRow = [&](int q, int y) { return ring + (std::size_t(q) * ringRows + std::size_t(y % ringRows)) * ringStride; };

    auto ringFeed = [&](double* const* acc, int yAdd, int ySub, int, int n) {
        for (int q = 0; q < NQ2; ++q) {
            const float* a = ringRow(q, yAdd);
            double* c = acc[q];
            if (ySub < 0) {
#pragma GCC ivdep
                for (int x = 0; x < n; ++x)
                    c[x] += double(a[x]);
            } else {
                const float* s = ringRow(q, ySub);
#pragma GCC ivdep
                for (int x = 0; x < n; ++x)
                    c[x] += double(a[x]) - double(s[x]);
            }
        }
    };

    int next = clampTo(outRows.b - g.r, g.midRows);
    float* coef[NQ2];
    for (int yo = outRows.b; yo < outRows.e; ++yo) {
        const int need = clampTo(yo + g.r, g.midRows);
        for (; next <= need; ++next) {
            s1.moveTo(next, src);
            for (int q = 0; q < NQ2; ++q)
                coef[q] = ringRow(q, next);
            solve(next, mid.b, mid.size(), s1.mean, coef);
        }
        s2.moveTo(yo, ringFeed);
        sink(yo, g.outCols.b, g.outCols.size(), s2.mean);
    }
}

// Box means of the Src quantities at rows outRows and columns cols (the
// domain is the whole rows x cols plane, clamped).
template <int NQ, class Src, class Sink>
void oneStage(Range rows, Range cols, int r, Range outRows, Src&& src, Sink&& sink)
{
    if (outRows.size() <= 0 || cols.size() <= 0)
        return;
    const std::size_t bytes = static_cast<std::size_t>(NQ) * (roundUp(std::size_t(cols.size()) * sizeof(double)) +
                                                              roundUp(std::size_t(cols.size()) * sizeof(float)));
    prim::ScratchLease lease(bytes + 256);
    char* mem = static_cast<char*>(lease.data());
    Slider<NQ> s;
    s.bind(mem, rows, cols, cols, r);
    for (int y = outRows.b; y < outRows.e; ++y) {
        s.moveTo(y, src);
        sink(y, cols.b, cols.size(), s.mean);
    }
}

// Cuts rows into contiguous strips, one per thread, and runs body(strip) on
// each in parallel. A strip gets at least kStripRows rows and kStripPixels
// pixels: smaller ones cost more in thread start-up than they save.
constexpr int kStripRows = 16;
constexpr long long kStripPixels = 1 << 16;

template <class Body>
void parallelStrips(Range rows, int cols, Body&& body)
{
    const int n = rows.size();
    if (n <= 0)
        return;
    const long long byPixels = static_cast<long long>(n) * std::max(cols, 1) / kStripPixels;
    const long long byRows = n / kStripRows;
    int strips = omp_in_parallel() ? 1 : omp_get_max_threads();
    strips = static_cast<int>(std::max(1LL, std::min({static_cast<long long>(strips), byPixels, byRows})));
    if (strips == 1) {
        body(rows);
        return;
    }
#pragma omp parallel for schedule(static) num_threads(strips)
    for (int s = 0; s < strips; ++s) {
        const int b = rows.b + int(static_cast<long long>(n) * s / strips);
        const int e = rows.b + int(static_cast<long long>(n) * (s + 1) / strips);
        body(Range{b, e});
    }
}

} // namespace boxstream
