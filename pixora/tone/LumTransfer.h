#pragma once
// Gives a 16-bit luma plane the luminance character of a reference: each pass
// matches the band-pass distribution through a local tone filter, then the
// level distribution through a cubic tone curve.
#include <opencv2/core.hpp>

class LocalFilter;

class LumTransfer {
public:
    LumTransfer();
    ~LumTransfer();
    LumTransfer(const LumTransfer&) = delete;
    LumTransfer& operator=(const LumTransfer&) = delete;

    // ref: non-empty CV_16UC1 (throws a const char* otherwise, nothing kept).
    bool setup(const cv::Mat& ref, int iterations);
    // in: CV_16UC1 of at least 2 x 2 (throws a const char* otherwise). With
    // no pass to run (count below 1, or no set-up) out is a copy of in.
    bool proc(const cv::Mat& in, cv::Mat& out);

    LocalFilter* m_filter_p;
    int m_iterations = 0;
    cv::Mat m_curGradCdf;
    cv::Mat m_refCdf;
    cv::Mat m_refGradCdf;
    cv::Mat m_curCdf;
    cv::Mat m_lut;
    cv::Mat m_spare;

private:
    // Working plane, kept between calls on planes of one size.
    cv::Mat m_work;
};
