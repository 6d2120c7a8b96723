#pragma once
// Three 16-bit planes to one signed three-channel image and back, as the
// colour histograms and the colour transfer need them.
#include <opencv2/core.hpp>

#include <vector>

namespace signedcolor {

// Three CV_16UC1 planes (type checked by the caller) interleaved and converted
// to CV_16SC3 by OpenCV's rule for v * a + b. Planes of different sizes raise
// OpenCV's error before anything is written.
void toSigned(const std::vector<cv::Mat>& planes, cv::Mat& image, double a, double b);

// A CV_16SC3 image converted by OpenCV's rule for v * a + b to 16-bit
// unsigned and split into three new CV_16UC1 planes.
void toPlanes(const cv::Mat& image, std::vector<cv::Mat>& planes, double a, double b);

} // namespace signedcolor
