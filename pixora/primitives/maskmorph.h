#pragma once
// Grey-scale erosion and dilation with an arbitrary structuring element
// (the 3 x 3 in-place forms are in morphology.h).
#include <opencv2/core.hpp>

namespace prim {

// dst(y, x) = max (dilate) or min (erode) of src(y - anchor.y + i, x - anchor.x + j)
// over the non-zero entries (i, j) of the CV_8UC1 mask. `src` is a region of a
// larger plane that supplies the pixels the mask reaches outside the region
// (anchor.x columns left, mask.cols - 1 - anchor.x right, likewise rows);
// a region without them throws, as does a mask without a set entry. src is
// CV_8UC1 or CV_16UC1; dst gets src's size and type and may be src itself.
void dilate(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask, cv::Point anchor);
void erode(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask, cv::Point anchor);

} // namespace prim
