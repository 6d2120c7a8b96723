#pragma once
// Convolution pyramid: a wide separable convolution of a one-channel plane in
// near-linear time. Levels are filtered and halved down to one pixel, the
// coarsest is filtered once more, and the levels are recombined from coarse to
// fine: finer result = level kernel(level) + up kernel(zero-inserted coarser
// result). Filtering treats pixels outside a plane as 0.
#include <opencv2/core.hpp>

class ConvPyr {
public:
    // Kernels are shared, not copied; each serves rows and columns alike.
    ConvPyr(const cv::Mat& downKernel, const cv::Mat& upKernel, const cv::Mat& levelKernel);

    // out: CV_32F of in's size. Throws a const char* for an empty or
    // multi-channel input.
    bool proc(const cv::Mat& in, cv::Mat& out);
    // coarse(r, c) = (down kernel(fine))(2r, 2c).
    bool pyrDown(const cv::Mat& fine, cv::Mat& coarse);
    bool pyrUp(const cv::Mat& coarseResult, const cv::Mat& fine, cv::Mat& fineResult);

    cv::Mat m_downKernel;
    cv::Mat m_upKernel;
    cv::Mat m_levelKernel;
    int m_depth;
};
