#pragma once
// Constant fills of 8-bit planes.
#include <opencv2/core.hpp>

namespace prim {

// Every pixel of dst becomes value. False (nothing written) when dst is not
// 8-bit one channel or has no pixels.
bool set8u(cv::Mat& dst, uchar value);

// Pixels of dst whose mask byte is non-zero become value; the others are left.
// False (nothing written) when dst or mask is not 8-bit one channel, dst has no
// pixels, or the two sizes differ.
bool set8uMasked(cv::Mat& dst, const cv::Mat& mask, uchar value);

} // namespace prim
