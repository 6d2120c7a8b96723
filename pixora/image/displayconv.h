#pragma once
// Rows of 32-bit display pixels: bytes blue, green, red, 255.
#include "pixora/image/colormodel.h"

#include <algorithm>
#include <cstdint>

#include <opencv2/core.hpp>

namespace displayconv {

// The high byte of a 16-bit scale value, clamped to 0..255.
inline uint32_t byteOf(int v)
{
    return static_cast<uint32_t>(std::min(std::max(v >> 8, 0), 255));
}

// One display pixel of the packed rule below as a little-endian word
// (0xFFRRGGBB): 32-bit lanes like the arithmetic, so loops of it vectorise
// without byte shuffles. Inline, so every loop that packs (the plain row and
// those fused with the chroma enlargement) does the same operations.
inline uint32_t pixel(int y, int dr, int db)
{
    const int r = y + 2 * dr - 65536;
    const int b = y + 2 * db - 65536;
    const float g = colormodel::greenDiff(float(y), float(r), float(b)) * colormodel::kGreenF;
    return 0xFF000000u | byteOf(r) << 16 | byteOf(static_cast<int>(g)) << 8 | byteOf(b);
}

// The packed display rule on full-resolution Y, Dr, Db: red and blue are the
// high bytes of Y + 2 D - 65536, green the truncated single-precision
// ((Y - 0.299 r) - 0.114 b) * 1.7036 from the unclamped r and b, each byte
// clamped to 0..255.
void packRow(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint8_t* bgra, int n);

// Channels 0, 1, 2 of a three-channel row (8-bit copied, 16-bit high byte)
// into bytes 0, 1, 2; byte 3 is 255.
void packRow(const uint8_t* c3, uint8_t* bgra, int n);
void packRow(const uint16_t* c3, uint8_t* bgra, int n);

} // namespace displayconv
