#pragma once
// Even histograms of signed 16-bit images.
#include <opencv2/core.hpp>

namespace prim {

// nLevels levels evenly spaced from lower to upper:
// level(k) = lower + floor(k * (upper - lower) / (nLevels - 1)).
void evenLevels(int* levels, int nLevels, int lower, int upper);

// Counts every channel of a CV_16S image (1..4 channels) into nLevels - 1
// bins over evenLevels(nLevels, lower, upper): bin k counts level(k) <= v <
// level(k + 1); values outside are not counted. hist[c] receives channel c's
// nLevels - 1 counts, replacing what it held.
void histogramEven16s(const cv::Mat& src, int* const hist[], int nLevels, int lower, int upper);

} // namespace prim
