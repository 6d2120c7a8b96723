#pragma once
// Box mean with an anchor.
#include <opencv2/core.hpp>

namespace prim {

// dst(y, x) = mean of src over rows y - anchor.y .. y - anchor.y + ksize.height - 1
// and columns x - anchor.x .. x - anchor.x + ksize.width - 1. src is a region
// (cv::Mat ROI) of a larger plane that supplies the pixels outside the region;
// nothing is replicated. dst is (re)created with src's size and type unless it
// has them already; it may share memory with src. 8u/16u rounded to nearest
// (ties to even), 32f summed in double. Throws a const char* on an unsupported
// type, an empty kernel, or a parent plane that lacks the pixels the window reads.
void boxMean(const cv::Mat& src, cv::Mat& dst, cv::Size ksize, cv::Point anchor);

} // namespace prim
