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

    // Multi-plane operations: plane i of the first list keeps its smooth
    // base, plane i of the second list gives its fine structure. 16-bit lists
    // (all planes CV_16UC1 of one size) are scaled to 0..1 inside; the
    // result list must hold at least as many Mats as the first list (each is
    // (re)made to fit). Lists longer than a weight table take weight 1.
    // Throws on bad lists and, except proc, when setup has not given
    // positive scales. Always true.

    // Float planes (CV_32FC1), at least three per list; fills out[0..2] with
    // S1 + second - S2, adaptive-manifold smoothing at range 0.5, spatial 25.
    bool proc(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out);
    // Adaptive manifolds over both lists together, 1024-pixel tiles with
    // 32-pixel overlaps.
    bool proc1(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out);
    // Whole image: adaptive-manifold base of the first list + 2 x (second -
    // 32768), the second list holding half-amplitude fine structure.
    bool proc2(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out);
    // Domain transform over both lists merged (metric 1), tiles without
    // overlap. proc3..proc6 set the process-wide thread policy.
    bool proc3(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out);
    // First list smoothed along the edges of the second, plus third - 32768.
    bool proc4(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second,
               const std::vector<cv::Mat>& third, std::vector<cv::Mat>& out);
    // First list smoothed along the second's edges, plus the second's own
    // fine structure (domain transform, metric 0).
    bool proc5(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out);
    // Each list smoothed by its own adaptive manifolds; colour planes 1 and 2
    // weigh three times.
    bool proc6(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out);

    float m_spatial = 0.0f;
    float m_range = 0.0f;
    std::vector<cv::Mat> m_blockIn;
    std::vector<cv::Mat> m_blockOut;
    std::vector<cv::Mat> m_smoothed;
    std::vector<cv::Mat> m_residual;
    std::vector<cv::Mat> m_floatPlanes;
    AFilter m_afilter;
    BlockProcessor m_blocks;
    DTFilter m_dtfilter;
    cv::Mat m_merged;

private:
    void checkScales(const char* op) const;
    // Plans the tiles over first ++ second into out ++ scratch planes.
    void startTiles(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second,
                    std::vector<cv::Mat>& out, int overlap, const char* op);
    template <class Step>
    void runTiles(Step&& step);
};
