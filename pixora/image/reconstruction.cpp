// Detail reconstruction of TPImage.
#include "pixora/image/TPImage.h"

#include <algorithm>

#include "pixora/image/gradientratio.h"
#include "pixora/image/reconstruction.h"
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
            // Between 2^23 and 2^24 neighbouring floats are 1 apart, so the addition drops the
            // fraction: 2100.5 becomes 2100. This holds only because t is already clamped to
            // 0..65535.
            o[x] = static_cast<ushort>((t + 8388608.0f) - 8388608.0f);
        }
    }
}

} // namespace

namespace reconstruction {

namespace {

// W8: the gradient ratio of the half lumas as 8-bit weights (64 = 1).
void weights(const cv::Mat& a, const cv::Mat& newHalf, float floor, GradientRatioWork& work, cv::Mat& tmp,
             cv::Mat& w8)
{
    // The ratio lands in tmp, which therefore must not be one of the planes in work.
    gradientRatio(a, newHalf, floor * 65535.f, work, tmp);
    // The conversion rounds and saturates: a ratio of 1.5 gives 96, and ratios from about 4
    // upwards all give 255. The level 32 below corresponds to a ratio of 0.5.
    tmp.convertTo(w8, CV_8U, 64.0);
    prim::thresholdLT8u(w8, 32);
}

} // namespace

// Halves the old luma, derives weights from the gradients of both half lumas, then adds the
// weighted detail, old luma minus its own reduced and re-enlarged copy, to the enlarged new luma.
// oldY must be 16-bit, since downSize2X refuses an output of another type.
void whole(const cv::Mat& oldY, const cv::Mat& newHalfY, cv::Mat& out, float gain, float floor)
{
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
    // The planes follow the member order of GradientRatioWork, where num precedes den, unlike the
    // enum. The cv::Mat copies are headers on the scratch pixels, so the results land there.
    GradientRatioWork work{s[Ax], s[Ay], s[Ny], s[Num], s[Den], s[Border]};
    weights(s[A], newHalfY, floor, work, s[Tmp], s[W8]);

    // Full resolution: three up-sizes and the detail pass.
    cv::Mat& res = shared ? s[Res] : out;
    upSize2X(s[W8], s[Wf], 2);
    upSize2X(newHalfY, res, 4);
    upSize2X(s[A], s[Z], 4);
    // 0.015625 is 1/64, the inverse of the weight scale, so a weight of 64 at gain 1 restores the
    // detail unchanged.
    restoreDetail(oldY, s[Z], s[Wf], gain * 0.015625f, res);
    if (shared)
        res.copyTo(out);
}

// Runs the steps of whole on one band after another, reusing the same scratch planes. Each band is
// computed with its margin, but only its own rows are copied to out, so samples disturbed by the
// artificial cut are dropped.
void inBands(const cv::Mat& oldY, const cv::Mat& newHalfY, cv::Mat& out, float gain, float floor, int halfRows)
{
    const int n = newHalfY.rows, m = newHalfY.cols, h = oldY.rows, w = oldY.cols;
    // A step of 0 would keep the band loop from ever advancing.
    halfRows = std::max(1, halfRows);
    // The tallest band including both margins; with 512 half rows that is 544, or the whole plane
    // if it is shorter.
    const int most = std::min(n, halfRows + 2 * kMarginHalfRows);
    enum { A, Ax, Ay, Ny, Den, Num, Tmp, Border, W8, Wf, Z, Res };
    prim::ScratchPlanes s({{most, m, CV_16UC1},
                           {most, m, CV_32FC1},
                           {most, m, CV_32FC1},
                           {most, m, CV_32FC1},
                           {most, m, CV_32FC1},
                           {most, m, CV_32FC1},
                           {most, m, CV_32FC1},
                           {most + 4, m + 4, CV_32FC1},
                           {most, m, CV_8UC1},
                           {2 * most, w, CV_8UC1},
                           {2 * most, w, CV_16UC1},
                           {2 * most, w, CV_16UC1}});
    for (int b0 = 0; b0 < n; b0 += halfRows) {
        const int b1 = std::min(n, b0 + halfRows);
        // With n = 1500 and 512 half rows the second band is 512..1024 and reads 496..1040. At the
        // picture's own top and bottom the margin is cut off, so the border handling there matches
        // whole.
        const int lo = std::max(0, b0 - kMarginHalfRows), hi = std::min(n, b1 + kMarginHalfRows);
        const int rows = hi - lo;
        // Twice the band's half rows, one fewer at an odd picture's end.
        const int fullRows = std::min(h, 2 * hi) - 2 * lo;
        // Views of the first r rows. Bands at the picture's ends are shorter than the scratch
        // planes, and the resampling and gradient steps take their sizes from the planes they get.
        auto cut = [&](int i, int r) { return s[i].rowRange(0, r); };
        // Starting at the even row 2 * lo keeps full and half rows paired as in the whole picture;
        // an odd start would shift the 2x sampling.
        const cv::Mat oldBand = oldY.rowRange(2 * lo, 2 * lo + fullRows);
        const cv::Mat newBand = newHalfY.rowRange(lo, hi);
        cv::Mat a = cut(A, rows), w8 = cut(W8, rows), tmp = cut(Tmp, rows);
        downSize2X(oldBand, a, 4);
        GradientRatioWork work{cut(Ax, rows), cut(Ay, rows), cut(Ny, rows), cut(Num, rows), cut(Den, rows),
                               cut(Border, rows + 4)};
        weights(a, newBand, floor, work, tmp, w8);

        cv::Mat wf = cut(Wf, fullRows), z = cut(Z, fullRows), res = cut(Res, fullRows);
        upSize2X(w8, wf, 2);
        upSize2X(newBand, res, 4);
        upSize2X(a, z, 4);
        restoreDetail(oldBand, z, wf, gain * 0.015625f, res);
        const int from = 2 * b0, to = std::min(h, 2 * b1);
        // Rows are counted from 2 * lo inside the band: for b0 = 512 and lo = 496, full rows
        // 1024..2048 come from band rows 32..1056.
        res.rowRange(from - 2 * lo, to - 2 * lo).copyTo(out.rowRange(from, to));
    }
}

} // namespace reconstruction

// Validates floor, sizes out and picks one of the two forms. An out that already has the right
// size is kept whatever its type.
void TPImage::reconstructFull(const cv::Mat& oldY, const cv::Mat& newHalfY, cv::Mat& out, float gain, float floor)
{
    // floor keeps the gradient ratio's divisor above 0 in flat areas. The negated test also
    // refuses NaN, which floor <= 0 would let through.
    if (!(floor > 0.f))
        throw kFloor;
    if (out.size() != oldY.size() || out.dims != 2)
        out.create(oldY.rows, oldY.cols, oldY.type());
    // A view's planes are small and go whole; a full-size picture goes in
    // bands, which need the new plane to be the old one's half.
    const bool shared = prim::sharesMemory(out, oldY) || prim::sharesMemory(out, newHalfY);
    // Half sizes are rounded up, so an old luma of 2999 rows needs a new one of 1500.
    const bool halves = newHalfY.rows == (oldY.rows + 1) / 2 && newHalfY.cols == (oldY.cols + 1) / 2;
    // Bands start above 1024 half rows. Shared memory rules them out because a finished band would
    // overwrite input rows that the next band still reads as its margin.
    if (!shared && halves && oldY.type() == CV_16UC1 && newHalfY.type() == CV_16UC1 && out.type() == CV_16UC1 &&
        newHalfY.rows > 2 * reconstruction::kBandHalfRows)
        reconstruction::inBands(oldY, newHalfY, out, gain, floor, reconstruction::kBandHalfRows);
    else
        reconstruction::whole(oldY, newHalfY, out, gain, floor);
}
