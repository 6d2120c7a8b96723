#pragma once
// Rows of 32-bit display pixels: bytes blue, green, red, 255.
#include <cstdint>

#include <opencv2/core.hpp>

namespace displayconv {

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
