/*
 * Smooths a float image in place by solving one sparse linear system with an unknown per pixel.
 * Proc sizes the member arrays, optionally takes the guide's log, turns guide differences into
 * link weights, derives the diagonal, packs both into a CSR matrix and calls the solver. This
 * order is fixed, since m_diag_p is scratch for the weights before it holds the diagonal. The
 * arrays are shared by all steps and kept between calls, so one object must not run two calls at
 * once.
 */
#include "pixora/smoothing/TWLSFilter.h"

#include "pixora/primitives/memory.h"
#include "pixora/primitives/vecmath.h"
#include "pixora/primitives/workmem.h"

#include <climits>
#include <cstddef>

namespace {

// Large arrays are advised to huge pages: a fresh filter writes them all
// at once, and first touch 4 KiB at a time costs more than the writing.
template <class T>
T* allocArray(long long count)
{
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
    void* p = prim::mallocAligned(bytes, 32);
    // The threshold is 4 MiB, which a float array reaches at 1024 x 1024 pixels.
    if (p && bytes >= (std::size_t(4) << 20))
        prim::adviseHugePages(p, bytes);
    return static_cast<T*>(p);
}

} // namespace

TWLSFilter::TWLSFilter()
    : m_eps(1e-4f), m_logEps(1e-4f), m_width(0), m_height(0), m_pixels(0), m_vertWeights_p(nullptr),
      m_horzWeights_p(nullptr), m_diag_p(nullptr), m_csrValues_p(nullptr), m_csrRowIndex_p(nullptr),
      m_csrColumns_p(nullptr), m_nnzMax(0)
{
}

TWLSFilter::~TWLSFilter()
{
    freemem();
}

void TWLSFilter::freemem()
{
    prim::freeAligned(m_vertWeights_p);
    prim::freeAligned(m_horzWeights_p);
    prim::freeAligned(m_diag_p);
    prim::freeAligned(m_csrValues_p);
    prim::freeAligned(m_csrRowIndex_p);
    prim::freeAligned(m_csrColumns_p);
    m_vertWeights_p = m_horzWeights_p = m_diag_p = m_csrValues_p = nullptr;
    m_csrRowIndex_p = m_csrColumns_p = nullptr;
    m_width = m_height = m_pixels = m_nnzMax = 0;
    m_solverReuse.release();
}

void TWLSFilter::realloc(int width, int height)
{
    // An unchanged size keeps the arrays and the solver's reuse data; a non-positive size is
    // ignored and keeps them too.
    if ((width == m_width && height == m_height) || width <= 0 || height <= 0)
        return;
    // Freeing first means old and new arrays do not add up in memory. It also zeroes the stored
    // size, so after a throw below the next call allocates afresh, even for the same size.
    freemem();
    const long long n = static_cast<long long>(width) * height;
    // Row offsets are 1-based ints that can reach 3n + 1, which limits n to 715827882 pixels.
    if (3 * n + 1 > INT_MAX)
        throw "TWLSFilter::realloc - failed";
    m_vertWeights_p = allocArray<float>(n);
    m_horzWeights_p = allocArray<float>(n);
    m_diag_p = allocArray<float>(n);
    m_width = width;
    m_height = height;
    m_pixels = static_cast<int>(n);
    m_nnzMax = static_cast<int>(3 * n);
    m_csrValues_p = allocArray<float>(3 * n);
    m_csrRowIndex_p = allocArray<int>(n + 1);
    m_csrColumns_p = allocArray<int>(3 * n);
    if (!m_vertWeights_p || !m_horzWeights_p || !m_diag_p || !m_csrValues_p || !m_csrRowIndex_p ||
        !m_csrColumns_p) {
        freemem();
        throw "TWLSFilter::realloc - failed";
    }
}

// Link weights -lambda / (|difference|^alpha + eps); the diagonal array is scratch.
void TWLSFilter::computeWeights(const float* guide, float lambda, float alpha)
{
    const int w = m_width, h = m_height, n = m_pixels;
    float* scratch = m_diag_p;
    // The last row has no link down and the last column none to the right; the loops skip them, so
    // they keep this zero.
    prim::vSet(0.0f, m_vertWeights_p, n);
    prim::vSet(0.0f, m_horzWeights_p, n);
    for (int y = 0; y + 1 < h; ++y) {
        const float* g = guide + static_cast<std::ptrdiff_t>(y) * w;
        float* v = m_vertWeights_p + static_cast<std::ptrdiff_t>(y) * w;
        prim::vSub(g + w, g, scratch, w);
        prim::vAbs(scratch, scratch, w);
        prim::vPowx(scratch, alpha, scratch, w);
        // m_eps bounds the weight where the guide is flat: with lambda 0.5 and alpha 1, a
        // difference of 0 gives -5000 and one of 0.1 about -4.995.
        prim::vAddC(scratch, m_eps, scratch, w);
        prim::vSet(-lambda, v, w);
        prim::vDiv(v, scratch, v, w);
    }
    for (int y = 0; y < h; ++y) {
        const float* g = guide + static_cast<std::ptrdiff_t>(y) * w;
        float* hw = m_horzWeights_p + static_cast<std::ptrdiff_t>(y) * w;
        prim::vSub(g + 1, g, scratch, w - 1);
        prim::vAbs(scratch, scratch, w - 1);
        prim::vPowx(scratch, alpha, scratch, w - 1);
        prim::vAddC(scratch, m_eps, scratch, w - 1);
        prim::vSet(-lambda, hw, w - 1);
        prim::vDiv(hw, scratch, hw, w - 1);
    }
}

// d_k = 1 - h_k - v_k - h_(k-1) - v_(k-width), in this order.
void TWLSFilter::computeDiagonal()
{
    const int w = m_width, n = m_pixels;
    float* d = m_diag_p;
    // Each full matrix row then sums to 1, so a constant image solves to itself: four links of -2
    // give a diagonal of 9. The zero weights at the borders let whole arrays be subtracted without
    // edge cases.
    prim::vSet(1.0f, d, n);
    prim::vSub(d, m_horzWeights_p, d, n);
    prim::vSub(d, m_vertWeights_p, d, n);
    prim::vSub(d + 1, m_horzWeights_p, d + 1, n - 1);
    prim::vSub(d + w, m_vertWeights_p, d + w, n - w);
}

// Upper triangle, 1-based: per row the diagonal, the right neighbour (an
// explicit zero at the end of an image row) and the neighbour below. In a
// one-pixel-wide image the right neighbour is the one below, so only the
// latter is stored.
void TWLSFilter::buildCsr()
{
    const int w = m_width, n = m_pixels;
    // For a 3 x 2 image the row starts are 1, 4, 7, 10, 12, 14 and the closing 15, so 14 entries
    // are stored.
    int pos = 0;
    for (int k = 0; k < n; ++k) {
        m_csrRowIndex_p[k] = pos + 1;
        m_csrValues_p[pos] = m_diag_p[k];
        m_csrColumns_p[pos++] = k + 1;
        if (k + 1 < n && w > 1) {
            m_csrValues_p[pos] = m_horzWeights_p[k];
            m_csrColumns_p[pos++] = k + 2;
        }
        if (k + w < n) {
            m_csrValues_p[pos] = m_vertWeights_p[k];
            m_csrColumns_p[pos++] = k + 1 + w;
        }
    }
    m_csrRowIndex_p[n] = pos + 1;
}

bool TWLSFilter::Proc(float* image, int width, int height, float lambda, float alpha, float* guide, bool logGuide)
{
    if (width < 1 || height < 1 || !image || !guide)
        return false;
    realloc(width, height);
    const int n = m_pixels;
    if (logGuide) {
        // The offset keeps the log of a zero finite, about -9.21. A guide passed in again would be
        // logged twice, and one sharing the image's buffer would change the right-hand side.
        prim::vAddC(guide, m_logEps, guide, n);
        prim::vLn(guide, guide, n);
    }
    computeWeights(guide, lambda, alpha);
    computeDiagonal();
    buildCsr();
    SparseSolverReuse::Scope reuse(m_solverReuse);
    return pardisoSolverIC(n, m_csrValues_p, m_csrRowIndex_p, m_csrColumns_p, image, m_diag_p, 1, 2);
}
