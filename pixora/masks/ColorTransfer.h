#pragma once
// Moves the colour distribution of a three-plane 16-bit image toward a
// reference distribution, one basis of MHist::gR after the other.
#include "pixora/masks/MHist.h"

#include <opencv2/core.hpp>

#include <vector>

class ColorTransfer {
public:
    static constexpr int kPoints = MHist::kBins + 2;

    ColorTransfer();
    ~ColorTransfer();
    ColorTransfer(const ColorTransfer&) = delete;
    ColorTransfer& operator=(const ColorTransfer&) = delete;

    // Keeps reference (shared) and a private copy of source. Returns 1.
    int updateF(const MHist& reference, const MHist& source);
    // Three CV_16UC1 planes of equal size in, three new planes out. Returns 1.
    int proc(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out);

    // proc's sample conversions: three CV_16UC1 planes to one CV_16SC3 image
    // with 32767 at 0, and back into three new planes.
    static void toSigned(const std::vector<cv::Mat>& planes, cv::Mat& image);
    static void toPlanes(const cv::Mat& image, std::vector<cv::Mat>& planes);

    int* m_values[MHist::kBases][3];
    int* m_levels[MHist::kBases][3];
    MHist m_srcHist;
    MHist m_refHist;

private:
    void setClipLevels();

    // Every proc starts its running histogram maximum here, so one input
    // always gives one output.
    float m_srcHistMaxStart = 0.0f;
    // Working images kept between calls of one size.
    cv::Mat m_image;
    cv::Mat m_rotated;
};
