#include "pixora/image/gradientratio.h"

#include "pixora/primitives/arith.h"
#include "pixora/primitives/border.h"
#include "pixora/primitives/gauss.h"

#include <algorithm>

namespace {

// Forward difference of a 16-bit plane along x (or y) as float; the last
// column (or row) is 0.
void forwardDiff(const cv::Mat& src, cv::Mat& d, bool alongX)
{
    const int rows = src.rows, cols = src.cols;
#pragma omp parallel for schedule(static) if (static_cast<long long>(rows) * cols >= (1 << 16))
    for (int y = 0; y < rows; ++y) {
        const ushort* s = src.ptr<ushort>(y);
        float* o = d.ptr<float>(y);
        if (alongX) {
            for (int x = 0; x + 1 < cols; ++x)
                o[x] = static_cast<float>(s[x + 1]) - static_cast<float>(s[x]);
            o[cols - 1] = 0.f;
        } else if (y + 1 < rows) {
            const ushort* n = src.ptr<ushort>(y + 1);
            for (int x = 0; x < cols; ++x)
                o[x] = static_cast<float>(n[x]) - static_cast<float>(s[x]);
        } else {
            std::fill(o, o + cols, 0.f);
        }
    }
}

// dst = the 5x5 Gaussian of p over p extended by 2 replicated pixels; dst
// may be p itself. border is the one work plane every smoothing shares.
void smooth(const cv::Mat& p, cv::Mat& border, cv::Mat& dst)
{
    prim::copyReplicateBorder(p, border, 2, 2, 2, 2);
    prim::filterGauss5x5(border(cv::Rect(2, 2, p.cols, p.rows)), dst);
}

// dst = smooth(a * b) + smooth(c * d) + k; dst may be a, tmp holds the
// second term.
void smoothedProducts(const cv::Mat& a, const cv::Mat& b, const cv::Mat& c, const cv::Mat& d, float k,
                      cv::Mat& border, cv::Mat& tmp, cv::Mat& dst)
{
    prim::mul32f(a, b, tmp);
    smooth(tmp, border, dst);
    prim::mul32f(c, d, tmp);
    smooth(tmp, border, tmp);
    prim::add32f(dst, tmp, dst);
    prim::addC32f(dst, k, dst);
}

} // namespace

void gradientRatio(const cv::Mat& oldHalf, const cv::Mat& newHalf, float c, GradientRatioWork& w, cv::Mat& ratio)
{
    if (oldHalf.type() != CV_16UC1 || newHalf.type() != CV_16UC1 || oldHalf.size() != newHalf.size())
        throw "ERROR - gradientRatio - 16-bit planes of one size expected";
    for (cv::Mat* m : {&w.ax, &w.ay, &w.ny, &w.num, &w.den, &ratio})
        m->create(oldHalf.size(), CV_32FC1);
    forwardDiff(oldHalf, w.ax, true);
    forwardDiff(oldHalf, w.ay, false);
    smoothedProducts(w.ax, w.ax, w.ay, w.ay, c, w.border, ratio, w.den);
    forwardDiff(newHalf, w.num, true);
    forwardDiff(newHalf, w.ny, false);
    smoothedProducts(w.num, w.ax, w.ny, w.ay, c, w.border, ratio, w.num);
    prim::div32f(w.num, w.den, ratio);
}
