#pragma once
// Bitwise operations on 8-bit planes.
#include <opencv2/core.hpp>

namespace prim {

// srcDst = srcDst XOR value, in place. False (nothing written) when the plane
// is not 8-bit one channel or has no pixels.
bool xorC8u(cv::Mat& srcDst, uchar value);

} // namespace prim
