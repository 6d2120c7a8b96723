#pragma once
// The kit's fixed 5 x 5 Gaussian, weights divided by 571 (not separable):
//    2  7  12  7  2
//    7 31  52 31  7
//   12 52 127 52 12
//    7 31  52 31  7
//    2  7  12  7  2
#include <opencv2/core.hpp>

namespace prim {

// src is a region of a larger plane that holds 2 more pixels on every side:
// the filter reads them (a replicated-border copy supplies them). dst is
// (re)created with src's size unless it has it already, and must not share
// memory with src. 32f: weighted sum in single precision divided by 571; 8u:
// exact integer sum divided by 571, rounded to nearest. Throws a const char* on
// another type, on a parent without the 2-pixel margin, or when dst shares
// src's memory.
void filterGauss5x5(const cv::Mat& src, cv::Mat& dst);

} // namespace prim
