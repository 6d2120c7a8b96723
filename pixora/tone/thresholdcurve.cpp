/*
 * Builds a contrast table in three steps: a straight ramp, a band of changed entries around the
 * centre, and a smoothing of the band's edges. A half-width of 0 stops after the ramp.
 */
#include "pixora/tone/thresholdcurve.h"

#include "pixora/primitives/ramp.h"
#include "pixora/tone/tablesmooth.h"

#include <cmath>
#include <cstdlib>

namespace {

template <class T>
bool applyBand(T* table, int centre, int h)
{
    if (h > 0) {
        // Both levels are read before the loops overwrite the band. With centre 128 and h = 10,
        // entries 128 to 137 take table[138] and 118 to 127 take table[118]; with h = -10, entries
        // 118 to 138 all become 128.
        const T hi = table[centre + h], lo = table[centre - h];
        for (int i = centre; i < centre + h; ++i)
            table[i] = hi;
        for (int i = centre - h; i < centre; ++i)
            table[i] = lo;
    } else if (h < 0) {
        for (int i = centre + h; i <= centre - h; ++i)
            table[i] = static_cast<T>(centre);
    }
    return h != 0;
}

} // namespace

int thresholdHalfWidth(int bandRange, float d, float g, int limit)
{
    const float h = g > 1.0f ? static_cast<float>(bandRange) * d / g : static_cast<float>(bandRange) * d;
    // Tested first, because converting NaN to int is undefined.
    if (std::isnan(h))
        return 0;
    // Half a table or more would write outside it.
    if (h >= static_cast<float>(limit))
        return limit;
    if (h <= -static_cast<float>(limit))
        return -limit;
    return static_cast<int>(h);
}

void fillThresholdCurve16u(uint16_t* table, float g, int h, float smoothing)
{
    prim::ramp16u(table, 65536, 32768.0f * (1.0f - g), g);
    if (!applyBand(table, 32768, h))
        return;
    const float sigma = static_cast<float>(std::abs(h)) * smoothing;
    if (sigma > 1.0f)
        smoothTable16u(table, 65536, sigma);
}

void fillThresholdCurve8u(uint8_t* table, float g, int h, float smoothing)
{
    prim::ramp8u(table, 256, 128.0f * (1.0f - g), g);
    if (!applyBand(table, 128, h))
        return;
    const float sigma = static_cast<float>(std::abs(h)) * smoothing;
    if (sigma > 1.0f)
        smoothTable8u(table, 256, sigma);
}
