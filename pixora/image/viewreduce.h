#pragma once
// The cubic reduction of view cuts by a whole decimation, with the resampler's
// bytes: the same float operations in the same order, with the fixed weights
// of a whole decimation read off so that the rows vectorise.
#include <opencv2/core.hpp>

namespace viewcut {

// Fills out (h x w, the input's type) with the cubic reduction of in by dec,
// as downSizeNX(in, out, dec, 4) does, outputs past in's reduced size
// included. False, leaving out alone, for what it does not take: types other
// than 8- and 16-bit, decimations below 2, an input shorter than dec.
bool reduceWhole(const cv::Mat& in, cv::Mat& out, int dec);

} // namespace viewcut
