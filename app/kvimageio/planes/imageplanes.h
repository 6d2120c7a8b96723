#pragma once
// The image-file library's interleaved RGB rows (8 or 16 bits a sample, 3
// samples a pixel, rows of rowBytes) as the three packed 16-bit planes the
// window edits (width samples a row), and back, by the stand-alone road's
// sample rules: 8-bit b -> b << 7; 16-bit values with the top bit set ->
// 65535; back: a top-bit plane sample -> 0, else to the nearest b << 7 (at
// most 255) for 8-bit, unchanged for 16-bit. No Qt.
#include <cstdint>
#include <string>

namespace imageplanes {

// The interleaved image fits what the conversions read: sizes not negative,
// and with pixels a buffer whose rows hold 3 samples a pixel and planes of
// that size that can be addressed. False with the reason.
bool bufferFits(const void* buffer, int64_t rowBytes, int64_t width, int64_t height, int sampleBytes,
                std::string& why);

void toPlanes(const unsigned char* buffer, int64_t rowBytes, int width, int height, bool eightBit, uint16_t* p0,
              uint16_t* p1, uint16_t* p2);
void fromPlanes(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2, int width, int height, bool eightBit,
                unsigned char* buffer, int64_t rowBytes);

} // namespace imageplanes
