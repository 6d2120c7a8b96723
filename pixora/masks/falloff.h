#pragma once
// The soft brush's falloff table: weight by rounded distance from the dab centre.

namespace maskops {

constexpr int kFalloffSize = 8000;

// s(t) = t^2 (3 - 2t), t clamped to 0..1, formed as ((3 - t - t) t) t.
float smoothStep(float t);

// Fills lut[0..kFalloffSize): 1 below inner, a Gaussian-like fall from 1 at
// inner to 0 at outer, 0 from outer on. Radii below 0 count as 0; entries past
// the table are simply not stored. Caller checks inner <= outer.
void buildFalloffTable(float* lut, int outer, int inner);

// Weight of a pixel at distance d: lut[trunc(d + 0.5)], 0 beyond the table.
inline float falloffWeight(const float* lut, float d)
{
    const float n = d + 0.5f;
    return n < static_cast<float>(kFalloffSize) ? lut[static_cast<int>(n)] : 0.0f;
}

} // namespace maskops
