#pragma once
// Piecewise-linear look-up through (level, value) points.
//
// A sample v with levels[j] <= v < levels[j + 1] becomes values[j] plus the
// share (v - levels[j]) / (levels[j + 1] - levels[j]) of values[j + 1] -
// values[j]. Samples below the first level, at or above the last one, or in
// no segment are left unchanged. Levels are expected in non-decreasing order;
// zero-width segments take no samples.
#include <opencv2/core.hpp>

#include <cstdint>

namespace prim {

// One-channel CV_32F: the sum values[j] + (v - levels[j]) * dv / dl is formed
// in single precision in that order. dst is prepared like src and may be src.
void lutLinear32f(const cv::Mat& src, cv::Mat& dst, const float* values, const float* levels, int nLevels);

// CV_16S of 1..4 channels, channel c through values[c] and levels[c]. The
// share is exact and rounded to nearest (halves away from zero), the result
// saturated. dst is prepared like src and may be src.
void lutLinear16s(const cv::Mat& src, cv::Mat& dst, const int* const values[], const int* const levels[],
                  int nLevels);

// In place over count 16-bit samples through integer points: a sample v with
// levels[k] <= v < levels[k + 1] becomes trunc(v * q + (values[k] + 0.5 -
// levels[k] * q)) in double, q the segment's slope, clamped to 0..65535 (a
// segment one level wide gives values[k] clamped). Pairs with levels[k + 1] <=
// levels[k] are skipped; the first segment holding v applies. Samples in no
// segment, and every sample when nLevels < 2, are left unchanged.
void lutLinear16u(uint16_t* data, int count, const int* values, const int* levels, int nLevels);

} // namespace prim
