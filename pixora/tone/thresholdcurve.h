#pragma once
// The contrast ramp with a threshold band around mid-grey, shared by the 8- and
// 16-bit tone tables.
#include <cstdint>

// Band half-width from the table's band range, effective threshold d and slope
// g: trunc(range * d / g) when g > 1, else trunc(range * d); limited to
// +-limit so the band stays inside the table (NaN gives 0).
int thresholdHalfWidth(int bandRange, float d, float g, int limit);

// Ramp x * g + centre * (1 - g); the band of half-width h around the centre
// (h > 0: a jump from the ramp at centre - h to the ramp at centre + h; h < 0:
// a flat dead zone at the centre); then smoothing with sigma = |h| * smoothing
// when that exceeds 1. No band and no smoothing for h = 0.
void fillThresholdCurve16u(uint16_t* table, float g, int h, float smoothing);
void fillThresholdCurve8u(uint8_t* table, float g, int h, float smoothing);
