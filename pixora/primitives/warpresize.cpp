#include "pixora/primitives/warpresize.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace prim {

void resizeWarpLinear(const cv::Mat& src, cv::Mat& dst, double fx, double fy)
{
    if (src.empty() || src.type() != CV_32FC1)
        throw "ERROR - prim::resizeWarpLinear - source must be a non-empty float plane";
    if (!(fx > 0.0) || !(fy > 0.0))
        throw "ERROR - prim::resizeWarpLinear - factors must be positive";
    const int cols = static_cast<int>(std::ceil(src.cols * fx));
    const int rows = static_cast<int>(std::ceil(src.rows * fy));
    dst.create(rows, cols, CV_32FC1);

    // Inverse map of x' = fx * x + (fx - 1) / 2, given directly so OpenCV
    // does not invert it.
    const double ax = 1.0 / fx, bx = 0.5 / fx - 0.5;
    const double ay = 1.0 / fy, by = 0.5 / fy - 0.5;
    // Fixed strips, so the result does not depend on the team size.
    const int strip = 64;
    const int strips = (rows + strip - 1) / strip;
#pragma omp parallel for schedule(static) if (dst.total() >= (size_t(1) << 15))
    for (int s = 0; s < strips; ++s) {
        const int b = s * strip;
        const int e = std::min(rows, b + strip);
        const cv::Matx23d m(ax, 0.0, bx, 0.0, ay, by + ay * b);
        cv::Mat part = dst.rowRange(b, e);
        cv::warpAffine(src, part, m, part.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
    }
}

} // namespace prim
