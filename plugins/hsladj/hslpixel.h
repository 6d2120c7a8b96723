#pragma once
// Pieces of the HSL effect's colour work that its half-resolution rows and
// its per-pixel rule share.
#include "pixora/effects/SelectiveColorFilter.h"

#include <cstdint>
#include <cstdlib>

namespace hslpixel {

// All sliders at 0: the same way without the sliders' change.
constexpr SelectiveColorFilter::SelectiveColorParameters kZeroSet = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr SelectiveColorFilter::OverallParameters kZeroOverall = {0, 0, 0};

// Nearby samples of a similar colour: their chroma differs from the centre's
// by at most this much (Dr and Db together), about the noise of a photograph.
// Samples up to twice as far count in part, falling to nothing, so that a
// level more in never drops a neighbour at once.
constexpr int kNear = 1024;

// How much a sample whose chroma lies d (Dr and Db together) from the
// centre's counts: 1 up to kNear, 0 from twice that.
inline float nearness(int d)
{
    return d <= kNear ? 1.f : d >= 2 * kNear ? 0.f : float(2 * kNear - d) * (1.f / kNear);
}

} // namespace hslpixel
