/*
 * Fills a colour grid with an identity and maps 16-bit triples through it by trilinear
 * interpolation. For each pixel, locate turns the three samples into eight corner pointers and
 * three fractions, and mix then blends the corners along channel 2, channel 1 and channel 0 in
 * turn. Every blend truncates to an integer, so the order of the axes affects the result and has
 * to match in the four-pixel and one-pixel paths. The caller sets table, sizes and ranges first;
 * the lookup only reads them, which lets rows run in parallel.
 */
#include "pixora/tone/TLut3D.h"

#include "pixora/primitives/threads.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Low 16 bits of trunc(v); 0 for values no integer holds.
unsigned short low16(float v)
{
    // The test is a negated less-than so that NaN also ends here; the cast below then stays within
    // the range of long long.
    if (!(std::fabs(v) < 9.0e18f))
        return 0;
    // Values beyond 16 bits wrap instead of saturating: 65536.0 gives 0 and -1.0 gives 65535.
    return static_cast<unsigned short>(static_cast<long long>(v) & 0xFFFF);
}

// 1 / d from the processor's reciprocal estimate and one Newton-Raphson step.
float reciprocal(float d)
{
    // The result is close to 1 / d but not always the correctly rounded quotient, so replacing it
    // with a division can change output samples. For d = 0 the estimate is infinite and the
    // refinement gives NaN, which locate later turns into position 0.
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(d)));
    return 2.0f * r - d * (r * r);
}

inline __m128i load3(const unsigned short* v)
{
    // Exactly three values are read, so loading the last entry of a table does not run past its
    // end.
    return _mm_setr_epi32(v[0], v[1], v[2], 0);
}

// trunc(a + (b - a) * t) per lane: the integer difference converted to float,
// multiplied, added, truncated; the same steps as one channel at a time.
inline __m128i mix(__m128i a, __m128i b, __m128 t)
{
    // With a = 10, b = 13 and t = 0.5 the sum is 11.5 and the lane becomes 11. The difference is
    // taken as a signed 32-bit integer, so b may be smaller than a: 13 towards 10 also gives 11.
    return _mm_cvttps_epi32(_mm_add_ps(_mm_cvtepi32_ps(a), _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(b, a)), t)));
}


// The corners' channels side by side; the stages stay between their two
// corner values, so each fits 16 bits as it is truncated.
inline void interpolate(unsigned short* q, const unsigned short* const* v, const float* fa, const float* fb,
                        const float* fc)
{
    const __m128 ta = _mm_setr_ps(fa[0], fa[1], fa[2], 0.0f);
    const __m128 tb = _mm_setr_ps(fb[0], fb[1], fb[2], 0.0f);
    const __m128 tc = _mm_setr_ps(fc[0], fc[1], fc[2], 0.0f);
    const __m128i a0 = mix(load3(v[0]), load3(v[1]), tc), a1 = mix(load3(v[2]), load3(v[3]), tc);
    const __m128i b0 = mix(a0, a1, tb);
    const __m128i a2 = mix(load3(v[4]), load3(v[5]), tc), a3 = mix(load3(v[6]), load3(v[7]), tc);
    const __m128i b1 = mix(a2, a3, tb);
    alignas(16) int r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), mix(b0, b1, ta));
    q[0] = static_cast<unsigned short>(r[0]);
    q[1] = static_cast<unsigned short>(r[1]);
    q[2] = static_cast<unsigned short>(r[2]);
}

struct Grid {
    const unsigned short* table;
    int n1, n2;
    float top[3], scale[3], inMin[3];
};

// A pixel's eight corner entries (lo/hi along channel 0, then 1, then 2)
// and its fractions along the three axes.
struct Cell {
    const unsigned short* v[8];
    float f[3];
};

// Scales each sample to a grid position and splits it into a lower node, an upper node and a
// fraction. With 17 nodes over 0 to 65535, sample 10240 lands at about 2.5, so lo = 2, hi = 3 and
// the fraction is about 0.5.
inline void locate(const Grid& g, const unsigned short* p, Cell& cell)
{
    int lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        float t = (static_cast<float>(p[c]) - g.inMin[c]) * g.scale[c];
        if (t > g.top[c])
            t = g.top[c];
        // The negated comparison also catches NaN, which would otherwise reach the integer cast
        // and produce an invalid index.
        if (!(t >= 0.0f))
            t = 0.0f;
        // 0 <= t <= N - 1 here: floor and ceil without library calls.
        lo[c] = static_cast<int>(t);
        // On a node, hi equals lo. At the last node, N - 1, this keeps the upper corner inside the
        // table.
        hi[c] = t > static_cast<float>(lo[c]) ? lo[c] + 1 : lo[c];
        cell.f[c] = t - static_cast<float>(lo[c]);
    }
    // Channel 2 moves fastest and each entry takes three values, so the lookup fits only a table
    // laid out as CHANNEL2_FASTEST with 3 channels. The steps d0, d1 and d2 are zero on an axis
    // where hi equals lo.
    const unsigned short* c000 = g.table + (static_cast<size_t>(lo[0] * g.n1 + lo[1]) * g.n2 + lo[2]) * 3;
    const size_t d0 = static_cast<size_t>(hi[0] - lo[0]) * g.n1 * g.n2 * 3;
    const size_t d1 = static_cast<size_t>(hi[1] - lo[1]) * g.n2 * 3, d2 = static_cast<size_t>(hi[2] - lo[2]) * 3;
    const unsigned short* c100 = c000 + d0;
    // In the corner number, bit 2 selects the upper node along channel 0, bit 1 along channel 1
    // and bit 0 along channel 2. The blending code relies on this order when it pairs 0 with 1, 2
    // with 3 and so on.
    const unsigned short* const v[8] = {c000, c000 + d2, c000 + d1, c000 + d1 + d2,
                                        c100, c100 + d2, c100 + d1, c100 + d1 + d2};
    for (int k = 0; k < 8; ++k)
        cell.v[k] = v[k];
}

} // namespace

// The grid size comes from the argument, not from m_gridSize or m_cubeSize, so m_table must have
// room for size^3 * channels values. Values past the third in an entry are left as they were.
void TLut3D::initialize(int size, int channels, COLOR_ORDER order)
{
    if (channels < 3)
        throw "Cannot generate identity 3d lookup table with less than 3 channels";
    if (order != CHANNEL0_FASTEST && order != CHANNEL2_FASTEST)
        throw "Unknown pixels order";
    if (size < 2)
        throw "ERROR - TLut3D::initialize - size < 2";
    if (m_table == nullptr)
        throw "ERROR - TLut3D::initialize - !m_table";
    // The count is 64-bit because size^3 exceeds an int from size 1291 on.
    const long long n = size, total = n * n * n;
    const float e = 1.0f / static_cast<float>(size - 1);
    for (long long i = 0; i < total; ++i) {
        // For size 2, entry 1 has fast = 1 and mid = slow = 0: it is node (1, 0, 0) with channel 0
        // fastest and (0, 0, 1) with channel 2 fastest.
        const long long fast = i % n, mid = (i / n) % n, slow = (i / (n * n)) % n;
        const long long k[3] = {order == CHANNEL0_FASTEST ? fast : slow, mid, order == CHANNEL0_FASTEST ? slow : fast};
        unsigned short* entry = m_table + i * channels;
        // Nodes are spaced evenly from 0 and truncated: size 3 with a maximum of 65535 gives 0,
        // 32767 and 65535.
        for (int c = 0; c < 3; ++c)
            entry[c] = low16((m_inMax[c] * e) * static_cast<float>(k[c]));
    }
}

void TLut3D::getLut3DAsMat16UC3(cv::Mat& out)
{
    if (m_cubeSize < 1)
        throw "ERROR - TLut3D::getLut3DAsMat16UC3 - m_cubeSize < 1";
    if (m_table == nullptr)
        throw "ERROR - TLut3D::getLut3DAsMat16UC3 - !m_table";
    const int n = m_cubeSize;
    // The row step is n * n pixels of 6 bytes, so the entries must be three values apart. The
    // header does not own the memory, and out must not be used after the table is released.
    out = cv::Mat(n, n * n, CV_16UC3, m_table, static_cast<size_t>(n) * n * 6);
}

void TLut3D::applyLutOn16UC3Mat(cv::Mat& in, cv::Mat& out, LUT3D_INTERP interp) const
{
    if ((in.flags & 0xFFF) != CV_16UC3 || (out.flags & 0xFFF) != CV_16UC3)
        throw "Currently, we only handle 16UC3 type matrix";
    if (interp == LUT3D_LINEAR)
        LookupLinear(in, out);
}

void TLut3D::LookupLinear(cv::Mat& in, cv::Mat& out) const
{
    if (m_gridSize[0] < 1 || m_gridSize[1] < 1 || m_gridSize[2] < 1)
        throw "ERROR - TLut3D::LookupLinear - grid size < 1";
    if (m_table == nullptr)
        throw "ERROR - TLut3D::LookupLinear - !m_table";
    if (in.type() != CV_16UC3 || out.type() != CV_16UC3 || in.dims > 2 || out.dims > 2)
        throw "Currently, we only handle 16UC3 type matrix";
    if (out.rows < in.rows || out.cols < in.cols)
        throw "ERROR - TLut3D::LookupLinear - out smaller than in";
    Grid g;
    g.table = m_table;
    g.n1 = m_gridSize[1];
    g.n2 = m_gridSize[2];
    for (int c = 0; c < 3; ++c) {
        g.top[c] = static_cast<float>(m_gridSize[c] - 1);
        g.inMin[c] = m_inMin[c];
    }
    // Channels 0 and 1 use the approximate reciprocal and channel 2 a true division; making them
    // alike can change results. A range of zero width gives a NaN or infinite scale, which the
    // clamps in locate still turn into a valid node.
    g.scale[0] = g.top[0] * reciprocal(m_inMax[0] - m_inMin[0]);
    g.scale[1] = g.top[1] * reciprocal(m_inMax[1] - m_inMin[1]);
    g.scale[2] = g.top[2] / (m_inMax[2] - m_inMin[2]);
    const int rows = in.rows, cols = in.cols;
    // Dynamic chunks: on a busy machine one slow thread does not hold up the rest.
#pragma omp parallel for schedule(dynamic, 8) if (prim::worthThreads(static_cast<long long>(rows) * cols * 12))
    for (int y = 0; y < rows; ++y) {
        const unsigned short* p = in.ptr<unsigned short>(y);
        unsigned short* q = out.ptr<unsigned short>(y);
        int x = 0;
        // Four pixels at once, one channel at a time: four independent chains
        // of the same per-lane steps. Every position is read before any of
        // the four is written, so in and out may be one plane.
        for (; x + 4 <= cols; x += 4) {
            Cell cell[4];
            for (int j = 0; j < 4; ++j)
                locate(g, p + 3 * (x + j), cell[j]);
            for (int ch = 0; ch < 3; ++ch) {
                auto corner = [&](int k) {
                    return _mm_setr_epi32(cell[0].v[k][ch], cell[1].v[k][ch], cell[2].v[k][ch], cell[3].v[k][ch]);
                };
                auto fraction = [&](int axis) {
                    return _mm_setr_ps(cell[0].f[axis], cell[1].f[axis], cell[2].f[axis], cell[3].f[axis]);
                };
                const __m128 ta = fraction(0), tb = fraction(1), tc = fraction(2);
                const __m128i b0 = mix(mix(corner(0), corner(1), tc), mix(corner(2), corner(3), tc), tb);
                const __m128i b1 = mix(mix(corner(4), corner(5), tc), mix(corner(6), corner(7), tc), tb);
                alignas(16) int r[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(r), mix(b0, b1, ta));
                for (int j = 0; j < 4; ++j)
                    q[3 * (x + j) + ch] = static_cast<unsigned short>(r[j]);
            }
        }
        // Handles the last cols % 4 pixels with the same mix steps, so a pixel's result does not
        // depend on its column: for 10 columns, 0 to 7 go in fours and 8 and 9 come here.
        for (; x < cols; ++x) {
            Cell cell;
            locate(g, p + 3 * x, cell);
            const float fa[3] = {cell.f[0], cell.f[0], cell.f[0]};
            const float fb[3] = {cell.f[1], cell.f[1], cell.f[1]};
            const float fc[3] = {cell.f[2], cell.f[2], cell.f[2]};
            interpolate(q + 3 * x, cell.v, fa, fb, fc);
        }
    }
}

// Reads no member. All corners are loaded before q is written, so q may be one of them.
void TLut3D::linearInterpolateRGB(unsigned short* q, unsigned short* v0, unsigned short* v1, unsigned short* v2,
                                  unsigned short* v3, unsigned short* v4, unsigned short* v5, unsigned short* v6,
                                  unsigned short* v7, float* fa, float* fb, float* fc) const
{
    const unsigned short* const v[8] = {v0, v1, v2, v3, v4, v5, v6, v7};
    interpolate(q, v, fa, fb, fc);
}
