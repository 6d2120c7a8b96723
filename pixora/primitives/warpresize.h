#pragma once
// Resize by exact factors through an affine warp.
#include <opencv2/core.hpp>

namespace prim {

// Linear resize of a one-channel float plane by the factors fx, fy with pixel
// centres aligned (pixels are unit squares: dst x samples src at
// (x + 0.5) / fx - 0.5, same in y), replicated source border. dst becomes
// ceil(cols * fx) x ceil(rows * fy); its buffer is reused when it already has
// that size and type. Throws on an empty or non-float src or a factor <= 0.
void resizeWarpLinear(const cv::Mat& src, cv::Mat& dst, double fx, double fy);

} // namespace prim
