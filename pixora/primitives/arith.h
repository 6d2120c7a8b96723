#pragma once
// Element-wise arithmetic of single-precision float planes.
//
// Sources and destination are one-channel float planes (ROIs allowed). dst is
// (re)created with the first source's size unless it already has it, and may
// be one of the sources. Every result is one single-precision operation per
// pixel. Throws a const char* when a source is not float one channel or the
// sources' sizes differ.
#include <opencv2/core.hpp>

namespace prim {

void add32f(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst);  // dst = a + b
void sub32f(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst);  // dst = a - b
void mul32f(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst);  // dst = a * b
void div32f(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst);  // dst = a / b
void sqr32f(const cv::Mat& a, cv::Mat& dst);                    // dst = a * a
void addC32f(const cv::Mat& a, float c, cv::Mat& dst);          // dst = a + c
void set32f(float value, cv::Mat& dst);                         // every pixel of dst (which must exist)

} // namespace prim
