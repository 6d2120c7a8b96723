#pragma once
// Region cuts at a decimation, optionally box-smoothed before the reduction.
// plainCut is the straightforward form (a whole work plane with a replicated
// border, passes in place); fastCut gives the same bytes with the passes run
// over clamped rows into buffers kept by the calling thread.
#include <opencv2/core.hpp>

namespace viewcut {

cv::Mat plainCut(const cv::Mat& src, int x, int y, int w, int h, int dec, bool half, bool smooth);
cv::Mat fastCut(const cv::Mat& src, int x, int y, int w, int h, int dec, bool half, bool smooth);

// fastCut's bytes, with the whole plane's smoothed rows kept between calls:
// a new region at a smoothing already seen reduces the kept rows and cuts
// afresh only the outputs near its edges inside the plane. keeper names the
// caller (newKeeper never hands a value out twice) and stamp the plane's
// content: both must change when the content does.
long long newKeeper();
cv::Mat keptCut(long long keeper, int stamp, const cv::Mat& src, int x, int y, int w, int h, int dec, bool half,
                bool smooth);
// Releases the rows kept for keeper (their memory too): for a caller that
// cuts no more views of its plane.
void dropKept(long long keeper);

} // namespace viewcut
