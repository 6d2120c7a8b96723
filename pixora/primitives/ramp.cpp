/*
 * Fills a row with a linear ramp, rounded and saturated, through one template for both sample
 * types.
 */
#include "pixora/primitives/ramp.h"

namespace prim {

namespace {

template <class T, int Max>
void ramp(T* dst, int count, float offset, float slope)
{
    for (int x = 0; x < count; ++x) {
        // Computed afresh from x, so rounding errors do not add up along the row. The upper test
        // comes before the int cast, which keeps huge values out of it.
        const float v = static_cast<float>(x) * slope + offset;
        // NaN falls through both tests to 0.
        dst[x] = v >= static_cast<float>(Max) - 0.5f ? static_cast<T>(Max)
                 : v >= 0.0f                         ? static_cast<T>(static_cast<int>(v + 0.5f))
                                                     : static_cast<T>(0);
    }
}

} // namespace

void ramp16u(uint16_t* dst, int count, float offset, float slope)
{
    ramp<uint16_t, 65535>(dst, count, offset, slope);
}

void ramp8u(uint8_t* dst, int count, float offset, float slope)
{
    ramp<uint8_t, 255>(dst, count, offset, slope);
}

} // namespace prim
