#pragma once
// Recombination of the smooth base of one plane with the fine structure of
// another plane of the same size. The single-plane operations smooth on the
// bilateral grid; the plane lists and filters below serve the multi-plane
// processors.
#include "pixora/smoothing/AFilter.h"
#include "pixora/smoothing/BlockProcessor.h"
#include "pixora/smoothing/DTFilter.h"

#include <opencv2/core.hpp>

#include <vector>

class TProgress;

class TMR {
public:
    TMR() = default;
    TMR(const TMR&) = delete;
    TMR& operator=(const TMR&) = delete;

    // Single-plane operations: spatial = grid cell size in pixels, range =
    // grid range bin in units of 16384 grey levels. Always true.
    bool setup(float spatial, float range);

    // inOut (CV_16UC1) := its smoothing guided by ref + ref's fine structure
    // (ref minus its own smoothing), saturated. False when the reporter asks
    // to stop at 40, 80 or 100 of 100.
    bool procC1(cv::Mat& inOut, const cv::Mat& ref, TProgress* progress);
    // inOut := inOut + the smoothed difference ref - inOut (clipped to
    // -32768..32767 before smoothing), saturated. Always true.
    bool procC2(cv::Mat& inOut, const cv::Mat& ref);

    float m_spatial;
    float m_range;
    std::vector<cv::Mat> m_blockIn;
    std::vector<cv::Mat> m_blockOut;
    std::vector<cv::Mat> m_smoothed;
    std::vector<cv::Mat> m_residual;
    std::vector<cv::Mat> m_floatPlanes;
    AFilter m_afilter;
    BlockProcessor m_blocks;
    DTFilter m_dtfilter;
    cv::Mat m_merged;
};
