#pragma once
// Colour twist: a 3x4 matrix applied to every three-channel pixel.
#include <opencv2/core.hpp>

namespace prim {

// dst channel i = m[i][0]*s0 + m[i][1]*s1 + m[i][2]*s2 + m[i][3], summed in
// single precision in that order, rounded to nearest (ties to even) and
// saturated to -32768..32767. src is CV_16SC3; dst is prepared with src's size
// and type and may be src itself.
void colorTwist16s(const cv::Mat& src, cv::Mat& dst, const float twist[3][4]);

} // namespace prim
