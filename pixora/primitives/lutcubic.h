#pragma once
// Cubic look-up of 16-bit samples through (level, value) points.
//
// A sample v with levels[j] <= v < levels[j + 1] becomes the cubic through the
// four points j - 1 .. j + 2 (shifted inwards at the first and last segment;
// with three or two points, the polynomial through all of them), evaluated at
// v, rounded to nearest and saturated. A sample at a level gets that level's
// value exactly; samples below the first level or at or above the last one are
// left unchanged.
#include <cstdint>

namespace prim {

// In place over count samples. Levels must rise strictly; at least two.
// Throws a const char* otherwise (nothing written).
void lutCubic16u(uint16_t* data, int count, const int* values, const int* levels, int nLevels);

} // namespace prim
