#pragma once
// Gradient ramps over a whole 8-bit plane: 255 = full coverage, 0 = none.
#include <opencv2/core.hpp>

namespace maskops {

// kind 0 linear, 1 radial, 2 angular, 3 reflected, 4 two-line (diamond),
// from start sP to end eP. Each value combines with the old one by blendMode:
// 1 the smaller, 2 the larger, otherwise the new value. sP == eP leaves the
// plane; another kind fills it with 0. False when that fill fails.
bool drawGradient(cv::Mat& plane, int kind, cv::Point sP, cv::Point eP, int blendMode);

} // namespace maskops
