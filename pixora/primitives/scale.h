#pragma once
// Full-range scaling between 8-bit and 16-bit four-channel pixels.
#include <opencv2/core.hpp>

namespace prim {

// CV_8UC4 -> CV_16UC4, every sample times 257 (0 -> 0, 255 -> 65535).
// dst is created with src's size unless it already has it.
void scale8u16uC4(const cv::Mat& src, cv::Mat& dst);

// CV_16UC4 -> CV_8UC4, every sample v to round(v / 257): the inverse of
// scale8u16uC4 and the nearest 8-bit value for every other sample.
void scale16u8uC4(const cv::Mat& src, cv::Mat& dst);

} // namespace prim
