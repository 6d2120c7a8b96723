#pragma once
// Matching the tone distribution of one 16-bit plane to another's: level and
// band-pass CDFs, a monotone matching table and a 256-point cubic remap.
// CDFs and tables are bins x 1 CV_32FC1. Level 65535 falls outside every bin.
#include <opencv2/core.hpp>

#include <string>

class HistMatch {
public:
    // Running share of the plane's levels, min-max normalized (0 everywhere
    // when flat).
    static bool computeCDF(const cv::Mat& plane, cv::Mat& cdf, int bins);
    // The same of plane - pyrUp(pyrDown(plane)) + 32767.
    static bool computeGradientCDF(const cv::Mat& plane, cv::Mat& cdf, int bins);
    // lut[i] = first reference entry reaching source entry i, as j / N.
    // Throws a const char* unless both CDFs are CV_32FC1.
    static bool match(const cv::Mat& cdfSrc, const cv::Mat& cdfRef, cv::Mat& lut);
    // dst = src through the cubic curve of lut's first 256 entries; levels at
    // 65279 and above unchanged. Throws a const char* for a src other than
    // CV_16UC1 or a lut of fewer than 256 floats.
    static bool remap(const cv::Mat& src, const cv::Mat& lut, cv::Mat& dst);
    // Debugging aid: draws the histogram off screen and drops the picture.
    static bool show(const std::string& name, const cv::Mat& hist);
};
