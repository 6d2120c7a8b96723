#pragma once
// Copies with a replicated border.
#include <opencv2/core.hpp>

namespace prim {

// dst becomes src surrounded by bands of top/bottom rows and left/right columns
// that repeat src's nearest edge pixel (only src's own pixels are read, also when
// src is a region of a larger plane). dst is (re)created at
// (src.rows + top + bottom) x (src.cols + left + right) unless it already has that
// size and type. When src is the region of dst at (left, top) only the bands are
// filled, in place. Any type and channel count. Throws a const char* on negative
// counts or an empty src.
void copyReplicateBorder(const cv::Mat& src, cv::Mat& dst, int top, int bottom, int left, int right);

} // namespace prim
