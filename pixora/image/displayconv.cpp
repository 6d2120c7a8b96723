#include "pixora/image/displayconv.h"

namespace displayconv {

// Each row loop also exists as an AVX2 clone picked when the library loads;
// integer and plain float arithmetic (no contraction) give the same bits.
#define DISPLAY_ROW __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

DISPLAY_ROW void packRow(const uint16_t* y, const uint16_t* dr, const uint16_t* db, uint8_t* bgra, int n)
{
    typedef uint32_t Word __attribute__((aligned(1), may_alias));
    Word* out = reinterpret_cast<Word*>(bgra);
    for (int x = 0; x < n; ++x)
        out[x] = pixel(y[x], dr[x], db[x]);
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
