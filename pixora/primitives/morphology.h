#pragma once
// 3 x 3 erosion and dilation in place on a region of a plane.
#include <opencv2/core.hpp>

namespace prim {

// Every sample of `region` becomes the minimum (erode) or maximum (dilate) of its
// 3 x 3 neighbourhood as it was before the call. `region` is a region (cv::Mat
// ROI) of a larger plane that supplies the one-pixel ring around it; the ring is
// read, never written. 8u/16u/32f one channel. Throws a const char* when the
// parent lacks the ring or the type is not supported; an empty region is a no-op.
void erode3x3(cv::Mat& region);
void dilate3x3(cv::Mat& region);

} // namespace prim
