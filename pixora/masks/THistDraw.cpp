/*
 * Draws an image's colour distribution as three filled curves, one per channel of the output. The
 * image is converted to 8-bit planes, each plane is counted into 256 bins, and all curves share
 * one vertical scale so their heights compare. The size must be set first, because the canvas and
 * the curve geometry both depend on it.
 */
#include "pixora/masks/THistDraw.h"

#include "pixora/image/TPImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBins = 256;
constexpr uchar kBackground = 50;
constexpr uchar kCurve = 200;

cv::Mat histogramOf(const cv::Mat& plane)
{
    const int channels[] = {0};
    const int sizes[] = {kBins};
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&plane, 1, channels, cv::Mat(), hist, 1, sizes, ranges, true, false);
    return hist;
}

// Counts that every channel shares at one end say nothing about colour.
void removeCommon(cv::Mat* hists, int bin)
{
    // Counts of 500, 300 and 900 in this bin become 200, 0 and 600.
    float low = hists[0].at<float>(bin);
    for (int c = 1; c < 3; ++c)
        low = std::min(low, hists[c].at<float>(bin));
    for (int c = 0; c < 3; ++c)
        hists[c].at<float>(bin) -= low;
}

double scaleOf(const cv::Mat* hists)
{
    double top = 0.0;
    for (int c = 0; c < 3; ++c) {
        double largest = 0.0;
        cv::minMaxLoc(hists[c], nullptr, &largest);
        // Capping at four times the mean keeps one tall spike from flattening the rest: with a
        // mean of 100 and a peak of 5000 the scale is 400.
        const double mean = cv::mean(hists[c])[0];
        top = std::max(top, std::min(largest, 4.0 * mean));
    }
    return top;
}

int binTop(float count, double scale, int height)
{
    const double n = static_cast<double>(std::lrint(count));
    double share = n / scale;
    // A zero scale makes 0/0, which is drawn at full height; taller counts are clipped to it. Rows
    // grow downwards, so a share of 0.25 at height 100 gives row 75.
    share = std::isnan(share) ? 1.0 : std::min(share, 1.0);
    return static_cast<int>(height * (1.0 - share));
}

} // namespace

void THistDraw::setHistSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void THistDraw::getHistMat(cv::Mat& picture, TPImage& image)
{
    cv::Mat red(image.m_Y.size(), CV_8UC1), green(image.m_Y.size(), CV_8UC1), blue(image.m_Y.size(), CV_8UC1);
    unsigned char* planes[3] = {red.data, green.data, blue.data};
    image.convertTopRGB8U(planes, static_cast<int>(red.step[0]));
    picture.create(m_height, m_width, CV_8UC3);
    calcHist(picture, red, green, blue);
}

void THistDraw::calcHist(cv::Mat& picture, cv::Mat& red, cv::Mat& green, cv::Mat& blue)
{
    // Blue comes first to match the channel order of the merged picture.
    cv::Mat hists[3] = {histogramOf(blue), histogramOf(green), histogramOf(red)};
    removeCommon(hists, 0);
    removeCommon(hists, kBins - 1);
    const double scale = scaleOf(hists);
    const int binWidth = static_cast<int>(std::lrint(m_width / 256.0));

    std::vector<cv::Mat> planes(3);
    for (int c = 0; c < 3; ++c) {
        planes[c] = cv::Mat(picture.rows, picture.cols, CV_8UC1, cv::Scalar(kBackground));
        int tops[kBins];
        for (int k = 0; k < kBins; ++k)
            tops[k] = binTop(hists[c].at<float>(k), scale, m_height);
        for (int i = 1; i < kBins; ++i) {
            const int x0 = (i - 1) * binWidth, x1 = i * binWidth;
            const cv::Point poly[5] = {{x0, m_height}, {x0, tops[i - 1]}, {x1, tops[i]}, {x1, m_height}, {x0, m_height}};
            cv::fillConvexPoly(planes[c], poly, 5, cv::Scalar(kCurve), cv::LINE_8, 0);
        }
    }
    cv::merge(planes, picture);
}
