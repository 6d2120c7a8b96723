#pragma once
// Piecewise-linear look-up through (level, value) points.
//
// A sample v with levels[j] <= v < levels[j + 1] becomes values[j] plus the
// share (v - levels[j]) / (levels[j + 1] - levels[j]) of values[j + 1] -
// values[j]. Samples below the first level, at or above the last one, or in
// no segment are left unchanged. Levels are expected in non-decreasing order;
// zero-width segments take no samples.
#include <opencv2/core.hpp>

namespace prim {

// One-channel CV_32F: the sum values[j] + (v - levels[j]) * dv / dl is formed
// in single precision in that order. dst is prepared like src and may be src.
void lutLinear32f(const cv::Mat& src, cv::Mat& dst, const float* values, const float* levels, int nLevels);

// CV_16S of 1..4 channels, channel c through values[c] and levels[c]. The
// share is exact and rounded to nearest (halves away from zero), the result
// saturated. dst is prepared like src and may be src.
void lutLinear16s(const cv::Mat& src, cv::Mat& dst, const int* const values[], const int* const levels[],
                  int nLevels);

} // namespace prim
