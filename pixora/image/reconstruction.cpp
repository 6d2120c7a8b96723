// Detail reconstruction of TPImage.
#include "pixora/image/TPImage.h"

#include <algorithm>

#include "pixora/image/gradientratio.h"
#include "pixora/image/resampling.h"
#include "pixora/primitives/planes.h"
#include "pixora/primitives/threshold.h"
#include "pixora/primitives/workmem.h"

namespace {

const char* const kFloor = "ERROR - TPImage::reconstructFull - floor must be positive";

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
    GradientRatioWork work{s[Ax], s[Ay], s[Ny], s[Num], s[Den], s[Border]};
    gradientRatio(s[A], newHalfY, floor * 65535.f, work, s[Tmp]);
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
