#pragma once
// Arithmetic of 8-bit planes with a constant, saturated to 0..255.
#include <opencv2/core.hpp>

namespace prim {

// dst = max(src - value, 0). dst is (re)created with src's size unless it
// already has it; it may be src itself. False (nothing written) when src is
// not 8-bit one channel or has no pixels.
bool subC8u(const cv::Mat& src, uchar value, cv::Mat& dst);

// srcDst = min(srcDst * value / 2^scaleShift, 255) in place, the division
// rounded to the nearest integer, ties to even. False (nothing written) when
// the plane is not 8-bit one channel, has no pixels, or scaleShift is outside
// 0..16.
bool mulC8uScaled(cv::Mat& srcDst, uchar value, int scaleShift);

} // namespace prim
