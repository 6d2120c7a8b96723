/*
 * Converts rows of samples between RGB and luma with two colour differences, in 16-bit, 15-bit,
 * 8-bit and float forms, and wraps or checks the planes such rows come from. Going forward, luma
 * is finished first, because the differences are taken against the stored, rounded luma. Going
 * back, red and blue come from luma and their differences, and green is solved from luma and those
 * two colours. The rows keep no state, and the caller supplies every buffer.
 */
#include "pixora/image/colormodel.h"

namespace colormodel {

// Every row loop also exists as an AVX2 clone picked when the library loads;
// the arithmetic is integer or plain float (no contraction), so both give the
// same bits.
#define COLOUR_ROW __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

namespace {

// Inlined into each clone, so the AVX2 clone runs AVX2 code throughout.
template <int (*Luma)(int, int, int)>
__attribute__((always_inline)) inline void lumaRow(const uint16_t* r, const uint16_t* g, const uint16_t* b,
                                                   uint16_t* y, int n)
{
    for (int x = 0; x < n; ++x)
        y[x] = static_cast<uint16_t>(Luma(r[x], g[x], b[x]));
}

} // namespace

COLOUR_ROW void rowF16Luma(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* y, int n)
{
    lumaRow<lumaF16>(r, g, b, y, n);
}

COLOUR_ROW void rowF15Luma(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* y, int n)
{
    lumaRow<lumaF15>(r, g, b, y, n);
}

// Run this after the luma row has read c, since the colour is overwritten. Halving truncates
// toward zero: c = 100 and y = 103 give -3 / 2 = -1, stored as 32767.
COLOUR_ROW void rowF16Diff(uint16_t* c, const uint16_t* y, int n)
{
    for (int x = 0; x < n; ++x)
        c[x] = static_cast<uint16_t>(diffF16(c[x], y[x]));
}

COLOUR_ROW void rowF15Diff(uint16_t* c, const uint16_t* y, int n)
{
    // No lower clamp is needed: the smallest case, c = 0 with y = 65535, gives 0 - 32767 + 32768 =
    // 1.
    for (int x = 0; x < n; ++x)
        c[x] = static_cast<uint16_t>(diffF15(c[x], y[x]));
}

// The rows below are split into one loop per output: GCC vectorises each
// of them, not their fusion.

COLOUR_ROW void rowF16(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* y, uint16_t* dr, uint16_t* db,
            int n)
{
    lumaRow<lumaF16>(r, g, b, y, n);
    for (int x = 0; x < n; ++x)
        dr[x] = static_cast<uint16_t>(diffF16(r[x], y[x]));
    for (int x = 0; x < n; ++x)
        db[x] = static_cast<uint16_t>(diffF16(b[x], y[x]));
}

COLOUR_ROW void rowF32(const float* r, const float* g, const float* b, uint16_t* y, uint16_t* dr, uint16_t* db, int n)
{
    for (int x = 0; x < n; ++x)
        y[x] = static_cast<uint16_t>(lumaF32(r[x], g[x], b[x]));
    // Pure red 1.0 has luma 19595, so dr = (65535 - 19595) / 2 + 32768 = 55738.
    for (int x = 0; x < n; ++x)
        dr[x] = static_cast<uint16_t>(diffF32(r[x], y[x]));
    for (int x = 0; x < n; ++x)
        db[x] = static_cast<uint16_t>(diffF32(b[x], y[x]));
}

namespace {

// Red and blue may be the very planes of Dr and Db (written in place).
// Inlined into each clone, so the AVX2 clone runs AVX2 code throughout.
template <int (*Colour)(int, int), int (*Green)(int, int, int)>
__attribute__((always_inline)) inline void rowIntegerRGB(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint16_t* r, uint16_t* g,
                   uint16_t* b, int n)
{
    for (int x = 0; x < n; ++x)
        r[x] = static_cast<uint16_t>(Colour(y[x], dr[x]));
    // With in-place planes dr is already overwritten here, so only y and db are read. All three
    // loops read y, so neither r nor b may share its memory.
    for (int x = 0; x < n; ++x)
        b[x] = static_cast<uint16_t>(Colour(y[x], db[x]));
    for (int x = 0; x < n; ++x)
        g[x] = static_cast<uint16_t>(Green(y[x], r[x], b[x]));
}

} // namespace

COLOUR_ROW void rowI16(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint16_t* r, uint16_t* g, uint16_t* b,
            int n)
{
    // Truncated halves can cost one level: y = 19595 with db = 22971, made from blue 0, returns
    // blue 1.
    rowIntegerRGB<colourI16, greenI16>(y, dr, db, r, g, b, n);
}

COLOUR_ROW void rowI15(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint16_t* r, uint16_t* g, uint16_t* b,
            int n)
{
    rowIntegerRGB<colourI15, greenI15>(y, dr, db, r, g, b, n);
}

COLOUR_ROW void rowI8(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint8_t* r, uint8_t* g, uint8_t* b, int n)
{
    // Green needs the unclamped 16-bit-scale colours, which the byte outputs cannot hold, so they
    // are computed here and again below. For y = 60000 and dr = 40000 green uses red 74464, while
    // the stored red byte is 255.
    for (int x = 0; x < n; ++x)
        g[x] = greenI8(y[x], colourI8(y[x], dr[x]), colourI8(y[x], db[x]));
    for (int x = 0; x < n; ++x)
        r[x] = highByte(static_cast<int>(colourI8(y[x], dr[x])));
    for (int x = 0; x < n; ++x)
        b[x] = highByte(static_cast<int>(colourI8(y[x], db[x])));
}

COLOUR_ROW void rowI32(const uint16_t* y, const uint16_t* dr, const uint16_t* db, float* r, float* g, float* b, int n)
{
    for (int x = 0; x < n; ++x)
        r[x] = colourI32(y[x], dr[x]);
    for (int x = 0; x < n; ++x)
        b[x] = colourI32(y[x], db[x]);
    for (int x = 0; x < n; ++x)
        g[x] = greenI32(y[x], r[x], b[x]);
}

COLOUR_ROW void rowI32H(const uint16_t* y, const uint16_t* dr, const uint16_t* db, float* r, float* g, float* b, int n)
{
    // Colours drop luma's lowest bit but green keeps it: y = 101 with neutral differences gives
    // colours of 100, while green starts from 101.
    for (int x = 0; x < n; ++x)
        g[x] = greenI32H(y[x], colourI32H(y[x], dr[x]), colourI32H(y[x], db[x]));
    for (int x = 0; x < n; ++x)
        r[x] = float(colourI32H(y[x], dr[x])) / 65535.0f;
    for (int x = 0; x < n; ++x)
        b[x] = float(colourI32H(y[x], db[x])) / 65535.0f;
}

cv::Mat wrapPlane(void* data, int rows, int cols, int type, long long stride, const char* who)
{
    const long long rowBytes = static_cast<long long>(cols) * CV_ELEM_SIZE(type);
    // A single row has no next row to step to, so any stride passed for it is replaced, even a
    // negative one.
    if (stride == 0 || rows == 1)
        stride = rowBytes;
    // This also stops negative strides before the cast to size_t. The exception is the bare `who`
    // pointer, so handlers must catch const char*.
    if (data == nullptr || stride < rowBytes)
        throw who;
    // The returned Mat does not own the buffer, which must outlive it and every Mat sharing its
    // data.
    return cv::Mat(rows, cols, type, data, static_cast<size_t>(stride));
}

void checkPlanes(const cv::Mat* v, int count, int type, cv::Size size, const char* who)
{
    // A Mat can carry the right size and type without data, hence the separate empty test; planes
    // of zero area pass.
    for (int i = 0; i < count; ++i)
        if (v[i].dims != 2 || v[i].type() != type || v[i].size() != size || (v[i].empty() && size.area() > 0))
            throw who;
}

} // namespace colormodel
