#include "pixora/image/displayconv.h"

#include "pixora/image/colormodel.h"

namespace displayconv {

namespace {

inline uint32_t byteOf(int v)
{
    return static_cast<uint32_t>(std::min(std::max(v >> 8, 0), 255));
}

} // namespace

// Each row loop also exists as an AVX2 clone picked when the library loads;
// integer and plain float arithmetic (no contraction) give the same bits.
#define DISPLAY_ROW __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

DISPLAY_ROW void packRow(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint8_t* bgra, int n)
{
    using namespace colormodel;
    // One little-endian word a pixel (0xFFRRGGBB): 32-bit lanes like the
    // arithmetic, so the loop vectorises without byte shuffles.
    typedef uint32_t Word __attribute__((aligned(1), may_alias));
    Word* out = reinterpret_cast<Word*>(bgra);
    for (int x = 0; x < n; ++x) {
        const int r = y[x] + 2 * dr[x] - 65536;
        const int b = y[x] + 2 * db[x] - 65536;
        const float g = greenDiff(float(y[x]), float(r), float(b)) * 1.7036f;
        out[x] = 0xFF000000u | byteOf(r) << 16 | byteOf(static_cast<int>(g)) << 8 |
                 byteOf(b);
    }
}

DISPLAY_ROW void packRow(const uint8_t* c3, uint8_t* bgra, int n)
{
    for (int x = 0; x < n; ++x) {
        bgra[4 * x] = c3[3 * x];
        bgra[4 * x + 1] = c3[3 * x + 1];
        bgra[4 * x + 2] = c3[3 * x + 2];
        bgra[4 * x + 3] = 255;
    }
}

DISPLAY_ROW void packRow(const uint16_t* c3, uint8_t* bgra, int n)
{
    for (int x = 0; x < n; ++x) {
        bgra[4 * x] = static_cast<uint8_t>(c3[3 * x] >> 8);
        bgra[4 * x + 1] = static_cast<uint8_t>(c3[3 * x + 1] >> 8);
        bgra[4 * x + 2] = static_cast<uint8_t>(c3[3 * x + 2] >> 8);
        bgra[4 * x + 3] = 255;
    }
}

} // namespace displayconv
