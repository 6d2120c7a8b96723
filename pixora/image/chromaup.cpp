#include "pixora/image/chromaup.h"

#include "pixora/image/resampling.h"
#include "pixora/primitives/threads.h"
#include "pixora/smoothing/TGFilter.h"

#include <algorithm>
#include <cstdlib>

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

void checkSimple(const cv::Mat& Y, const cv::Mat& C)
{
    if (Y.type() != CV_16UC1 || C.type() != CV_16UC1 || Y.dims > 2 || C.dims > 2)
        throw kSimpleType;
    if (C.rows != (Y.rows + 1) / 2 || C.cols != (Y.cols + 1) / 2)
        throw kSimpleSize;
}

GuidedRows::GuidedRows(const cv::Mat& Y, const cv::Mat& C)
    : m_Y(Y), m_C(C), m_H(Y.rows), m_W(Y.cols), m_oddIndex{-1, -1}
{
    checkSimple(Y, C);
}

void GuidedRows::row(int y, uint16_t* dst)
{
    if (m_H <= 2 || m_W == 1) {
        // A two-row picture is its last row twice: C's only row, replicated.
        nearestRow(m_H == 2 ? 1 : y, dst);
        return;
    }
    // The first and last rows repeat their inner neighbours.
    inner(std::min(std::max(y, 1), m_H - 2), dst);
}

void GuidedRows::nearestRow(int y, uint16_t* dst) const
{
    const uint16_t* c = m_C.ptr<uint16_t>(std::min(y / 2, m_C.rows - 1));
    for (int x = 0; x < m_W; ++x)
        dst[x] = c[x / 2];
}

namespace {

// The row loops read luma samples two at a time as one 32-bit word (word(p, i)
// holds p[i] low and p[i + 1] high), so the picks run in 32-bit lanes without
// deinterleaving shuffles; every word read lies inside its row.
typedef uint32_t Word __attribute__((aligned(2), may_alias));

inline const Word* words(const uint16_t* p)
{
    return reinterpret_cast<const Word*>(p);
}
inline uint32_t lo(uint32_t w)
{
    return w & 0xFFFFu;
}
inline uint32_t hi(uint32_t w)
{
    return w >> 16;
}

// Candidate selection: the first candidate is taken, a later one only when
// strictly nearer in luma to the target t. Branch-free, so the loops
// vectorise: on photographs each comparison is a coin toss.
inline uint32_t distance32(uint32_t a, uint32_t b)
{
    return std::max(a, b) - std::min(a, b);
}

inline void offer32(uint32_t t, uint32_t yq, uint32_t v, uint32_t& dist, uint32_t& value)
{
    const uint32_t d = distance32(yq, t);
    const bool nearer = d < dist;
    dist = nearer ? d : dist;
    value = nearer ? v : value;
}

inline uint32_t pick4w(uint32_t t, uint32_t y0, uint32_t v0, uint32_t y1, uint32_t v1, uint32_t y2, uint32_t v2,
                       uint32_t y3, uint32_t v3)
{
    uint32_t dist = distance32(y0, t);
    uint32_t value = v0;
    offer32(t, y1, v1, dist, value);
    offer32(t, y2, v2, dist, value);
    offer32(t, y3, v3, dist, value);
    return value;
}

} // namespace

#define CHROMA_ROW __attribute__((target_clones("avx2", "default")))

// odd[k] for k < K: the diagonal pick at column 2k + 1 (luma rows yu, yc, yd
// and the chroma rows above and below).
CHROMA_ROW void oddPicks(const uint16_t* yu, const uint16_t* yc, const uint16_t* yd, const uint16_t* cu,
                         const uint16_t* cd, uint16_t* odd, int K)
{
    const Word *u = words(yu), *c = words(yc), *d = words(yd);
    for (int k = 0; k < K; ++k) {
        // Columns 2k and 2k + 1 from the word at 2k, column 2k + 2 from the one at 2k + 1.
        const uint32_t u0 = u[k], d0 = d[k];
        const uint32_t u2 = *reinterpret_cast<const Word*>(yu + 2 * k + 1);
        const uint32_t d2 = *reinterpret_cast<const Word*>(yd + 2 * k + 1);
        odd[k] = static_cast<uint16_t>(pick4w(hi(c[k]), lo(u0), cu[k], hi(u2), cu[k + 1], lo(d0), cd[k], hi(d2),
                                              cd[k + 1]));
    }
}

// Columns 2k and 2k + 1 for k < K of an even inner row: C itself, then the
// pick among the pixels above, left, right and below.
CHROMA_ROW void evenPairs(const uint16_t* yu, const uint16_t* yc, const uint16_t* yd, const uint16_t* c,
                          const uint16_t* up, const uint16_t* down, uint16_t* dst, int K)
{
    const Word *u = words(yu), *m = words(yc), *d = words(yd);
    Word* out = reinterpret_cast<Word*>(dst);
    for (int k = 0; k < K; ++k) {
        const uint32_t m0 = m[k];
        const uint32_t m2 = *reinterpret_cast<const Word*>(yc + 2 * k + 1);
        const uint32_t pick =
            pick4w(hi(m0), hi(u[k]), up[k], lo(m0), c[k], hi(m2), c[k + 1], hi(d[k]), down[k]);
        out[k] = static_cast<uint32_t>(c[k]) | pick << 16;
    }
}

// Columns 2k and 2k + 1 for 1 <= k <= K of an odd inner row: the pick among
// the pixels above, left, right and below, then the diagonal pick own[k].
CHROMA_ROW void oddPairs(const uint16_t* yu, const uint16_t* yc, const uint16_t* yd, const uint16_t* cu,
                         const uint16_t* cd, const uint16_t* own, uint16_t* dst, int K)
{
    const Word *u = words(yu), *m = words(yc), *d = words(yd);
    Word* out = reinterpret_cast<Word*>(dst);
    for (int k = 1; k <= K; ++k) {
        const uint32_t m0 = m[k];
        const uint32_t ml = *reinterpret_cast<const Word*>(yc + 2 * k - 1);
        const uint32_t pick =
            pick4w(lo(m0), lo(u[k]), cu[k], lo(ml), own[k - 1], hi(m0), own[k], lo(d[k]), cd[k]);
        out[k] = pick | static_cast<uint32_t>(own[k]) << 16;
    }
}

// Odd column 2k + 1 of odd row r at index k; with W even, column W - 1 at
// index W/2 - 1.
const uint16_t* GuidedRows::oddRow(int r)
{
    const int slot = (r >> 1) & 1;
    std::vector<uint16_t>& buf = m_odd[slot];
    if (m_oddIndex[slot] == r)
        return buf.data();
    buf.resize(static_cast<size_t>(m_W / 2));
    uint16_t* odd = buf.data();
    const uint16_t* yc = m_Y.ptr<uint16_t>(r);
    const uint16_t* yu = m_Y.ptr<uint16_t>(r - 1);
    const uint16_t* yd = m_Y.ptr<uint16_t>(r + 1);
    const uint16_t* cu = m_C.ptr<uint16_t>((r - 1) / 2);
    const uint16_t* cd = m_C.ptr<uint16_t>((r + 1) / 2);
    const int K = (m_W - 1) / 2;
    oddPicks(yu, yc, yd, cu, cd, odd, K);
    if (m_W % 2 == 0) {
        const int last = m_W - 1, k = m_C.cols - 1;
        odd[K] = lumaDistance(yd[last - 1], yc[last]) < lumaDistance(yu[last - 1], yc[last]) ? cd[k] : cu[k];
    }
    m_oddIndex[slot] = r;
    return odd;
}

void GuidedRows::inner(int y, uint16_t* dst)
{
    if (y % 2 == 0)
        innerEven(y, dst);
    else
        innerOdd(y, dst);
    dst[0] = dst[1];
    dst[m_W - 1] = dst[m_W - 2];
}

// Even rows hold C at even columns; each odd column picks among its upper,
// left, right and lower neighbours.
void GuidedRows::innerEven(int y, uint16_t* dst)
{
    const uint16_t* c = m_C.ptr<uint16_t>(y / 2);
    const uint16_t* up = oddRow(y - 1);
    // Below lies an odd inner row, or the last row, which holds C (the same
    // row as this one's) at every column.
    const uint16_t* down = y + 1 == m_H - 1 ? c : oddRow(y + 1);
    const int K = (m_W - 1) / 2;
    evenPairs(m_Y.ptr<uint16_t>(y - 1), m_Y.ptr<uint16_t>(y), m_Y.ptr<uint16_t>(y + 1), c, up, down, dst, K);
    for (int x = 2 * K; x < m_W; ++x)
        dst[x] = c[x / 2];
}

// Odd rows hold the diagonal picks at odd columns; each even column picks
// among its neighbours in the rows of C above and below and those picks.
void GuidedRows::innerOdd(int y, uint16_t* dst)
{
    const uint16_t* own = oddRow(y);
    // Column 0 (and W - 1 when W is odd) is left to the caller's edge copy.
    const int K = (m_W - 2) / 2;
    dst[1] = own[0];
    oddPairs(m_Y.ptr<uint16_t>(y - 1), m_Y.ptr<uint16_t>(y), m_Y.ptr<uint16_t>(y + 1),
             m_C.ptr<uint16_t>((y - 1) / 2), m_C.ptr<uint16_t>((y + 1) / 2), own, dst, K);
}

} // namespace chromaup
