#pragma once
// Linear ramps along a row: entry x gets x * slope + offset, formed in single
// precision and rounded half up: the type's maximum when the value is at or
// above maximum - 0.5, 0 when it is below 0, otherwise trunc(value + 0.5).
#include <cstdint>

namespace prim {

// Writes count entries from dst on; nothing for count <= 0.
void ramp16u(uint16_t* dst, int count, float offset, float slope);
void ramp8u(uint8_t* dst, int count, float offset, float slope);

} // namespace prim
