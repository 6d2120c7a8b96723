/*
 * Builds a tone curve that gives one 16-bit plane the level distribution of another, then applies
 * it. A plane becomes a normalized cumulative histogram, of its levels or of its fine detail; two
 * such histograms become a matching table, and the table becomes a full 65536-entry curve for the
 * pixel lookup. Nothing carries over between calls except per-thread scratch planes, whose
 * contents are rewritten on each use.
 */
#include "pixora/tone/HistMatch.h"

#include "pixora/primitives/lutcubic.h"
#include "pixora/primitives/ramp.h"
#include "pixora/primitives/threads.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

bool HistMatch::computeCDF(const cv::Mat& plane, cv::Mat& cdf, int bins)
{
    if (bins < 1)
        throw "ERROR - HistMatch::computeCDF - bins below 1";
    cv::Mat hist;
    const int channels[] = {0};
    const int sizes[] = {bins};
    const float range[] = {0.0f, 65535.0f};
    const float* ranges[] = {range};
    cv::calcHist(&plane, 1, channels, cv::Mat(), hist, 1, sizes, ranges, true, false);
    cdf.create(bins, 1, CV_32FC1);
    float sum = 0.0f;
    for (int i = 0; i < bins; ++i) {
        sum += hist.at<float>(i);
        cdf.at<float>(i, 0) = sum;
    }
    // The running sum never falls, so unless it is flat its first entry maps to 0 and its last to
    // 1. The first bin's share is thereby subtracted: counts 2, 1, 1 give sums 2, 3, 4 and then 0,
    // 0.5, 1.
    cv::normalize(cdf, cdf, 0.0, 1.0, cv::NORM_MINMAX);
    return true;
}

bool HistMatch::computeGradientCDF(const cv::Mat& plane, cv::Mat& cdf, int bins)
{
    // Kept per thread: a repeated transfer would otherwise touch fresh pages
    // for three planes on every pass.
    thread_local cv::Mat down, up, band;
    cv::pyrDown(plane, down, cv::Size(), cv::BORDER_REFLECT_101);
    cv::pyrUp(down, up, plane.size(), cv::BORDER_REFLECT_101);
    // Centres zero detail on 32767 so that negative differences survive in the unsigned result;
    // sums outside 0 to 65535 saturate.
    cv::addWeighted(plane, 1.0, up, -1.0, 32767.0, band);
    return computeCDF(band, cdf, bins);
}

bool HistMatch::match(const cv::Mat& cdfSrc, const cv::Mat& cdfRef, cv::Mat& lut)
{
    if (cdfSrc.type() != CV_32FC1 || cdfRef.type() != CV_32FC1)
        throw "ERROR - HistMatch::match - CDFs must be CV_32FC1";
    const int N = cdfSrc.rows, M = cdfRef.rows;
    lut.create(N, 1, CV_32FC1);
    // k is where the last search stopped. Source entries of a CDF do not fall, so no earlier
    // reference entry can qualify and the walk stays linear in N + M. Source 0, 0.5, 1 against
    // reference 0, 0.2, 1 hits j = 0, 2, 2 and gives 0, 2/3, 2/3.
    int k = 0;
    for (int i = 0; i < N; ++i) {
        // No qualifying reference entry for the first source entry: level 0.
        lut.at<float>(i, 0) = i > 0 ? lut.at<float>(i - 1, 0) : 0.0f;
        const float src = cdfSrc.at<float>(i, 0);
        for (int j = k; j < M; ++j) {
            const float ref = cdfRef.at<float>(j, 0);
            const float diff = ref - src;
            if (std::fabs(static_cast<double>(diff)) < 1e-10 || ref > src) {
                lut.at<float>(i, 0) = static_cast<float>(j) / static_cast<float>(N);
                k = j;
                break;
            }
        }
    }
    return true;
}

bool HistMatch::remap(const cv::Mat& src, const cv::Mat& lut, cv::Mat& dst)
{
    if (src.type() != CV_16UC1)
        throw "ERROR - HistMatch::remap - source must be CV_16UC1";
    if (lut.depth() != CV_32F || lut.total() * lut.channels() < 256)
        throw "ERROR - HistMatch::remap - lut must hold 256 floats";
    const cv::Mat table = lut.isContinuous() ? lut : lut.clone();
    const float* t = table.ptr<float>();
    int levels[256], values[256];
#pragma omp parallel for schedule(static)
    for (int k = 0; k < 256; ++k) {
        // The last knot, k = 255, lies at 65279, so the knots end short of 65535.
        levels[k] = k * 65535 / 256;
        // Converting an out-of-range float to int is undefined, so large values are limited first
        // and NaN or infinity becomes 0.
        const float v = t[k] * 65535.0f;
        values[k] = std::isfinite(v) ? static_cast<int>(std::fmax(-2.0e9f, std::fmin(2.0e9f, v))) : 0;
    }
    // The curve is a function of the 16-bit value alone: evaluate it once
    // per value, then look pixels up.
    std::vector<uint16_t> curve(65536);
    prim::ramp16u(curve.data(), 65536, 0.0f, 1.0f);
    prim::lutCubic16u(curve.data(), 65536, values, levels, 256);
    const cv::Mat in = src; // src may be dst
    dst.create(in.rows, in.cols, CV_16UC1);
    const uint16_t* c = curve.data();
    prim::parallelRows(in.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint16_t* s = in.ptr<uint16_t>(y);
            uint16_t* d = dst.ptr<uint16_t>(y);
            for (int x = 0; x < in.cols; ++x)
                d[x] = c[s[x]];
        }
    });
    return true;
}

bool HistMatch::show(const std::string&, const cv::Mat& hist)
{
    cv::Mat h;
    cv::normalize(hist, h, 0.0, 400.0, cv::NORM_MINMAX, CV_32F);
    const int bins = static_cast<int>(h.total());
    std::vector<cv::Point> points(bins);
    const cv::Mat flat = h.isContinuous() ? h : h.clone();
    const float* p = flat.ptr<float>();
    // Picture rows grow downward, so subtracting from 400 puts the tallest bin at the top.
    for (int i = 0; i < bins; ++i)
        points[i] = cv::Point(cvRound(i * 512.0 / bins), cvRound(400.0 - p[i]));
    cv::Mat picture(400, 512, CV_8UC3, cv::Scalar(0, 0, 0));
    if (!points.empty())
        cv::polylines(picture, points, false, cv::Scalar(255, 0, 0), 2, cv::LINE_8);
    return true;
}
