/*
 * Checks an interleaved RGB buffer and converts it to and from three separate 16-bit planes.
 * bufferFits() is the gate: the conversions test only for an empty size and otherwise trust
 * pointers and row length. Both walk the image row by row in parallel, which works because each
 * row reads and writes its own range and shares nothing. The 8-bit scale of the two directions
 * must stay matched, or an unedited picture would change on its way through.
 */
#include "app/kvimageio/planes/imageplanes.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace imageplanes {

bool bufferFits(const void* buffer, int64_t rowBytes, int64_t width, int64_t height, int sampleBytes,
                std::string& why)
{
    // `why` is written only on failure and keeps its old content on success.
    if (width < 0 || height < 0) {
        why = "negative image size";
        return false;
    }
    // An empty image passes even with a null buffer, since both conversions return before touching
    // it.
    if (width == 0 || height == 0)
        return true;
    if (!buffer) {
        why = "no pixel buffer";
        return false;
    }
    // For 100 pixels of 2-byte samples a row needs 600 bytes. Longer rows are fine, as the
    // conversions step by rowBytes and skip the padding.
    if (rowBytes < 3 * width * sampleBytes) {
        why = "rows shorter than three samples a pixel";
        return false;
    }
    // Three planes of width x height 16-bit samples must be addressable.
    if (width * height > std::numeric_limits<int64_t>::max() / 6 / 3) {
        why = "image too large";
        return false;
    }
    return true;
}

void toPlanes(const unsigned char* buffer, int64_t rowBytes, int width, int height, bool eightBit, uint16_t* p0,
              uint16_t* p1, uint16_t* p2)
{
    if (width <= 0 || height <= 0)
        return;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = buffer + y * rowBytes;
        // Computed as size_t because y * width can exceed an int: row 49999 of a 50000-wide image
        // starts near sample 2.5 billion.
        const size_t o = static_cast<size_t>(y) * width;
        if (eightBit) {
            for (int x = 0; x < width; ++x) {
                // 255 becomes 32640, so 8-bit samples never reach the top bit that fromPlanes()
                // treats specially.
                p0[o + x] = static_cast<uint16_t>(row[3 * x] << 7);
                p1[o + x] = static_cast<uint16_t>(row[3 * x + 1] << 7);
                p2[o + x] = static_cast<uint16_t>(row[3 * x + 2] << 7);
            }
        } else {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(row);
            auto in = [](uint16_t v) { return (v & 0x8000) ? uint16_t(65535) : v; };
            for (int x = 0; x < width; ++x) {
                p0[o + x] = in(s[3 * x]);
                p1[o + x] = in(s[3 * x + 1]);
                p2[o + x] = in(s[3 * x + 2]);
            }
        }
    }
}

void fromPlanes(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2, int width, int height, bool eightBit,
                unsigned char* buffer, int64_t rowBytes)
{
    if (width <= 0 || height <= 0)
        return;
#pragma omp parallel for schedule(static)
    // The padding after the last pixel of a row is left as it was.
    for (int y = 0; y < height; ++y) {
        unsigned char* row = buffer + y * rowBytes;
        const size_t o = static_cast<size_t>(y) * width;
        if (eightBit) {
            // To the nearest level of b << 7 (the load above), not down: an
            // edit's small darkening would otherwise cost a whole level.
            auto out = [](uint16_t v) { return (v & 0x8000) ? uint8_t(0) : uint8_t(std::min(255, (v + 64) >> 7)); };
            // Level 100 is 12800 in the plane. Edited down to 12750 it still gives (12750 + 64) >>
            // 7 = 100, where plain shifting would give 99. The largest value, 32767, rounds to
            // 256, hence the limit of 255.
            for (int x = 0; x < width; ++x) {
                row[3 * x] = out(p0[o + x]);
                row[3 * x + 1] = out(p1[o + x]);
                row[3 * x + 2] = out(p2[o + x]);
            }
        } else {
            uint16_t* d = reinterpret_cast<uint16_t*>(row);
            auto out = [](uint16_t v) { return (v & 0x8000) ? uint16_t(0) : v; };
            for (int x = 0; x < width; ++x) {
                d[3 * x] = out(p0[o + x]);
                d[3 * x + 1] = out(p1[o + x]);
                d[3 * x + 2] = out(p2[o + x]);
            }
        }
    }
}

} // namespace imageplanes
