#include "pixora/image/chromaup.h"

#include "pixora/image/resampling.h"
#include "pixora/primitives/threads.h"
#include "pixora/smoothing/TGFilter.h"

#include <cstdlib>

namespace {

const char* const kSimpleType = "ERROR - upSize2XGuidedByYSimple - Y and C must be 16-bit one-channel planes";
const char* const kSimpleSize = "ERROR - upSize2XGuidedByYSimple - C must be ceil(H/2) x ceil(W/2) of Y";
const char* const kGuidedType = "ERROR - upSize2XGuidedByY - Y and C must be 8-bit, 16-bit or float planes";
const char* const kGuidedOut = "ERROR - upSize2XGuidedByY - out must be allocated at Y's size";

// Candidate selection: the first candidate is taken, a later one only when
// strictly nearer in luma to the target t. Branch-free and in 16-bit lanes,
// a form GCC vectorises eight samples at a time: on photographs each
// comparison is a coin toss.
inline uint16_t lumaDistance(uint16_t a, uint16_t b)
{
    return a > b ? uint16_t(a - b) : uint16_t(b - a);
}

inline void offer(uint16_t t, uint16_t yq, uint16_t v, uint16_t& dist, uint16_t& value)
{
    const uint16_t d = lumaDistance(yq, t);
    const bool nearer = d < dist;
    dist = nearer ? d : dist;
    value = nearer ? v : value;
}

inline uint16_t pick4(uint16_t t, uint16_t y0, uint16_t v0, uint16_t y1, uint16_t v1, uint16_t y2, uint16_t v2,
                      uint16_t y3, uint16_t v3)
{
    uint16_t dist = lumaDistance(y0, t);
    uint16_t value = v0;
    offer(t, y1, v1, dist, value);
    offer(t, y2, v2, dist, value);
    offer(t, y3, v3, dist, value);
    return value;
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
    for (int k = 0; k < K; ++k)
        odd[k] = pick4(yc[2 * k + 1], yu[2 * k], cu[k], yu[2 * k + 2], cu[k + 1], yd[2 * k], cd[k], yd[2 * k + 2],
                       cd[k + 1]);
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
    const uint16_t* yu = m_Y.ptr<uint16_t>(y - 1);
    const uint16_t* yc = m_Y.ptr<uint16_t>(y);
    const uint16_t* yd = m_Y.ptr<uint16_t>(y + 1);
    const uint16_t* up = oddRow(y - 1);
    // Below lies an odd inner row, or the last row, which holds C (the same
    // row as this one's) at every column.
    const uint16_t* down = y + 1 == m_H - 1 ? c : oddRow(y + 1);
    const int K = (m_W - 1) / 2;
    for (int k = 0; k < K; ++k) {
        dst[2 * k] = c[k];
        dst[2 * k + 1] = pick4(yc[2 * k + 1], yu[2 * k + 1], up[k], yc[2 * k], c[k], yc[2 * k + 2], c[k + 1],
                               yd[2 * k + 1], down[k]);
    }
    for (int x = 2 * K; x < m_W; ++x)
        dst[x] = c[x / 2];
}

// Odd rows hold the diagonal picks at odd columns; each even column picks
// among its neighbours in the rows of C above and below and those picks.
void GuidedRows::innerOdd(int y, uint16_t* dst)
{
    const uint16_t* own = oddRow(y);
    const uint16_t* cu = m_C.ptr<uint16_t>((y - 1) / 2);
    const uint16_t* cd = m_C.ptr<uint16_t>((y + 1) / 2);
    const uint16_t* yu = m_Y.ptr<uint16_t>(y - 1);
    const uint16_t* yc = m_Y.ptr<uint16_t>(y);
    const uint16_t* yd = m_Y.ptr<uint16_t>(y + 1);
    // Column 0 (and W - 1 when W is odd) is left to the caller's edge copy.
    const int K = (m_W - 2) / 2;
    for (int k = 1; k <= K; ++k) {
        dst[2 * k - 1] = own[k - 1];
        dst[2 * k] = pick4(yc[2 * k], yu[2 * k], cu[k], yc[2 * k - 1], own[k - 1], yc[2 * k + 1], own[k], yd[2 * k],
                           cd[k]);
    }
    for (int k = std::max(K, 0); k < m_W / 2; ++k)
        dst[2 * k + 1] = own[k];
}

} // namespace chromaup
