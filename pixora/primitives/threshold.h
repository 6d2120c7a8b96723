#pragma once
// Thresholds of 8-bit planes.
#include <opencv2/core.hpp>

namespace prim {

// In place: every sample below `threshold` becomes `threshold`. Throws a
// const char* when the plane is not 8-bit one channel.
void thresholdLT8u(cv::Mat& srcDst, uchar threshold);

} // namespace prim
