#pragma once
// Helpers shared by the test programs (this folder is not a test program).
#include <functional>
#include <string>

#include <opencv2/core.hpp>

// The text a call throws as const char*, or "<nothing thrown>".
inline std::string thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const char* text) {
        return text;
    }
    return "<nothing thrown>";
}

// Largest absolute difference of two planes of one size, any depths.
inline double maxAbsDiff(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat x, y;
    a.convertTo(x, CV_64F);
    b.convertTo(y, CV_64F);
    return cv::norm(x, y, cv::NORM_INF);
}
