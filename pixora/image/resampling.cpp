#include "pixora/image/resampling.h"

#include "pixora/image/Pixora.h"
#include "pixora/primitives/morphology.h"
#include "pixora/primitives/planes.h"
#include "pixora/primitives/resize.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Two neighbouring 16-bit samples read as one 32-bit word (first one low).
typedef uint32_t Word __attribute__((aligned(2), may_alias));

// Row loops also as AVX2 and AVX-512 clones picked when the library loads
// (integer arithmetic: the same bits on every clone).
#define PYRAMID_ROW __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

const int kModePyramid = 257;
const int kModeOwn = 258;
const int kPyramidStripRows = 192;

// One-thread cost of our own 16-bit loops in ns per byte read and written:
// small pictures wake as many threads as pay.
constexpr double kOwnUpCost = 0.05;
constexpr double kOwnDownCost = 0.03;
constexpr double kPyramidDownCost = 0.07;
constexpr double kPyramidUpCost = 0.1;

long long bytesOf(const cv::Mat& in, const cv::Mat& out)
{
    return static_cast<long long>(in.total() * in.elemSize() + out.total() * out.elemSize());
}

bool outputReady(const cv::Mat& in, const cv::Mat& out)
{
    return out.data != nullptr && out.total() != 0 && out.type() == in.type();
}

bool resizableType(const cv::Mat& m)
{
    return m.type() == CV_8UC1 || m.type() == CV_16UC1 || m.type() == CV_32FC1;
}

// A band wider than an int can say (a huge factor) simply means "no band".
int bandBeyond(int outSize, long long covered)
{
    return static_cast<int>(std::clamp<long long>(outSize - covered, 0, outSize));
}

// Border replication in place: columns first, then whole rows, so corners take
// the inner corner's value. A band whose source row or column lies outside the
// plane is skipped: a one-row or one-column picture keeps what was computed.
void replicateBands(cv::Mat& plane, int left, int top, int right, int bottom)
{
    const int w = plane.cols, h = plane.rows;
    const size_t esz = plane.elemSize();
    const bool doLeft = left > 0 && left < w;
    const bool doRight = right > 0 && right < w;
    if (doLeft || doRight) {
        prim::parallelRows(h, [&](int b, int e) {
            for (int y = b; y < e; ++y) {
                uchar* row = plane.ptr(y);
                if (doLeft)
                    prim::fillPixels(row, row + left * esz, left, esz);
                if (doRight)
                    prim::fillPixels(row + (w - right) * esz, row + (w - right - 1) * esz, right, esz);
            }
        }, 256);
    }
    const size_t rowBytes = esz * static_cast<size_t>(w);
    if (top > 0 && top < h)
        for (int y = 0; y < top; ++y)
            std::memcpy(plane.ptr(y), plane.ptr(top), rowBytes);
    if (bottom > 0 && bottom < h)
        for (int y = h - bottom; y < h; ++y)
            std::memcpy(plane.ptr(y), plane.ptr(h - bottom - 1), rowBytes);
}

// The exact-factor resize with the caller's own texts for its failures.
void resizeBy(const cv::Mat& in, cv::Mat& out, double f, int mode, const char* allocText, const char* typeText)
{
    if (!resizableType(in))
        throw typeText;
    try {
        prim::resizeExact(in, out, f, f, mode);
    } catch (const std::bad_alloc&) {
        throw allocText;
    }
}

// Sum of halves, each halved first: mid(3, 5) = 3.
inline uint16_t mid(uint16_t a, uint16_t b)
{
    return static_cast<uint16_t>((a >> 1) + (b >> 1));
}

// Writes one output row of the 2x enlargement from v, the row of samples that
// land on its odd columns: odd columns take v, even columns the mid of their
// neighbours, column 0 and the columns past 2W repeat their nearest.
void expandRow(const uint16_t* v, int w, uint16_t* out, int outCols)
{
    if (outCols <= 0)
        return;
    out[0] = v[0];
    // Pairs (2x + 1, 2x + 2) while both lie inside the row and the picture.
    const int pairs = std::min(w - 1, (outCols - 2) / 2);
    for (int x = 0; x < pairs; ++x) {
        out[2 * x + 1] = v[x];
        out[2 * x + 2] = mid(v[x], v[x + 1]);
    }
    for (int c = 2 * pairs + 1; c < outCols; ++c) {
        if (c >= 2 * w)
            out[c] = v[w - 1];
        else if (c & 1)
            out[c] = v[c >> 1];
        else
            out[c] = mid(v[(c >> 1) - 1], v[c >> 1]);
    }
}

// The whole 2x enlargement, replication included, clipped to out: output row r
// is expanded from input row (r - 1)/2 when odd, from the mid of input rows
// r/2 - 1 and r/2 when even; row 0 repeats row 1 and rows past 2H row 2H - 1.
void ownUpSize(const cv::Mat& in, cv::Mat& out)
{
    const int h = in.rows, w = in.cols;
    if (h == 0 || w == 0)
        return;
    prim::parallelStrips(out.rows, [&](int, int b, int e) {
        std::vector<uint16_t> v(static_cast<size_t>(w));
        for (int r = b; r < e; ++r) {
            const int src = std::clamp(r, 1, 2 * h - 1);
            const uint16_t* row;
            if (src & 1) {
                row = in.ptr<uint16_t>(src >> 1);
            } else {
                const uint16_t* a = in.ptr<uint16_t>((src >> 1) - 1);
                const uint16_t* c = in.ptr<uint16_t>(src >> 1);
                for (int x = 0; x < w; ++x)
                    v[static_cast<size_t>(x)] = mid(a[x], c[x]);
                row = v.data();
            }
            expandRow(row, w, out.ptr<uint16_t>(r), out.cols);
        }
    }, prim::rowsPerStrip(out.rows, bytesOf(in, out), kOwnUpCost, 64));
}

// Horizontal 1-2-1 taps of output column k, each rounded down on its own, and
// the pair of the last two samples of a row. The taps of column k are read as
// the words at 2k and 2k + 1 (samples 2k, 2k + 1 and 2k + 1, 2k + 2), so the
// loops run in 32-bit lanes without deinterleaving.
inline int tapsH(const uint16_t* r, int k)
{
    const uint32_t a = *reinterpret_cast<const Word*>(r + 2 * k);
    const uint32_t b = *reinterpret_cast<const Word*>(r + 2 * k + 1);
    return static_cast<int>(((a & 0xFFFFu) >> 2) + ((a >> 16) >> 1) + ((b >> 16) >> 2));
}
inline int tapsLast(const uint16_t* r, int w)
{
    return (r[w - 2] >> 1) + (r[w - 1] >> 1);
}

// Output columns k < K of an inner row from input rows r0, r1, r2 weighed 1-2-1.
PYRAMID_ROW void ownDownRow(const uint16_t* r0, const uint16_t* r1, const uint16_t* r2, uint16_t* o, int K)
{
    for (int k = 0; k < K; ++k)
        o[k] = static_cast<uint16_t>((tapsH(r0, k) >> 2) + (tapsH(r1, k) >> 1) + (tapsH(r2, k) >> 2));
}

// The same for the last row of an even height: the last two input rows alike.
PYRAMID_ROW void ownDownLastRow(const uint16_t* r0, const uint16_t* r1, uint16_t* o, int K)
{
    for (int k = 0; k < K; ++k)
        o[k] = static_cast<uint16_t>((tapsH(r0, k) >> 1) + (tapsH(r1, k) >> 1));
}

// The 2x reduction into the top-left floor(H/2) x floor(W/2) of out (clipped).
void ownDownSize(const cv::Mat& in, cv::Mat& out)
{
    const int h = in.rows, w = in.cols;
    const int innerRows = (h - 1) / 2, innerCols = std::max(0, (w - 1) / 2);
    const int rows = std::min(h / 2, out.rows), cols = std::min(w / 2, out.cols);
    const bool lastCol = w >= 2 && w % 2 == 0 && w / 2 <= out.cols;
    prim::parallelChunks(rows, bytesOf(in, out), kOwnDownCost, [&](int b, int e) {
        for (int i = b; i < e; ++i) {
            uint16_t* o = out.ptr<uint16_t>(i);
            const int kEnd = std::min(innerCols, cols);
            if (i < innerRows) {
                const uint16_t* r0 = in.ptr<uint16_t>(2 * i);
                const uint16_t* r1 = in.ptr<uint16_t>(2 * i + 1);
                const uint16_t* r2 = in.ptr<uint16_t>(2 * i + 2);
                ownDownRow(r0, r1, r2, o, kEnd);
                if (lastCol)
                    o[w / 2 - 1] = static_cast<uint16_t>((tapsLast(r0, w) >> 2) + (tapsLast(r1, w) >> 1)
                                                         + (tapsLast(r2, w) >> 2));
            } else {
                // Even height: the last row weighs the last two input rows alike.
                const uint16_t* r0 = in.ptr<uint16_t>(h - 2);
                const uint16_t* r1 = in.ptr<uint16_t>(h - 1);
                ownDownLastRow(r0, r1, o, kEnd);
                if (lastCol)
                    o[w / 2 - 1] = static_cast<uint16_t>((tapsLast(r0, w) >> 1) + (tapsLast(r1, w) >> 1));
            }
        }
    });
}

struct PyramidTag;

bool pyramidSizesValid(const cv::Mat& in, const cv::Mat& out, bool up)
{
    if (up)
        return std::abs(out.cols - 2 * in.cols) <= (out.cols & 1) && std::abs(out.rows - 2 * in.rows) <= (out.rows & 1);
    return std::abs(out.cols * 2 - in.cols) <= 2 && std::abs(out.rows * 2 - in.rows) <= 2;
}

// One pyramid step of OpenCV on the input rows [i0, i1) into `rows` scratch rows.
void pyramidRows(const cv::Mat& in, int i0, int i1, cv::Mat& rows, bool up)
{
    const cv::Mat part = in.rowRange(i0, i1);
    if (up)
        cv::pyrUp(part, rows, rows.size());
    else
        cv::pyrDown(part, rows, rows.size());
}

// cv::pyrUp / cv::pyrDown cut into row strips (OpenCV's own pool is off). Each
// strip runs the step on the input rows it needs plus a margin of two, into its
// own scratch rows, and keeps the rows clear of the margin: they are the rows
// a whole-plane call gives, since only true plane edges are reflected there.
void pyramidStep(const cv::Mat& in, cv::Mat& out, bool up)
{
    // Each strip recomputes a margin and wakes a thread: small planes take few.
    const int strips = prim::rowStrips(out.rows, kPyramidStripRows);
    const bool plain = in.type() == CV_8UC1 || in.type() == CV_16UC1 || in.type() == CV_32FC1;
    if (strips <= 1 || !plain || !pyramidSizesValid(in, out, up)) {
        if (up)
            cv::pyrUp(in, out, out.size());
        else
            cv::pyrDown(in, out, out.size());
        return;
    }
    const int h = in.rows;
    const int maxRows = (out.rows + strips - 1) / strips + 16;
    const size_t stripBytes = static_cast<size_t>(maxRows) * out.cols * out.elemSize();
    uchar* scratch = prim::threadScratch<uchar, PyramidTag>(stripBytes * strips);
    prim::parallelStrips(out.rows, [&](int s, int b, int e) {
        // Input rows [i0, i1); output row y of the strip's call is global row first + y.
        const int i0 = up ? std::max(0, b / 2 - 2) : std::max(0, 2 * (b - 2));
        const int i1 = up ? std::min(h, (e + 1) / 2 + 2) : std::min(h, 2 * (e + 2));
        const int first = up ? 2 * i0 : i0 / 2;
        const int rows = i1 == h ? out.rows - first : (up ? 2 * (i1 - i0) : (i1 - i0) / 2);
        cv::Mat part(rows, out.cols, out.type(), scratch + stripBytes * s);
        pyramidRows(in, i0, i1, part, up);
        part.rowRange(b - first, e - first).copyTo(out.rowRange(b, e));
    }, kPyramidStripRows);
}

// --- Pyramid reduction of 16-bit planes ---------------------------------------
//
// cv::pyrDown with the default border, in our own loops: output (y, x) is
// (sum of w_i w_j s(2y - 2 + i, 2x - 2 + j) + 128) >> 8 with w = 1 4 6 4 1 and
// source indices reflected about the edges (reflect-101). The sums are exact
// integers, so the order of the passes does not change a bit.

int reflect101(int p, int len)
{
    if (len == 1)
        return 0;
    while (p < 0 || p >= len)
        p = p < 0 ? -p : 2 * len - 2 - p;
    return p;
}


// Vertical 1-4-6-4-1 sums of five rows over the column pairs k < pairs, even
// columns into ev, odd ones into od (each pair read as one 32-bit word).
PYRAMID_ROW void pyramidColumns(const uint16_t* __restrict r0, const uint16_t* __restrict r1,
                                const uint16_t* __restrict r2, const uint16_t* __restrict r3,
                                const uint16_t* __restrict r4, uint32_t* __restrict ev, uint32_t* __restrict od,
                                int pairs)
{
    const Word *w0 = reinterpret_cast<const Word*>(r0), *w1 = reinterpret_cast<const Word*>(r1),
               *w2 = reinterpret_cast<const Word*>(r2), *w3 = reinterpret_cast<const Word*>(r3),
               *w4 = reinterpret_cast<const Word*>(r4);
    for (int k = 0; k < pairs; ++k) {
        const uint32_t a = w0[k], b = w1[k], c = w2[k], d = w3[k], e = w4[k];
        ev[k] = (a & 0xFFFFu) + (e & 0xFFFFu) + 4 * ((b & 0xFFFFu) + (d & 0xFFFFu)) + 6 * (c & 0xFFFFu);
        od[k] = (a >> 16) + (e >> 16) + 4 * ((b >> 16) + (d >> 16)) + 6 * (c >> 16);
    }
}

// Horizontal 1-4-6-4-1 sums around even column 2x for x0 <= x < x1, rounded.
PYRAMID_ROW void pyramidRow(const uint32_t* __restrict ev, const uint32_t* __restrict od, uint16_t* __restrict out,
                            int x0, int x1)
{
    for (int x = x0; x < x1; ++x)
        out[x] = static_cast<uint16_t>((ev[x - 1] + ev[x + 1] + 4 * (od[x - 1] + od[x]) + 6 * ev[x] + 128) >> 8);
}

struct PyramidRowsTag;

void ownPyramidDown(const cv::Mat& input, cv::Mat& out)
{
    const cv::Mat in = prim::sharesMemory(input, out) ? input.clone() : input;
    const int H = in.rows, W = in.cols;
    const int pairs = W / 2;
    // Outputs whose five taps lie inside the row: 1 <= x and 2x + 2 <= W - 1.
    const int x0 = std::min(1, out.cols), x1 = std::max(x0, std::min(out.cols, (W - 1) / 2));
    const size_t half = static_cast<size_t>(pairs) + 1;
    prim::parallelChunks(out.rows, bytesOf(in, out), kPyramidDownCost, [&](int b, int e) {
        uint32_t* ev = prim::threadScratch<uint32_t, PyramidRowsTag>(2 * half);
        uint32_t* od = ev + half;
        // The vertical sum at any column c.
        auto column = [&](int c) { return (c & 1) ? od[c >> 1] : ev[c >> 1]; };
        for (int y = b; y < e; ++y) {
            const uint16_t* r[5];
            for (int i = 0; i < 5; ++i)
                r[i] = in.ptr<uint16_t>(reflect101(2 * y - 2 + i, H));
            pyramidColumns(r[0], r[1], r[2], r[3], r[4], ev, od, pairs);
            if (W & 1) {
                const int c = W - 1;
                ev[pairs] = r[0][c] + r[4][c] + 4u * (r[1][c] + r[3][c]) + 6u * r[2][c];
            }
            uint16_t* o = out.ptr<uint16_t>(y);
            pyramidRow(ev, od, o, x0, x1);
            for (int x = 0; x < out.cols; x = x + 1 == x0 ? x1 : x + 1) {
                const int c = 2 * x;
                const uint32_t sum = column(reflect101(c - 2, W)) + column(reflect101(c + 2, W))
                                     + 4 * (column(reflect101(c - 1, W)) + column(reflect101(c + 1, W)))
                                     + 6 * column(reflect101(c, W));
                o[x] = static_cast<uint16_t>((sum + 128) >> 8);
            }
        }
    });
}

// --- Pyramid enlargement of 16-bit planes --------------------------------------
//
// cv::pyrUp with the default border, in our own loops: each axis spreads
// sample i over outputs 2i - 1 .. 2i + 1 with the taps 1 6 1 (even outputs)
// and 4 4 (odd outputs), the sum of both axes is rounded as (sum + 32) >> 6.
// The source is reflected about its first sample and repeated past its last;
// an output one past twice the source repeats the one before it. The sums
// are exact integers, so doing the columns first changes no bit.

// Vertical sums for an even output row (rows a, b, c weighed 1 6 1) or an odd
// one (rows b and c weighed 4 4).
PYRAMID_ROW void pyramidUpColumnsEven(const uint16_t* __restrict a, const uint16_t* __restrict b,
                                      const uint16_t* __restrict c, uint32_t* __restrict v, int w)
{
    for (int x = 0; x < w; ++x)
        v[x] = a[x] + 6u * b[x] + c[x];
}

PYRAMID_ROW void pyramidUpColumnsOdd(const uint16_t* __restrict b, const uint16_t* __restrict c,
                                     uint32_t* __restrict v, int w)
{
    for (int x = 0; x < w; ++x)
        v[x] = 4u * (b[x] + c[x]);
}

// Output columns 2x and 2x + 1 for x0 <= x < x1, both neighbours inside the
// row, written as one word.
PYRAMID_ROW void pyramidUpRow(const uint32_t* __restrict v, uint16_t* __restrict out, int x0, int x1)
{
    Word* o = reinterpret_cast<Word*>(out);
    for (int x = x0; x < x1; ++x) {
        const uint32_t even = (v[x - 1] + 6 * v[x] + v[x + 1] + 32) >> 6;
        const uint32_t odd = (4 * (v[x] + v[x + 1]) + 32) >> 6;
        o[x] = even | (odd << 16);
    }
}

struct PyramidUpTag;

void ownPyramidUp(const cv::Mat& input, cv::Mat& out)
{
    const cv::Mat in = prim::sharesMemory(input, out) ? input.clone() : input;
    const int h = in.rows, w = in.cols;
    const int rows = std::min(out.rows, 2 * h), cols = std::min(out.cols, 2 * w);
    // Pairs whose taps lie inside the row and whose two outputs exist.
    const int x1 = std::max(1, std::min(w - 1, cols / 2));
    prim::parallelChunks(rows, bytesOf(in, out), kPyramidUpCost, [&](int b, int e) {
        uint32_t* v = prim::threadScratch<uint32_t, PyramidUpTag>(static_cast<size_t>(w));
        // Source column or row i reflected about 0 and repeated past n - 1.
        auto at = [](int i, int n) { return i < 0 ? std::min(-i, n - 1) : std::min(i, n - 1); };
        for (int r = b; r < e; ++r) {
            const int y = r >> 1;
            if (r & 1)
                pyramidUpColumnsOdd(in.ptr<uint16_t>(y), in.ptr<uint16_t>(at(y + 1, h)), v, w);
            else
                pyramidUpColumnsEven(in.ptr<uint16_t>(at(y - 1, h)), in.ptr<uint16_t>(y),
                                     in.ptr<uint16_t>(at(y + 1, h)), v, w);
            uint16_t* o = out.ptr<uint16_t>(r);
            pyramidUpRow(v, o, 1, x1);
            // The first and last pairs, and an odd last column.
            for (int c = 0; c < cols; c = c + 1 == 2 ? std::max(2, 2 * x1) : c + 1) {
                const int x = c >> 1;
                const uint32_t sum = (c & 1) ? 4 * (v[x] + v[at(x + 1, w)])
                                             : v[at(x - 1, w)] + 6 * v[x] + v[at(x + 1, w)];
                o[c] = static_cast<uint16_t>((sum + 32) >> 6);
            }
            if (out.cols > cols)
                o[cols] = o[cols - 1];
        }
    });
    if (out.rows > rows)
        std::memcpy(out.ptr(rows), out.ptr(rows - 1), static_cast<size_t>(out.cols) * sizeof(uint16_t));
    if (out.rows < 2 * h) {
        // OpenCV writes the last row of an output 2h - 1 high with both of
        // its row formulas, each over its own part of the row (the split is
        // its own loops'); its call over the last two source rows gives
        // that same row.
        const int first = std::max(0, h - 2);
        cv::Mat tail;
        cv::pyrUp(in.rowRange(first, h), tail, cv::Size(out.cols, 2 * (h - first) - 1));
        tail.row(tail.rows - 1).copyTo(out.row(out.rows - 1));
    }
}

bool ownFilterTypes(const cv::Mat& in, const cv::Mat& out)
{
    return in.type() == CV_16UC1 && out.type() == CV_16UC1;
}

} // namespace

void upSize2X(const cv::Mat& in, cv::Mat& out, int mode)
{
    if (!outputReady(in, out)) {
        // Callers may keep the pointer after the throw; one text per thread.
        thread_local std::string text;
        text = Pixora::traceMsg("upSize2X", 106, "out2X is not allocated");
        throw text.c_str();
    }
    // An odd full size is one short of twice its half; anything smaller
    // would leave the result cut off.
    if (out.cols < 2 * in.cols - 1 || out.rows < 2 * in.rows - 1)
        throw "ERROR - up2X - out2X is too small";
    if (mode == kModePyramid) {
        if (in.type() == CV_16UC1 && !in.empty() && pyramidSizesValid(in, out, true))
            ownPyramidUp(in, out);
        else
            pyramidStep(in, out, true);
    } else if (mode == kModeOwn) {
        if (!ownFilterTypes(in, out))
            throw "ERROR - up2X - type";
        ownUpSize(in, out);
    } else {
        resizeBy(in, out, 2.0, mode, "ERROR - up2X - ippsMalloc_8u(pBufferSize)", "ERROR - up2X - type");
    }
    replicateBands(out, 0, 0, bandBeyond(out.cols, 2LL * in.cols), bandBeyond(out.rows, 2LL * in.rows));
}

void downSize2X(const cv::Mat& in, cv::Mat& out, int mode)
{
    if (!outputReady(in, out))
        throw "ERROR - downSize2X - outHalf must be allocated!";
    if (out.cols < in.cols / 2 || out.rows < in.rows / 2)
        throw "ERROR - down2X - outHalf is too small";
    if (mode == kModePyramid) {
        if (in.type() == CV_16UC1 && !in.empty() && pyramidSizesValid(in, out, false))
            ownPyramidDown(in, out);
        else
            pyramidStep(in, out, false);
    } else if (mode == kModeOwn) {
        if (!ownFilterTypes(in, out))
            throw "ERROR - down2X - type";
        ownDownSize(in, out);
    } else {
        resizeBy(in, out, 0.5, mode, "ERROR - down2X - ippsMalloc_8u(pBufferSize)", "ERROR - down2X - type");
    }
    replicateBands(out, 0, 0, bandBeyond(out.cols, in.cols / 2), bandBeyond(out.rows, in.rows / 2));
}

void upSizeNX(const cv::Mat& in, cv::Mat& out, int factor, int mode)
{
    if (!outputReady(in, out))
        throw "ERROR - upSizeNX - outNX is not allocated";
    if (factor < 1)
        throw "ERROR - upSizeNX - factor must be at least 1";
    resizeBy(in, out, static_cast<double>(factor), mode, "ERROR - upNX - ippsMalloc_8u(pBufferSize)",
             "ERROR - upNX - type");
    replicateBands(out, 0, 0, bandBeyond(out.cols, static_cast<long long>(factor) * in.cols),
                   bandBeyond(out.rows, static_cast<long long>(factor) * in.rows));
}

void downSizeNX(const cv::Mat& in, cv::Mat& out, int factor, int mode)
{
    if (out.data == nullptr || out.total() == 0)
        throw "downSizeNX - out is not allocated";
    if (out.type() != in.type())
        throw "downSizeNX - out type does not match input type";
    if (factor < 1)
        throw "ERROR - downSizeNX - factor must be at least 1";
    resizeBy(in, out, 1.0 / factor, mode, "ERROR - downSizeNX - ippsMalloc_8u(pBufferSize)",
             "ERROR - downSizeNX - type");
    replicateBands(out, 0, 0, bandBeyond(out.cols, in.cols / factor), bandBeyond(out.rows, in.rows / factor));
}

void simpleUpSize2X(const cv::Mat& in, cv::Mat& out, cv::Size)
{
    if (!ownFilterTypes(in, out))
        throw "ERROR - simpleUpSize2X - type";
    ownUpSize(in, out);
}

void simpleDownSize2X(const cv::Mat& in, cv::Mat& out)
{
    if (!ownFilterTypes(in, out))
        throw "ERROR - simpleDownSize2X - type";
    ownDownSize(in, out);
}

void extendBorder(cv::Mat& plane, int left, int top, int right, int bottom)
{
    // The bands must leave an inner column and row to copy from.
    const int l = std::max(left, 0), r = std::max(right, 0);
    const int t = std::max(top, 0), b = std::max(bottom, 0);
    if ((l + r > 0 && l + r >= plane.cols) || (t + b > 0 && t + b >= plane.rows))
        throw "ERROR - extendBorder - border bands as large as the image";
    replicateBands(plane, left, top, right, bottom);
}

void extremeSharpen(const cv::Mat& in, cv::Mat& out)
{
    if (in.type() != CV_16UC1)
        throw "ERROR - extremeSharpen - in.type()!=CV_16UC1";
    const cv::Mat src = prim::sharesMemory(in, out) ? in.clone() : in;
    src.copyTo(out);
    if (src.rows < 3 || src.cols < 3)
        return;
    const cv::Rect inner(1, 1, src.cols - 2, src.rows - 2);
    cv::Mat lo = out(inner);
    prim::erode3x3(lo);
    cv::Mat work = src.clone();
    cv::Mat hi = work(inner);
    prim::dilate3x3(hi);
#pragma omp parallel for schedule(static)
    for (int y = 1; y < src.rows - 1; ++y) {
        const uint16_t* v = src.ptr<uint16_t>(y);
        const uint16_t* h = work.ptr<uint16_t>(y);
        uint16_t* o = out.ptr<uint16_t>(y);
        for (int x = 1; x < src.cols - 1; ++x)
            o[x] = (h[x] - v[x] < v[x] - o[x]) ? h[x] : o[x];
    }
}

void YCMtoRGB(cv::Mat&, cv::Mat&, cv::Mat&)
{
}

void RGBtoYCM(cv::Mat&, cv::Mat&, cv::Mat&)
{
}
