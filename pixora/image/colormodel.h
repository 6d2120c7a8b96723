#pragma once
// The YDrDb colour model, sample by sample and row by row.
//
// Y = 0.299 R + 0.587 G + 0.114 B, Dr = (R - Y) / 2 + 32768, Db = (B - Y) / 2 +
// 32768. Results are pinned to the bit: each rule keeps its own order of
// single-precision operations, its own rounding (ties to even) and its own
// clamping, and only the multiplication by the green factor is done in double
// precision. The rows are written so that the compiler can vectorise them.
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cstdint>

#include <opencv2/core.hpp>

namespace colormodel {

// Single-precision luma weights; their single-precision sum is exactly 1.
constexpr float kWr = 0.299f;
constexpr float kWg = 0.587f;
constexpr float kWb = 0.114f;
// Slightly above 1 / 0.587: greys above 37685 come back one higher.
constexpr double kGreen = 1.7036;
// The same factor where the display packing works in single precision.
constexpr float kGreenF = 1.7036f;
constexpr int kNeutral = 32768;

// Nearest integer, ties to even, for |v| < 2^22 (float) and |v| < 2^51
// (double): adding 1.5 * 2^k leaves no fraction bits to keep.
inline float nearest(float v)
{
    return (v + 12582912.0f) - 12582912.0f;
}
inline double nearest(double v)
{
    return (v + 6755399441055744.0) - 6755399441055744.0;
}

inline int sat16(int v)
{
    return std::min(std::max(v, 0), 65535);
}

// Clamped to 0..65535 first (NaN to 0), then rounded to nearest.
inline int sat16Nearest(float v)
{
    v = v > 0.f ? v : 0.f;
    v = v < 65535.f ? v : 65535.f;
    return static_cast<int>(nearest(v));
}

// Luma sums in the rules' order.
inline float lumaSum(float r, float g, float b)
{
    return (kWr * r + kWg * g) + kWb * b;
}
inline float greenDiff(float y, float r, float b)
{
    return (y - kWr * r) - kWb * b;
}
// The green difference times the double factor, rounded to nearest.
inline int greenNearest(float diff)
{
    return static_cast<int>(nearest(static_cast<double>(diff) * kGreen));
}

// --- Per-sample rules -------------------------------------------------------

// F16: 16-bit RGB to Y (the colour differences come from lumaDiff16).
inline int lumaF16(int r, int g, int b)
{
    return sat16(static_cast<int>(nearest(lumaSum(float(r), float(g), float(b)))));
}
// F16 colour difference: the halved difference truncated toward zero.
inline int diffF16(int c, int y)
{
    return sat16((c - y) / 2 + kNeutral);
}

// F15: 15-bit RGB to a 16-bit Y; the difference takes the 15-bit colour
// against the halved luma.
inline int lumaF15(int r, int g, int b)
{
    return sat16(static_cast<int>(nearest(lumaSum(float(r), float(g), float(b)) * 2.0f)));
}
inline int diffF15(int c, int y)
{
    return std::min(65535, c - (y >> 1) + kNeutral);
}

// F32: float RGB (full scale 1.0) to 16-bit Y, Dr, Db.
inline int lumaF32(float r, float g, float b)
{
    return sat16Nearest(lumaSum(r, g, b) * 65535.0f);
}
inline int diffF32(float c, int y)
{
    return sat16Nearest((c * 65535.0f - float(y)) * 0.5f + 32768.0f);
}

// I16: colour from Y and a difference, clamped; green from the clamped pair.
inline int colourI16(int y, int d)
{
    return sat16(y + 2 * d - 65536);
}
inline int greenI16(int y, int r, int b)
{
    return sat16(greenNearest(greenDiff(float(y), float(r), float(b))));
}

// I15: 15-bit colour from the halved luma; only negatives are clamped.
inline int colourI15(int y, int d)
{
    const int s = (y >> 1) + d;
    return s <= kNeutral ? 0 : s - kNeutral;
}
inline int greenI15(int y, int r, int b)
{
    return greenI16(y >> 1, r, b);
}

// I8: the unclamped colour (exact in single precision) and its high byte.
inline float colourI8(int y, int d)
{
    return (float(d) - 32768.0f) * 2.0f + float(y);
}
inline uint8_t highByte(int v16)
{
    return static_cast<uint8_t>(sat16(v16) >> 8);
}
inline uint8_t greenI8(int y, float r, float b)
{
    return highByte(greenNearest(greenDiff(float(y), r, b)));
}

// I32: float colour of the full luma; nothing clamped.
inline float colourI32(int y, int d)
{
    return float(y + 2 * d - 65536) / 65535.0f;
}
inline float greenI32(int y, float r, float b)
{
    return static_cast<float>(static_cast<double>(greenDiff(float(y) / 65535.0f, r, b)) * kGreen);
}

// I32H: the luma's lowest bit dropped; r and b stay on the 16-bit scale
// until the end.
inline int colourI32H(int y, int d)
{
    return 2 * ((y >> 1) + d - kNeutral);
}
inline float greenI32H(int y, int r, int b)
{
    return static_cast<float>(static_cast<double>(greenDiff(float(y), float(r), float(b))) * kGreen / 65535.0);
}

// --- Rows -------------------------------------------------------------------

void rowF16Luma(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* y, int n);
void rowF15Luma(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* y, int n);
// In place: c holds the colour on entry and its difference on return.
void rowF16Diff(uint16_t* c, const uint16_t* y, int n);
void rowF15Diff(uint16_t* c, const uint16_t* y, int n);

void rowF16(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* y, uint16_t* dr, uint16_t* db,
            int n);
void rowF32(const float* r, const float* g, const float* b, uint16_t* y, uint16_t* dr, uint16_t* db, int n);
void rowI16(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint16_t* r, uint16_t* g, uint16_t* b,
            int n);
void rowI15(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint16_t* r, uint16_t* g, uint16_t* b,
            int n);
void rowI8(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint8_t* r, uint8_t* g, uint8_t* b, int n);
void rowI32(const uint16_t* y, const uint16_t* dr, const uint16_t* db, float* r, float* g, float* b, int n);
void rowI32H(const uint16_t* y, const uint16_t* dr, const uint16_t* db, float* r, float* g, float* b, int n);

// --- Planes -----------------------------------------------------------------

// A caller's planar buffer as a plane of rows x cols samples of `type`,
// without copying; stride in bytes, 0 for rows without gaps; the stride of a
// single row is not read. Throws when a stride is shorter than a row.
cv::Mat wrapPlane(void* data, int rows, int cols, int type, long long stride, const char* who);

// Throws `who` unless the first `count` planes of v are one-channel planes of
// `type` and `size`.
void checkPlanes(const cv::Mat* v, int count, int type, cv::Size size, const char* who);

// One-thread cost of the colour-model row loops in ns per byte read and written.
constexpr double kRowCost = 0.05;

// Calls rowFn(i) for every row i < rows: rows in parallel, in chunks taken as
// threads come free, on as many threads as a pass over about `bytes` bytes
// pays for.
template <class F>
void forRows(int rows, long long bytes, F&& rowFn)
{
    prim::parallelChunks(rows, bytes, kRowCost, [&](int b, int e) {
        for (int i = b; i < e; ++i)
            rowFn(i);
    });
}

} // namespace colormodel
