#pragma once
#include <opencv2/core.hpp>

namespace resizeref {

// prim::resizeExact before its loops were tuned; same arguments and results.
void resizeExactReference(const cv::Mat& src, cv::Mat& dst, double fx, double fy, int interp);

} // namespace resizeref
