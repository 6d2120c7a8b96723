// Detail reconstruction of TPImage.
#include "pixora/image/TPImage.h"

#include <algorithm>

#include "pixora/image/resampling.h"
#include "pixora/primitives/arith.h"
#include "pixora/primitives/border.h"
#include "pixora/primitives/gauss.h"
#include "pixora/primitives/planes.h"
#include "pixora/primitives/threshold.h"
#include "pixora/primitives/workmem.h"

namespace {

const char* const kFloor = "ERROR - TPImage::reconstructFull - floor must be positive";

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

// out = round(((Y - Z) * k) * W + up), clamped to 16 bits; rows in parallel.
void restoreDetail(const cv::Mat& Y, const cv::Mat& Z, const cv::Mat& W, float k, cv::Mat& out)
{
    const int rows = out.rows, cols = out.cols;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        const ushort* py = Y.ptr<ushort>(y);
        const ushort* pz = Z.ptr<ushort>(y);
        const uchar* pw = W.ptr<uchar>(y);
        ushort* o = out.ptr<ushort>(y);
        for (int x = 0; x < cols; ++x) {
            const float d = static_cast<float>(py[x]) - static_cast<float>(pz[x]);
            float t = d * k;
            t = t * static_cast<float>(pw[x]);
            t = t + static_cast<float>(o[x]);
            // Clamp, then round to nearest even by adding and removing 2^23.
            t = t > 0.f ? t : 0.f;
            t = t < 65535.f ? t : 65535.f;
            o[x] = static_cast<ushort>((t + 8388608.0f) - 8388608.0f);
        }
    }
}

} // namespace

void TPImage::reconstructFull(const cv::Mat& oldY, const cv::Mat& newHalfY, cv::Mat& out, float gain, float floor)
{
    if (!(floor > 0.f))
        throw kFloor;
    if (out.size() != oldY.size() || out.dims != 2)
        out.create(oldY.rows, oldY.cols, oldY.type());
    const int n = newHalfY.rows, m = newHalfY.cols, h = oldY.rows, w = oldY.cols;
    // An output sharing memory with an input gets the result through a work
    // plane: the last pass reads the old luma again.
    const bool shared = prim::sharesMemory(out, oldY) || prim::sharesMemory(out, newHalfY);
    enum { A, Ax, Ay, Ny, Den, Num, Tmp, Border, W8, Wf, Z, Res };
    prim::ScratchPlanes s({{n, m, CV_16UC1},
                           {n, m, CV_32FC1},
                           {n, m, CV_32FC1},
                           {n, m, CV_32FC1},
                           {n, m, CV_32FC1},
                           {n, m, CV_32FC1},
                           {n, m, CV_32FC1},
                           {n + 4, m + 4, CV_32FC1},
                           {n, m, CV_8UC1},
                           {h, w, CV_8UC1},
                           {h, w, CV_16UC1},
                           {shared ? h : 0, w, out.type()}});

    // Gradient analysis at half resolution.
    downSize2X(oldY, s[A], 4);
    forwardDiff(s[A], s[Ax], true);
    forwardDiff(s[A], s[Ay], false);
    const float c = floor * 65535.f;
    smoothedProducts(s[Ax], s[Ax], s[Ay], s[Ay], c, s[Border], s[Tmp], s[Den]);
    forwardDiff(newHalfY, s[Num], true);
    forwardDiff(newHalfY, s[Ny], false);
    smoothedProducts(s[Num], s[Ax], s[Ny], s[Ay], c, s[Border], s[Tmp], s[Num]);
    prim::div32f(s[Num], s[Den], s[Tmp]);
    s[Tmp].convertTo(s[W8], CV_8U, 64.0);
    prim::thresholdLT8u(s[W8], 32);

    // Full resolution: three up-sizes and the detail pass.
    cv::Mat& res = shared ? s[Res] : out;
    upSize2X(s[W8], s[Wf], 2);
    upSize2X(newHalfY, res, 4);
    upSize2X(s[A], s[Z], 4);
    restoreDetail(oldY, s[Z], s[Wf], gain * 0.015625f, res);
    if (shared)
        res.copyTo(out);
}
