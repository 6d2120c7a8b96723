#include "pixora/image/chromaup.h"

#include "pixora/image/displayconv.h"
#include "pixora/image/resampling.h"
#include "pixora/primitives/threads.h"
#include "pixora/smoothing/TGFilter.h"

#include <algorithm>
#include <cstdlib>

#include <immintrin.h>

namespace {

const char* const kSimpleType = "ERROR - upSize2XGuidedByYSimple - Y and C must be 16-bit one-channel planes";
const char* const kSimpleSize = "ERROR - upSize2XGuidedByYSimple - C must be ceil(H/2) x ceil(W/2) of Y";
const char* const kGuidedType = "ERROR - upSize2XGuidedByY - Y and C must be 8-bit, 16-bit or float planes";
const char* const kGuidedOut = "ERROR - upSize2XGuidedByY - out must be allocated at Y's size";

inline uint16_t lumaDistance(uint16_t a, uint16_t b)
{
    return a > b ? uint16_t(a - b) : uint16_t(b - a);
}

void prepareOut(cv::Mat& out, cv::Size size, int type)
{
    if (out.dims > 2 || out.size() != size || out.type() != type || out.data == nullptr)
        out = cv::Mat(size, type);
}

// Samples on the full scale 1.0: 8-bit / 255, 16-bit / 65535, float as is
// (its own full scale), each factor applied in double precision.
cv::Mat normalised(const cv::Mat& m)
{
    double scale;
    switch (m.type()) {
    case CV_8UC1:
        scale = 1.0 / 255.0;
        break;
    case CV_16UC1:
        scale = 1.0 / 65535.0;
        break;
    case CV_32FC1:
        return m.clone();
    default:
        throw kGuidedType;
    }
    cv::Mat f(m.size(), CV_32FC1);
    for (int i = 0; i < m.rows; ++i) {
        float* o = f.ptr<float>(i);
        if (m.type() == CV_8UC1) {
            const uchar* s = m.ptr<uchar>(i);
            for (int x = 0; x < m.cols; ++x)
                o[x] = static_cast<float>(s[x] * scale);
        } else {
            const uint16_t* s = m.ptr<uint16_t>(i);
            for (int x = 0; x < m.cols; ++x)
                o[x] = static_cast<float>(s[x] * scale);
        }
    }
    return f;
}

// Fits the model of C on the reduced luma Yh and evaluates it with Y.
void guidedUp(const cv::Mat& Y, const cv::Mat& Yh, const cv::Mat& C, cv::Mat& out)
{
    const cv::Mat G = normalised(Yh);
    const cv::Mat P = normalised(C);
    TGFilter filter;
    filter.gFc1_estimate(G, P, 1, 0.0001f);
    if (out.type() != CV_8UC1 && out.type() != CV_32FC1)
        return;
    if (out.dims != 2 || out.rows < Y.rows || out.cols < Y.cols)
        throw kGuidedOut;
    filter.proc(std::vector<cv::Mat>{Y}, out);
}

} // namespace

void upSize2XGuidedByY(cv::Mat Y, const cv::Mat& C, cv::Mat& out, bool guided, int mode)
{
    if (!guided) {
        prepareOut(out, Y.size(), C.type());
        upSize2X(C, out, mode);
        return;
    }
    cv::Mat Yh(C.size(), Y.type());
    downSize2X(Y, Yh, 4);
    guidedUp(Y, Yh, C, out);
}

void upSizeNXGuidedByY(cv::Mat Y, const cv::Mat& C, cv::Mat& out, int factor, bool guided, int mode)
{
    if (!guided) {
        prepareOut(out, Y.size(), C.type());
        upSizeNX(C, out, factor, mode);
        return;
    }
    cv::Mat Yh(C.size(), Y.type());
    downSizeNX(Y, Yh, factor, 4);
    guidedUp(Y, Yh, C, out);
}

void upSize2XGuidedByYSimple(cv::Mat Y, const cv::Mat& C, cv::Mat& out)
{
    chromaup::checkSimple(Y, C);
    prepareOut(out, Y.size(), CV_16UC1);
    prim::parallelStrips(Y.rows, [&](int, int b, int e) {
        chromaup::GuidedRows rows(Y, C);
        for (int y = b; y < e; ++y)
            rows.row(y, out.ptr<uint16_t>(y));
    });
}

namespace chromaup {

void softChangeRow(const cv::Mat& Y, const cv::Mat& a0, const cv::Mat& b0, const cv::Mat& a1, const cv::Mat& b1,
                   int y, int* d0, int* d1)
{
    const int W = Y.cols, rows = a0.rows, cols = a0.cols;
    const uint16_t* own = Y.ptr<uint16_t>(y);
    const int i0 = y / 2, i1 = std::min((y + 1) / 2, rows - 1);
    const uint16_t* ys[2] = {Y.ptr<uint16_t>(2 * i0), Y.ptr<uint16_t>(2 * i1)};
    const uint16_t* pa0[2] = {a0.ptr<uint16_t>(i0), a0.ptr<uint16_t>(i1)};
    const uint16_t* pb0[2] = {b0.ptr<uint16_t>(i0), b0.ptr<uint16_t>(i1)};
    const uint16_t* pa1[2] = {a1.ptr<uint16_t>(i0), a1.ptr<uint16_t>(i1)};
    const uint16_t* pb1[2] = {b1.ptr<uint16_t>(i0), b1.ptr<uint16_t>(i1)};
    const int ni = i1 == i0 ? 1 : 2;
    for (int x = 0; x < W; ++x) {
        const int j0 = x / 2, j1 = std::min((x + 1) / 2, cols - 1);
        const int nj = j1 == j0 ? 1 : 2;
        const int js[2] = {j0, j1};
        int dist[4], c0[4], c1[4], n = 0, nearest = 65536;
        for (int a = 0; a < ni; ++a)
            for (int b = 0; b < nj; ++b, ++n) {
                const int j = js[b];
                dist[n] = std::abs(int(ys[a][2 * j]) - int(own[x]));
                c0[n] = int(pa0[a][j]) - int(pb0[a][j]);
                c1[n] = int(pa1[a][j]) - int(pb1[a][j]);
                nearest = std::min(nearest, dist[n]);
            }
        float sum = 0.f, s0 = 0.f, s1 = 0.f;
        for (int k = 0; k < n; ++k) {
            const float w = std::max(0.f, 1.f - float(dist[k] - nearest) * (1.f / kSoftReach));
            sum += w;
            s0 += w * float(c0[k]);
            s1 += w * float(c1[k]);
        }
        d0[x] = static_cast<int>(std::lround(s0 / sum));
        d1[x] = static_cast<int>(std::lround(s1 / sum));
    }
}

void checkSimple(const cv::Mat& Y, const cv::Mat& C)
{
    if (Y.type() != CV_16UC1 || C.type() != CV_16UC1 || Y.dims > 2 || C.dims > 2)
        throw kSimpleType;
    if (C.rows != (Y.rows + 1) / 2 || C.cols != (Y.cols + 1) / 2)
        throw kSimpleSize;
}

GuidedRows::GuidedRows(const cv::Mat& Y, const cv::Mat& C)
    : m_Y(Y), m_C{&C, &C}, m_n(1), m_H(Y.rows), m_W(Y.cols), m_oddIndex{-1, -1}
{
    checkSimple(Y, C);
}

GuidedRows::GuidedRows(const cv::Mat& Y, const cv::Mat& C0, const cv::Mat& C1)
    : m_Y(Y), m_C{&C0, &C1}, m_n(2), m_H(Y.rows), m_W(Y.cols), m_oddIndex{-1, -1}
{
    checkSimple(Y, C0);
    checkSimple(Y, C1);
}

void GuidedRows::row(int y, uint16_t* dst)
{
    uint16_t* const d[2] = {dst, dst};
    rows(y, d);
}

void GuidedRows::row(int y, uint16_t* dst0, uint16_t* dst1)
{
    uint16_t* const d[2] = {dst0, dst1};
    rows(y, d);
}

void GuidedRows::rows(int y, uint16_t* const* dst)
{
    if (m_H <= 2 || m_W == 1) {
        // A two-row picture is its last row twice: C's only row, replicated.
        for (int p = 0; p < m_n; ++p)
            nearestRow(*m_C[p], m_H == 2 ? 1 : y, dst[p]);
        return;
    }
    // The first and last rows repeat their inner neighbours.
    inner(std::min(std::max(y, 1), m_H - 2), dst);
}

void GuidedRows::nearestRow(const cv::Mat& C, int y, uint16_t* dst) const
{
    const uint16_t* c = C.ptr<uint16_t>(std::min(y / 2, C.rows - 1));
    for (int x = 0; x < m_W; ++x)
        dst[x] = c[x / 2];
}

namespace {

// The row loops read luma samples two at a time as one 32-bit word (word(p, i)
// holds p[i] low and p[i + 1] high), so the picks run in 32-bit lanes without
// deinterleaving shuffles; every word read lies inside its row.
typedef uint32_t Word __attribute__((aligned(2), may_alias));

inline uint32_t word(const uint16_t* p, int i)
{
    return *reinterpret_cast<const Word*>(p + i);
}
inline uint32_t lo(uint32_t w)
{
    return w & 0xFFFFu;
}
inline uint32_t hi(uint32_t w)
{
    return w >> 16;
}

// Samples are below 2^16, so the signed difference's magnitude (one
// subtraction and one absolute value in a vector lane) is the distance.
inline uint32_t distance32(uint32_t a, uint32_t b)
{
    return static_cast<uint32_t>(std::abs(static_cast<int>(a) - static_cast<int>(b)));
}

// Sample k of one plane, or of two planes packed low and high into one word.
template <int N>
inline uint32_t both(const uint16_t* row0, const uint16_t* row1, int k)
{
    if constexpr (N == 2)
        return row0[k] | static_cast<uint32_t>(row1[k]) << 16;
    else
        return row0[k];
}

// Candidate selection: the first candidate is taken, a later one only when
// strictly nearer in luma to the target t. The choice depends on the luma
// alone, so it is made once for both chroma planes (their values packed in
// one word). Branch-free, so the loops vectorise: on photographs each
// comparison is a coin toss.
struct Pick {
    uint32_t t, dist, v;
    Pick(uint32_t target, uint32_t y, uint32_t value) : t(target), dist(distance32(y, target)), v(value)
    {
    }
    void offer(uint32_t y, uint32_t value)
    {
        const uint32_t d = distance32(y, t);
        const bool nearer = d < dist;
        dist = nearer ? d : dist;
        v = nearer ? value : v;
    }
};

// The row loops below take one or two chroma planes (the suffix 0 and 1; the
// second unread and unwritten for one plane); the diagonal picks of the odd
// rows are kept as words, two planes packed. Every pointer is restricted:
// outputs never overlap inputs.
#define R __restrict

// o[k] for k < K: the diagonal pick at column 2k + 1 of row yc, from the
// chroma rows cu above and cd below.
template <int N>
__attribute__((always_inline)) inline void oddPicksBody(const uint16_t* R yu, const uint16_t* R yc,
                                                        const uint16_t* R yd, const uint16_t* R cu0,
                                                        const uint16_t* R cd0, const uint16_t* R cu1,
                                                        const uint16_t* R cd1, uint32_t* R o, int K)
{
    for (int k = 0; k < K; ++k) {
        // Columns 2k and 2k + 1 from the word at 2k, column 2k + 2 from the one at 2k + 1.
        const uint32_t u0 = word(yu, 2 * k), u2 = word(yu, 2 * k + 1);
        const uint32_t d0 = word(yd, 2 * k), d2 = word(yd, 2 * k + 1);
        Pick pk(hi(word(yc, 2 * k)), lo(u0), both<N>(cu0, cu1, k));
        pk.offer(hi(u2), both<N>(cu0, cu1, k + 1));
        pk.offer(lo(d0), both<N>(cd0, cd1, k));
        pk.offer(hi(d2), both<N>(cd0, cd1, k + 1));
        o[k] = pk.v;
    }
}

// Columns 2k and 2k + 1 for k < K of an even inner row: C itself (c), then
// the pick among the pixels above, left, right and below (up and dn: the
// diagonal picks of the odd rows around).
template <int N>
__attribute__((always_inline)) inline void evenPairsBody(const uint16_t* R yu, const uint16_t* R yc,
                                                         const uint16_t* R yd, const uint32_t* R up,
                                                         const uint32_t* R dn, const uint16_t* R c0,
                                                         uint16_t* R d0, const uint16_t* R c1, uint16_t* R d1, int K)
{
    Word* out0 = reinterpret_cast<Word*>(d0);
    Word* out1 = reinterpret_cast<Word*>(d1);
    for (int k = 0; k < K; ++k) {
        const uint32_t m0 = word(yc, 2 * k), m2 = word(yc, 2 * k + 1);
        Pick pk(hi(m0), hi(word(yu, 2 * k)), up[k]);
        pk.offer(lo(m0), both<N>(c0, c1, k));
        pk.offer(hi(m2), both<N>(c0, c1, k + 1));
        pk.offer(hi(word(yd, 2 * k)), dn[k]);
        out0[k] = static_cast<uint32_t>(c0[k]) | pk.v << 16;
        if constexpr (N == 2)
            out1[k] = static_cast<uint32_t>(c1[k]) | (pk.v & 0xFFFF0000u);
    }
}

// Columns 2k and 2k + 1 for 1 <= k <= K of an odd inner row: the pick among
// the pixels above, left, right and below, then the diagonal pick own[k].
template <int N>
__attribute__((always_inline)) inline void oddPairsBody(const uint16_t* R yu, const uint16_t* R yc,
                                                        const uint16_t* R yd, const uint32_t* R own,
                                                        const uint16_t* R cu0, const uint16_t* R cd0, uint16_t* R d0,
                                                        const uint16_t* R cu1, const uint16_t* R cd1, uint16_t* R d1,
                                                        int K)
{
    Word* out0 = reinterpret_cast<Word*>(d0);
    Word* out1 = reinterpret_cast<Word*>(d1);
    for (int k = 1; k <= K; ++k) {
        const uint32_t m0 = word(yc, 2 * k);
        Pick pk(lo(m0), lo(word(yu, 2 * k)), both<N>(cu0, cu1, k));
        pk.offer(lo(word(yc, 2 * k - 1)), own[k - 1]);
        pk.offer(hi(m0), own[k]);
        pk.offer(lo(word(yd, 2 * k)), both<N>(cd0, cd1, k));
        out0[k] = lo(pk.v) | own[k] << 16;
        if constexpr (N == 2)
            out1[k] = hi(pk.v) | (own[k] & 0xFFFF0000u);
    }
}

// The display pixels of the even and odd row loops above for two planes:
// each pair of enlarged samples goes straight into the two display pixels
// of its columns, with the luma of row yp (the row itself, or the first or
// last row of the picture, which repeat the chroma of their neighbours).
typedef uint32_t Pixel __attribute__((aligned(1), may_alias));

__attribute__((always_inline)) inline void evenDisplayBody(const uint16_t* R yu, const uint16_t* R yc,
                                                           const uint16_t* R yd, const uint32_t* R up,
                                                           const uint32_t* R dn, const uint16_t* R c0,
                                                           const uint16_t* R c1, const uint16_t* R yp, Pixel* R out,
                                                           int K)
{
    for (int k = 0; k < K; ++k) {
        const uint32_t m0 = word(yc, 2 * k), m2 = word(yc, 2 * k + 1);
        Pick pk(hi(m0), hi(word(yu, 2 * k)), up[k]);
        pk.offer(lo(m0), both<2>(c0, c1, k));
        pk.offer(hi(m2), both<2>(c0, c1, k + 1));
        pk.offer(hi(word(yd, 2 * k)), dn[k]);
        const uint32_t p = word(yp, 2 * k);
        out[2 * k] = displayconv::pixel(int(lo(p)), c0[k], c1[k]);
        out[2 * k + 1] = displayconv::pixel(int(hi(p)), int(lo(pk.v)), int(hi(pk.v)));
    }
}

// Columns 2k and 2k + 1 for 1 <= k <= K.
__attribute__((always_inline)) inline void oddDisplayBody(const uint16_t* R yu, const uint16_t* R yc,
                                                          const uint16_t* R yd, const uint32_t* R own,
                                                          const uint16_t* R cu0, const uint16_t* R cd0,
                                                          const uint16_t* R cu1, const uint16_t* R cd1,
                                                          const uint16_t* R yp, Pixel* R out, int K)
{
    for (int k = 1; k <= K; ++k) {
        const uint32_t m0 = word(yc, 2 * k);
        Pick pk(lo(m0), lo(word(yu, 2 * k)), both<2>(cu0, cu1, k));
        pk.offer(lo(word(yc, 2 * k - 1)), own[k - 1]);
        pk.offer(hi(m0), own[k]);
        pk.offer(lo(word(yd, 2 * k)), both<2>(cd0, cd1, k));
        const uint32_t p = word(yp, 2 * k);
        out[2 * k] = displayconv::pixel(int(lo(p)), int(lo(pk.v)), int(hi(pk.v)));
        out[2 * k + 1] = displayconv::pixel(int(hi(p)), int(lo(own[k])), int(hi(own[k])));
    }
}

} // namespace

// Each row loop for one and for two planes, each also as an AVX2 clone
// picked when the library loads (integer arithmetic: same bits).
#define CHROMA_ROW __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#define P3 const uint16_t *R yu, const uint16_t *R yc, const uint16_t *R yd

CHROMA_ROW void oddPicks1(P3, const uint16_t* R cu, const uint16_t* R cd, uint32_t* R o, int K)
{
    oddPicksBody<1>(yu, yc, yd, cu, cd, nullptr, nullptr, o, K);
}
CHROMA_ROW void oddPicks2(P3, const uint16_t* R cu0, const uint16_t* R cd0, const uint16_t* R cu1,
                          const uint16_t* R cd1, uint32_t* R o, int K)
{
    oddPicksBody<2>(yu, yc, yd, cu0, cd0, cu1, cd1, o, K);
}
CHROMA_ROW void evenPairs1(P3, const uint32_t* R up, const uint32_t* R dn, const uint16_t* R c, uint16_t* R d, int K)
{
    evenPairsBody<1>(yu, yc, yd, up, dn, c, d, nullptr, nullptr, K);
}
CHROMA_ROW void evenPairs2(P3, const uint32_t* R up, const uint32_t* R dn, const uint16_t* R c0, uint16_t* R d0,
                           const uint16_t* R c1, uint16_t* R d1, int K)
{
    evenPairsBody<2>(yu, yc, yd, up, dn, c0, d0, c1, d1, K);
}
CHROMA_ROW void oddPairs1(P3, const uint32_t* R own, const uint16_t* R cu, const uint16_t* R cd, uint16_t* R d, int K)
{
    oddPairsBody<1>(yu, yc, yd, own, cu, cd, d, nullptr, nullptr, nullptr, K);
}
CHROMA_ROW void oddPairs2(P3, const uint32_t* R own, const uint16_t* R cu0, const uint16_t* R cd0, uint16_t* R d0,
                          const uint16_t* R cu1, const uint16_t* R cd1, uint16_t* R d1, int K)
{
    oddPairsBody<2>(yu, yc, yd, own, cu0, cd0, d0, cu1, cd1, d1, K);
}

// The display loops: the bodies above compiled for the baseline, and written
// out for AVX2 (8 lanes) and AVX-512 (x86-64-v4, 16 lanes), where the packing
// saturates each channel to 16 bits and shuffles the high bytes into place
// instead of clamping each channel (the compiler does not find that form);
// the picks are the same operations. The level is chosen once at load.
#define DISPLAY_EVEN_ARGS                                                                                           \
    P3, const uint32_t *R up, const uint32_t *R dn, const uint16_t *R c0, const uint16_t *R c1,                      \
        const uint16_t *R yp, Pixel *R out, int K
#define DISPLAY_ODD_ARGS                                                                                            \
    P3, const uint32_t *R own, const uint16_t *R cu0, const uint16_t *R cd0, const uint16_t *R cu1,                  \
        const uint16_t *R cd1, const uint16_t *R yp, Pixel *R out, int K

namespace {

void evenDisplayBase(DISPLAY_EVEN_ARGS)
{
    evenDisplayBody(yu, yc, yd, up, dn, c0, c1, yp, out, K);
}
void oddDisplayBase(DISPLAY_ODD_ARGS)
{
    oddDisplayBody(yu, yc, yd, own, cu0, cd0, cu1, cd1, yp, out, K);
}

// GCC 12's AVX-512 intrinsics start their results from a self-initialised
// "undefined" vector, which its uninitialised-use warning reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// One set of vector helpers per level: Vec, the lane count, loads, the pick,
// the pixel packing and the ordered store of even and odd pixels.
#define V4 __attribute__((target("arch=x86-64-v4"), always_inline)) inline
#define V3 __attribute__((target("avx2"), always_inline)) inline

struct Avx512 {
    typedef __m512i Vec;
    static constexpr int kLanes = 16;
    static V4 Vec load(const void* p)
    {
        return _mm512_loadu_si512(p);
    }
    static V4 Vec low16(Vec w)
    {
        return _mm512_and_si512(w, _mm512_set1_epi32(0xFFFF));
    }
    static V4 Vec high16(Vec w)
    {
        return _mm512_srli_epi32(w, 16);
    }
    // Samples k..k+15 of two planes packed low and high.
    static V4 Vec both(const uint16_t* c0, const uint16_t* c1, int k)
    {
        const Vec a = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + k)));
        const Vec b = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c1 + k)));
        return _mm512_or_si512(a, _mm512_slli_epi32(b, 16));
    }
    static V4 Vec distance(Vec a, Vec b)
    {
        return _mm512_abs_epi32(_mm512_sub_epi32(a, b));
    }
    // v = d < dist ? value : v; dist = min(d, dist).
    static V4 void nearer(Vec d, Vec value, Vec& dist, Vec& v)
    {
        const __mmask16 m = _mm512_cmplt_epi32_mask(d, dist);
        dist = _mm512_min_epi32(d, dist);
        v = _mm512_mask_mov_epi32(v, m, value);
    }
    static V4 Vec pixels(Vec y, Vec dr, Vec db)
    {
        const Vec ym = _mm512_sub_epi32(y, _mm512_set1_epi32(65536));
        const Vec r = _mm512_add_epi32(ym, _mm512_add_epi32(dr, dr));
        const Vec b = _mm512_add_epi32(ym, _mm512_add_epi32(db, db));
        const __m512 fr = _mm512_cvtepi32_ps(r), fb = _mm512_cvtepi32_ps(b);
        __m512 g = _mm512_sub_ps(_mm512_cvtepi32_ps(y), _mm512_mul_ps(_mm512_set1_ps(colormodel::kWr), fr));
        g = _mm512_sub_ps(g, _mm512_mul_ps(_mm512_set1_ps(colormodel::kWb), fb));
        g = _mm512_mul_ps(g, _mm512_set1_ps(colormodel::kGreenF));
        const Vec gi = _mm512_cvttps_epi32(g);
        // Per 128-bit lane: b0..b3 r0..r3 and g0..g3 twice, as saturated words.
        const Vec br = _mm512_packus_epi32(b, r);
        const Vec gg = _mm512_packus_epi32(gi, gi);
        const Vec toBR =
            _mm512_broadcast_i32x4(_mm_setr_epi8(1, -1, 9, -1, 3, -1, 11, -1, 5, -1, 13, -1, 7, -1, 15, -1));
        const Vec toG =
            _mm512_broadcast_i32x4(_mm_setr_epi8(-1, 1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1));
        // a | b | c
        return _mm512_ternarylogic_epi32(_mm512_shuffle_epi8(br, toBR), _mm512_shuffle_epi8(gg, toG),
                                         _mm512_set1_epi32(static_cast<int>(0xFF000000u)), 0xFE);
    }
    // Pixels 2k of `even` and 2k + 1 of `odd` stored in order.
    static V4 void storePairs(Pixel* out, Vec even, Vec odd)
    {
        const Vec first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const Vec second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        _mm512_storeu_si512(out, _mm512_permutex2var_epi32(even, first, odd));
        _mm512_storeu_si512(out + 16, _mm512_permutex2var_epi32(even, second, odd));
    }
};

struct Avx2 {
    typedef __m256i Vec;
    static constexpr int kLanes = 8;
    static V3 Vec load(const void* p)
    {
        return _mm256_loadu_si256(static_cast<const __m256i*>(p));
    }
    static V3 Vec low16(Vec w)
    {
        return _mm256_and_si256(w, _mm256_set1_epi32(0xFFFF));
    }
    static V3 Vec high16(Vec w)
    {
        return _mm256_srli_epi32(w, 16);
    }
    static V3 Vec both(const uint16_t* c0, const uint16_t* c1, int k)
    {
        const Vec a = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + k)));
        const Vec b = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + k)));
        return _mm256_or_si256(a, _mm256_slli_epi32(b, 16));
    }
    static V3 Vec distance(Vec a, Vec b)
    {
        return _mm256_abs_epi32(_mm256_sub_epi32(a, b));
    }
    static V3 void nearer(Vec d, Vec value, Vec& dist, Vec& v)
    {
        const Vec m = _mm256_cmpgt_epi32(dist, d);
        dist = _mm256_min_epi32(d, dist);
        v = _mm256_blendv_epi8(v, value, m);
    }
    static V3 Vec pixels(Vec y, Vec dr, Vec db)
    {
        const Vec ym = _mm256_sub_epi32(y, _mm256_set1_epi32(65536));
        const Vec r = _mm256_add_epi32(ym, _mm256_add_epi32(dr, dr));
        const Vec b = _mm256_add_epi32(ym, _mm256_add_epi32(db, db));
        const __m256 fr = _mm256_cvtepi32_ps(r), fb = _mm256_cvtepi32_ps(b);
        __m256 g = _mm256_sub_ps(_mm256_cvtepi32_ps(y), _mm256_mul_ps(_mm256_set1_ps(colormodel::kWr), fr));
        g = _mm256_sub_ps(g, _mm256_mul_ps(_mm256_set1_ps(colormodel::kWb), fb));
        g = _mm256_mul_ps(g, _mm256_set1_ps(colormodel::kGreenF));
        const Vec gi = _mm256_cvttps_epi32(g);
        const Vec br = _mm256_packus_epi32(b, r);
        const Vec gg = _mm256_packus_epi32(gi, gi);
        const Vec toBR = _mm256_setr_epi8(1, -1, 9, -1, 3, -1, 11, -1, 5, -1, 13, -1, 7, -1, 15, -1, 1, -1, 9, -1, 3,
                                          -1, 11, -1, 5, -1, 13, -1, 7, -1, 15, -1);
        const Vec toG = _mm256_setr_epi8(-1, 1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1, -1, 1, -1, -1,
                                         -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1);
        return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(br, toBR), _mm256_shuffle_epi8(gg, toG)),
                               _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    }
    static V3 void storePairs(Pixel* out, Vec even, Vec odd)
    {
        const Vec lo = _mm256_unpacklo_epi32(even, odd), hi = _mm256_unpackhi_epi32(even, odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
};

#define DISPLAY_LOOPS(S, ATTR)                                                                                      \
    ATTR void evenDisplay##S(DISPLAY_EVEN_ARGS)                                                                     \
    {                                                                                                               \
        typedef S::Vec Vec;                                                                                         \
        int k = 0;                                                                                                  \
        for (; k + S::kLanes <= K; k += S::kLanes) {                                                                \
            const Vec m0 = S::load(yc + 2 * k), m2 = S::load(yc + 2 * k + 1);                                       \
            const Vec t = S::high16(m0);                                                                            \
            Vec v = S::load(up + k), dist = S::distance(S::high16(S::load(yu + 2 * k)), t);                         \
            const Vec c = S::both(c0, c1, k);                                                                       \
            S::nearer(S::distance(S::low16(m0), t), c, dist, v);                                                    \
            S::nearer(S::distance(S::high16(m2), t), S::both(c0, c1, k + 1), dist, v);                              \
            S::nearer(S::distance(S::high16(S::load(yd + 2 * k)), t), S::load(dn + k), dist, v);                    \
            const Vec p = S::load(yp + 2 * k);                                                                      \
            S::storePairs(out + 2 * k, S::pixels(S::low16(p), S::low16(c), S::high16(c)),                           \
                          S::pixels(S::high16(p), S::low16(v), S::high16(v)));                                      \
        }                                                                                                           \
        evenDisplayBody(yu + 2 * k, yc + 2 * k, yd + 2 * k, up + k, dn + k, c0 + k, c1 + k, yp + 2 * k,             \
                        out + 2 * k, K - k);                                                                        \
    }                                                                                                               \
    ATTR void oddDisplay##S(DISPLAY_ODD_ARGS)                                                                       \
    {                                                                                                               \
        typedef S::Vec Vec;                                                                                         \
        int k = 1;                                                                                                  \
        for (; k + S::kLanes - 1 <= K; k += S::kLanes) {                                                            \
            const Vec m0 = S::load(yc + 2 * k);                                                                     \
            const Vec t = S::low16(m0);                                                                             \
            Vec v = S::both(cu0, cu1, k), dist = S::distance(S::low16(S::load(yu + 2 * k)), t);                     \
            const Vec mine = S::load(own + k);                                                                      \
            S::nearer(S::distance(S::low16(S::load(yc + 2 * k - 1)), t), S::load(own + k - 1), dist, v);            \
            S::nearer(S::distance(S::high16(m0), t), mine, dist, v);                                                \
            S::nearer(S::distance(S::low16(S::load(yd + 2 * k)), t), S::both(cd0, cd1, k), dist, v);                \
            const Vec p = S::load(yp + 2 * k);                                                                      \
            S::storePairs(out + 2 * k, S::pixels(S::low16(p), S::low16(v), S::high16(v)),                           \
                          S::pixels(S::high16(p), S::low16(mine), S::high16(mine)));                                \
        }                                                                                                           \
        /* The body counts from 1: the rest starts one pair before k. */                                           \
        const int s = k - 1;                                                                                        \
        oddDisplayBody(yu + 2 * s, yc + 2 * s, yd + 2 * s, own + s, cu0 + s, cd0 + s, cu1 + s, cd1 + s, yp + 2 * s, \
                       out + 2 * s, K - s);                                                                         \
    }

DISPLAY_LOOPS(Avx512, __attribute__((target("arch=x86-64-v4"))))
DISPLAY_LOOPS(Avx2, __attribute__((target("avx2"))))

#undef DISPLAY_LOOPS
#undef V4
#undef V3
#pragma GCC diagnostic pop

int detectedDisplayLevel()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4"))
        return 2;
    return __builtin_cpu_supports("avx2") ? 1 : 0;
}

const int kDisplayLevelDetected = detectedDisplayLevel();
int displayLevelInUse = kDisplayLevelDetected;

void evenDisplay(DISPLAY_EVEN_ARGS)
{
    auto loop = displayLevelInUse == 2 ? evenDisplayAvx512 : displayLevelInUse == 1 ? evenDisplayAvx2 : evenDisplayBase;
    loop(yu, yc, yd, up, dn, c0, c1, yp, out, K);
}

void oddDisplay(DISPLAY_ODD_ARGS)
{
    auto loop = displayLevelInUse == 2 ? oddDisplayAvx512 : displayLevelInUse == 1 ? oddDisplayAvx2 : oddDisplayBase;
    loop(yu, yc, yd, own, cu0, cd0, cu1, cd1, yp, out, K);
}

} // namespace

int displayLevel()
{
    return displayLevelInUse;
}

void setDisplayLevel(int level)
{
    displayLevelInUse = std::min(std::max(level, 0), kDisplayLevelDetected);
}

#undef DISPLAY_EVEN_ARGS
#undef DISPLAY_ODD_ARGS

#undef P3
#undef R

// Sample k of the chroma row y of every plane, packed.
uint32_t GuidedRows::packed(int y, int k) const
{
    uint32_t v = m_C[0]->ptr<uint16_t>(y)[k];
    if (m_n == 2)
        v |= static_cast<uint32_t>(m_C[1]->ptr<uint16_t>(y)[k]) << 16;
    return v;
}

// Odd column 2k + 1 of odd row r at index k; with W even, column W - 1 at
// index W/2 - 1. Returns the buffer.
const uint32_t* GuidedRows::oddRow(int r)
{
    const int slot = (r >> 1) & 1;
    std::vector<uint32_t>& buf = m_odd[slot];
    if (m_oddIndex[slot] == r)
        return buf.data();
    buf.resize(static_cast<size_t>(m_W / 2));
    const uint16_t* yc = m_Y.ptr<uint16_t>(r);
    const uint16_t* yu = m_Y.ptr<uint16_t>(r - 1);
    const uint16_t* yd = m_Y.ptr<uint16_t>(r + 1);
    const int ru = (r - 1) / 2, rd = (r + 1) / 2;
    const int K = (m_W - 1) / 2;
    if (m_n == 2)
        oddPicks2(yu, yc, yd, m_C[0]->ptr<uint16_t>(ru), m_C[0]->ptr<uint16_t>(rd), m_C[1]->ptr<uint16_t>(ru),
                  m_C[1]->ptr<uint16_t>(rd), buf.data(), K);
    else
        oddPicks1(yu, yc, yd, m_C[0]->ptr<uint16_t>(ru), m_C[0]->ptr<uint16_t>(rd), buf.data(), K);
    if (m_W % 2 == 0) {
        const int last = m_W - 1, k = m_C[0]->cols - 1;
        const bool below = lumaDistance(yd[last - 1], yc[last]) < lumaDistance(yu[last - 1], yc[last]);
        buf[static_cast<size_t>(K)] = packed(below ? rd : ru, k);
    }
    m_oddIndex[slot] = r;
    return buf.data();
}

void GuidedRows::inner(int y, uint16_t* const* dst)
{
    if (y % 2 == 0)
        innerEven(y, dst);
    else
        innerOdd(y, dst);
    for (int p = 0; p < m_n; ++p) {
        dst[p][0] = dst[p][1];
        dst[p][m_W - 1] = dst[p][m_W - 2];
    }
}

// The odd-row picks below the even inner row y.
const uint32_t* GuidedRows::belowEven(int y)
{
    if (y + 1 < m_H - 1)
        return oddRow(y + 1);
    // Below lies the last row, which holds C (the same row as this one's) at
    // every column.
    m_last.resize(static_cast<size_t>(m_W / 2));
    for (int k = 0; k < m_W / 2; ++k)
        m_last[static_cast<size_t>(k)] = packed(y / 2, k);
    return m_last.data();
}

// Even rows hold C at even columns; each odd column picks among its upper,
// left, right and lower neighbours.
void GuidedRows::innerEven(int y, uint16_t* const* dst)
{
    const uint32_t* up = oddRow(y - 1);
    const uint32_t* down = belowEven(y);
    const int K = (m_W - 1) / 2;
    const uint16_t *yu = m_Y.ptr<uint16_t>(y - 1), *yc = m_Y.ptr<uint16_t>(y), *yd = m_Y.ptr<uint16_t>(y + 1);
    const uint16_t* c0 = m_C[0]->ptr<uint16_t>(y / 2);
    const uint16_t* c1 = m_C[m_n - 1]->ptr<uint16_t>(y / 2);
    if (m_n == 2)
        evenPairs2(yu, yc, yd, up, down, c0, dst[0], c1, dst[1], K);
    else
        evenPairs1(yu, yc, yd, up, down, c0, dst[0], K);
    for (int x = 2 * K; x < m_W; ++x) {
        dst[0][x] = c0[x / 2];
        dst[m_n - 1][x] = c1[x / 2];
    }
}

// Odd rows hold the diagonal picks at odd columns; each even column picks
// among its neighbours in the rows of C above and below and those picks.
void GuidedRows::innerOdd(int y, uint16_t* const* dst)
{
    const uint32_t* own = oddRow(y);
    // Column 0 (and W - 1 when W is odd) is left to the caller's edge copy.
    dst[0][1] = static_cast<uint16_t>(own[0]);
    dst[m_n - 1][1] = static_cast<uint16_t>(own[0] >> (m_n == 2 ? 16 : 0));
    const int K = (m_W - 2) / 2;
    const uint16_t *yu = m_Y.ptr<uint16_t>(y - 1), *yc = m_Y.ptr<uint16_t>(y), *yd = m_Y.ptr<uint16_t>(y + 1);
    const int ru = (y - 1) / 2, rd = (y + 1) / 2;
    if (m_n == 2)
        oddPairs2(yu, yc, yd, own, m_C[0]->ptr<uint16_t>(ru), m_C[0]->ptr<uint16_t>(rd), dst[0],
                  m_C[1]->ptr<uint16_t>(ru), m_C[1]->ptr<uint16_t>(rd), dst[1], K);
    else
        oddPairs1(yu, yc, yd, own, m_C[0]->ptr<uint16_t>(ru), m_C[0]->ptr<uint16_t>(rd), dst[0], K);
}

// --- Display rows ---------------------------------------------------------

void GuidedRows::displayRow(int y, uint8_t* bgra)
{
    const uint16_t* luma = m_Y.ptr<uint16_t>(y);
    if (m_H <= 2 || m_W == 1 || m_n != 2) {
        for (std::vector<uint16_t>& r : m_rows)
            r.resize(static_cast<size_t>(m_W));
        row(y, m_rows[0].data(), m_rows[1].data());
        displayconv::packRow(luma, m_rows[0].data(), m_rows[m_n - 1].data(), bgra, m_W);
        return;
    }
    const int yi = std::min(std::max(y, 1), m_H - 2);
    if (yi % 2 == 0)
        displayEven(yi, luma, bgra);
    else
        displayOdd(yi, luma, bgra);
}

// The pair loops leave out the columns whose chroma the edges copy or the
// row's end holds: those few pixels take the chroma at column
// clamp(x, 1, W - 2) of inner row y, one at a time.
namespace {

inline int edgeSource(int x, int W)
{
    return std::min(std::max(x, 1), std::max(1, W - 2));
}

inline uint32_t pixelOf(const uint16_t* luma, int x, uint32_t chroma)
{
    return displayconv::pixel(luma[x], int(lo(chroma)), int(hi(chroma)));
}

} // namespace

// Packed chroma at column x of the even inner row y, as innerEven gives it.
uint32_t GuidedRows::evenAt(int y, int x, const uint32_t* up, const uint32_t* down) const
{
    const int k = x / 2;
    if (x % 2 == 0 || k >= (m_W - 1) / 2)
        return packed(y / 2, k);
    const uint16_t *yu = m_Y.ptr<uint16_t>(y - 1), *yc = m_Y.ptr<uint16_t>(y), *yd = m_Y.ptr<uint16_t>(y + 1);
    Pick pk(yc[x], yu[x], up[k]);
    pk.offer(yc[x - 1], packed(y / 2, k));
    pk.offer(yc[x + 1], packed(y / 2, k + 1));
    pk.offer(yd[x], down[k]);
    return pk.v;
}

// Packed chroma at column x of the odd inner row y, as innerOdd gives it.
uint32_t GuidedRows::oddAt(int y, int x, const uint32_t* own) const
{
    const int k = x / 2;
    if (x % 2 == 1)
        return own[k];
    const uint16_t *yu = m_Y.ptr<uint16_t>(y - 1), *yc = m_Y.ptr<uint16_t>(y), *yd = m_Y.ptr<uint16_t>(y + 1);
    Pick pk(yc[x], yu[x], packed((y - 1) / 2, k));
    pk.offer(yc[x - 1], own[k - 1]);
    pk.offer(yc[x + 1], own[k]);
    pk.offer(yd[x], packed((y + 1) / 2, k));
    return pk.v;
}

void GuidedRows::displayEven(int y, const uint16_t* luma, uint8_t* bgra)
{
    Pixel* o = reinterpret_cast<Pixel*>(bgra);
    const uint32_t* up = oddRow(y - 1);
    const uint32_t* down = belowEven(y);
    const int K = (m_W - 1) / 2;
    const uint16_t *yu = m_Y.ptr<uint16_t>(y - 1), *yc = m_Y.ptr<uint16_t>(y), *yd = m_Y.ptr<uint16_t>(y + 1);
    evenDisplay(yu, yc, yd, up, down, m_C[0]->ptr<uint16_t>(y / 2), m_C[1]->ptr<uint16_t>(y / 2), luma, o, K);
    o[0] = pixelOf(luma, 0, evenAt(y, edgeSource(0, m_W), up, down));
    for (int x = 2 * K; x < m_W; ++x)
        o[x] = pixelOf(luma, x, evenAt(y, edgeSource(x, m_W), up, down));
}

void GuidedRows::displayOdd(int y, const uint16_t* luma, uint8_t* bgra)
{
    Pixel* o = reinterpret_cast<Pixel*>(bgra);
    const uint32_t* own = oddRow(y);
    const int K = (m_W - 3) / 2;
    const uint16_t *yu = m_Y.ptr<uint16_t>(y - 1), *yc = m_Y.ptr<uint16_t>(y), *yd = m_Y.ptr<uint16_t>(y + 1);
    const int ru = (y - 1) / 2, rd = (y + 1) / 2;
    oddDisplay(yu, yc, yd, own, m_C[0]->ptr<uint16_t>(ru), m_C[0]->ptr<uint16_t>(rd), m_C[1]->ptr<uint16_t>(ru),
               m_C[1]->ptr<uint16_t>(rd), luma, o, K);
    for (int x : {0, 1})
        o[x] = pixelOf(luma, x, oddAt(y, edgeSource(x, m_W), own));
    for (int x = std::max(2, 2 * K + 2); x < m_W; ++x)
        o[x] = pixelOf(luma, x, oddAt(y, edgeSource(x, m_W), own));
}

} // namespace chromaup
