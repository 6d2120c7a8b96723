/*
 * Fills the outer bands of an image buffer from the nearest inner pixels. The public overloads
 * differ just in bytes per pixel and share one byte-wise routine, which checks the bands, then
 * copies whole rows, then fixes the columns.
 */
#include "pixora/smoothing/borders.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Bands must leave an inner row and column to copy from.
void checkBands(IppiSize size, int top, int bottom, int left, int right)
{
    // Negative bands count as zero, so they cannot offset a band on the other side.
    const int t = std::max(top, 0), b = std::max(bottom, 0);
    const int l = std::max(left, 0), r = std::max(right, 0);
    // With height 10, bands of 4 and 5 leave one inner row and pass; 4 and 6 throw before anything
    // is written.
    if ((t + b > 0 && t + b >= size.height) || (l + r > 0 && l + r >= size.width))
        throw "ERROR - extendBorder - border bands as large as the image";
}

template <int PixelBytes>
void extendRaw(unsigned char* buf, int step, IppiSize size, int top, int bottom, int left, int right)
{
    checkBands(size, top, bottom, left, right);
    const std::size_t rowBytes = static_cast<size_t>(size.width) * PixelBytes;
    auto row = [&](int y) { return buf + static_cast<std::ptrdiff_t>(y) * step; };
    for (int y = 0; y < top; ++y)
        std::memcpy(row(y), row(top), rowBytes);
    for (int y = size.height - bottom; y < size.height; ++y)
        std::memcpy(row(y), row(size.height - bottom - 1), rowBytes);
    // Runs over the band rows too, after they were filled, so each corner ends up with the nearest
    // inner corner pixel.
    for (int y = 0; y < size.height; ++y) {
        unsigned char* p = row(y);
        for (int x = 0; x < left; ++x)
            std::memcpy(p + x * PixelBytes, p + left * PixelBytes, PixelBytes);
        const int edge = size.width - right - 1;
        for (int x = size.width - right; x < size.width; ++x)
            std::memcpy(p + x * PixelBytes, p + edge * PixelBytes, PixelBytes);
    }
}

} // namespace

void extendBorder(float* buffer, int step, IppiSize size, int top, int bottom, int left, int right)
{
    // step is in bytes here as well, not in floats.
    extendRaw<sizeof(float)>(reinterpret_cast<unsigned char*>(buffer), step, size, top, bottom, left, right);
}

void extendBorder(unsigned char* buffer, int step, IppiSize size, int top, int bottom, int left, int right)
{
    extendRaw<1>(buffer, step, size, top, bottom, left, right);
}

void extendBorder3C(unsigned char* buffer, int step, IppiSize size, int top, int bottom, int left, int right)
{
    extendRaw<3>(buffer, step, size, top, bottom, left, right);
}
