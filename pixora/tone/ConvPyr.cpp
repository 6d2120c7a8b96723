/*
 * Approximates a wide convolution with three small separable kernels applied over a pyramid.
 * proc() filters and halves the plane down to a few pixels, filters the coarsest level, then
 * climbs back, adding the upsampled coarser result to the filtered plane of each level.
 */
#include "pixora/tone/ConvPyr.h"

#include "pixora/tone/convpyrinternal.h"

#include <opencv2/imgproc.hpp>

#include <vector>

// Rounds down: 5 gives 2, and both 0 and 1 give 0.
int log2(unsigned int v)
{
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

int finezzaProcForPixelOp(cv::Mat, cv::Mat, cv::Mat, cv::Mat, float)
{
    return 1;
}

int finezzaProcForFilterOp(cv::Mat, cv::Mat, cv::Mat, cv::Mat, float)
{
    return 1;
}

int finezzaProcForEdgeOp(cv::Mat, cv::Mat, cv::Mat, cv::Mat, float)
{
    return 1;
}

namespace {

// Pixels beyond the border count as zero, and the same kernel serves rows and columns.
void filter(const cv::Mat& src, cv::Mat& dst, const cv::Mat& kernel)
{
    cv::sepFilter2D(src, dst, CV_32F, kernel, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
}

void ensure32f(cv::Mat& m, int rows, int cols)
{
    m.create(rows, cols, CV_32FC1);
}

} // namespace

ConvPyr::ConvPyr(const cv::Mat& downKernel, const cv::Mat& upKernel, const cv::Mat& levelKernel)
    : m_downKernel(downKernel)
    , m_upKernel(upKernel)
    , m_levelKernel(levelKernel)
    , m_depth(0)
{
}

bool ConvPyr::proc(const cv::Mat& in, cv::Mat& out)
{
    if (in.empty() || in.channels() != 1 || in.dims != 2)
        throw "ERROR - ConvPyr::proc - input must be a non-empty one-channel plane";
    // For 100 x 60 this gives 6 halvings, with the longer side going 100, 50, 25, 13, 7, 4, 2. A
    // single pixel gives none, and only the level kernel is applied.
    const int n = log2(static_cast<unsigned int>(std::max(in.rows, in.cols)));
    std::vector<cv::Mat> a(n + 1), b(n + 1);
    a[0] = in;
    for (int j = 1; j <= n; ++j)
        pyrDown(a[j - 1], a[j]);
    filter(a[n], b[n], m_levelKernel);
    for (int k = n; k >= 1; --k)
        pyrUp(b[k], a[k - 1], b[k - 1]);
    ensure32f(out, b[0].rows, b[0].cols);
    b[0].copyTo(out);
    return true;
}

bool ConvPyr::pyrDown(const cv::Mat& fine, cv::Mat& coarse)
{
    cv::Mat t(fine.size(), CV_32FC1, cv::Scalar(0));
    filter(fine, t, m_downKernel);
    // Rounding up keeps the last sample of an odd size: 5 columns give 3, taken from 0, 2 and 4.
    ensure32f(coarse, (t.rows + 1) / 2, (t.cols + 1) / 2);
    for (int r = 0; r < coarse.rows; ++r) {
        const float* src = t.ptr<float>(2 * r);
        float* dst = coarse.ptr<float>(r);
        for (int c = 0; c < coarse.cols; ++c)
            dst[c] = src[2 * c];
    }
    ++m_depth;
    return true;
}

bool ConvPyr::pyrUp(const cv::Mat& coarseResult, const cv::Mat& fine, cv::Mat& fineResult)
{
    // Coarse samples go to even positions; the zeros between them are filled in by the up kernel.
    cv::Mat u(fine.size(), CV_32FC1, cv::Scalar(0));
    const int rows = std::min(coarseResult.rows, (u.rows + 1) / 2);
    const int cols = std::min(coarseResult.cols, (u.cols + 1) / 2);
    for (int r = 0; r < rows; ++r) {
        const float* src = coarseResult.ptr<float>(r);
        float* dst = u.ptr<float>(2 * r);
        for (int c = 0; c < cols; ++c)
            dst[2 * c] = src[c];
    }
    filter(u, u, m_upKernel);
    cv::Mat level;
    filter(fine, level, m_levelKernel);
    ensure32f(fineResult, fine.rows, fine.cols);
    cv::add(level, u, fineResult);
    --m_depth;
    return true;
}
