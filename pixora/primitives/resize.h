#pragma once
// Resize by exact factors with square-pixel centre mapping.
#include <opencv2/core.hpp>

namespace prim {

// Interpolation constants, numbered as the callers pass them.
enum ResizeInterp { kInterpNearest = 1, kInterpLinear = 2, kInterpCubic = 4 };

// dst pixel x samples src at (x + 0.5)/fx - 0.5 (likewise y with fy), so pixel
// centres map onto pixel centres; the source border is replicated. The factors
// are taken as given and never re-derived from the sizes, so a factor of 2 into
// an odd 2H - 1 output keeps its phase. Every dst pixel is written, whatever
// dst's size. 8u/16u/32f one channel; dst must exist with src's type; integer
// results are rounded to nearest (ties to even) and saturated. Cubic is the
// Catmull-Rom kernel (a = -0.5). Throws a const char* on bad arguments.
void resizeExact(const cv::Mat& src, cv::Mat& dst, double fx, double fy, int interp);

} // namespace prim
