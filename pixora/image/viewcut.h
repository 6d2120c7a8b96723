#pragma once
// Region cuts at a decimation, optionally box-smoothed before the reduction.
// plainCut is the straightforward form (a whole work plane with a replicated
// border, passes in place); fastCut gives the same bytes with the passes run
// over clamped rows into buffers kept by the calling thread.
#include <opencv2/core.hpp>

namespace viewcut {

cv::Mat plainCut(const cv::Mat& src, int x, int y, int w, int h, int dec, bool half, bool smooth);
cv::Mat fastCut(const cv::Mat& src, int x, int y, int w, int h, int dec, bool half, bool smooth);

} // namespace viewcut
