#pragma once
// One-click colour-range selection: coverage that falls with the distance from
// a centre and with the colour difference from the centre's colour.
#include "pixora/masks/dabs.h"

#include <opencv2/core.hpp>

namespace maskops {

// Writes every pixel of the 8-bit plane (before any edge-aware smoothing).
// size and colorAware are 0..1; the centre is moved inside the plane first.
// blendMode 1 keeps the smaller, 2 the larger of old and new value.
void drawColorRange(cv::Mat& plane, const ColorPlanes& colors, cv::Point centre, float size,
                    float colorAware, int blendMode);

} // namespace maskops
