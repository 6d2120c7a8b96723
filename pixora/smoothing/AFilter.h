#pragma once
// Adaptive-manifold edge-aware filter: the guide is approximated by a tree of
// smooth manifolds; source values are splatted onto each, blurred along it and
// sliced back, and the sums over all manifolds are normalised.
#include "pixora/smoothing/DTFilter.h"

#include <opencv2/core.hpp>

#include <deque>
#include <vector>

class AFilter {
public:
    AFilter();
    ~AFilter();
    AFilter(const AFilter&) = delete;
    AFilter& operator=(const AFilter&) = delete;

    // Note the order: range scale first, spatial second (the reverse of setSigma).
    bool setup(float sigmaR, float sigmaS, int, int pcaIterations, const std::vector<cv::Mat>& guide);
    bool setup(float, float, int, int, const cv::Mat&);
    bool setSigma(float sigmaS, float sigmaR);

    // Tree height for the scales (at least 2).
    int compute2(float sigmaS, float sigmaR);
    // Power iterations toward the unit principal direction of diff over the
    // cluster's pixels; v holds the start vector (diff.size() floats).
    void compute3(std::vector<cv::Mat>& diff, int iterations, cv::Mat& v, cv::Mat& cluster);
    // Shifted, centred, weighted neighbourhood planes, optionally reduced by PCA.
    void compute1(std::vector<cv::Mat>& planes, int radius, std::vector<cv::Mat>& out,
                  int components);

    // Recursive exponential smoothing, forward and backward along rows then columns.
    void hFilter(const std::vector<cv::Mat>& src, float sigma, std::vector<cv::Mat>& dst);
    void hFilter(const cv::Mat& src, float sigma, cv::Mat& dst);
    void hFilterHorizontal(cv::Mat& image, float sigma);
    void hFilterVertical(cv::Mat& image, float sigma);

    // One node of the manifold tree: source, guide, manifold (in/out), cluster,
    // sigma_s, sigma_r, level, tree height, power iterations.
    void build(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& guide,
               std::vector<cv::Mat>& manifold, cv::Mat& cluster, float sigmaS, float sigmaR,
               int level, int height, int iterations);
    // Self-contained: source, sigma_s, sigma_r, height (<= 0: computed), guide
    // (filled from the source when empty), power iterations (0: 1), output.
    void build(std::vector<cv::Mat>& src, float sigmaS, float sigmaR, int height,
               std::vector<cv::Mat>& guide, int iterations, std::vector<cv::Mat>& out);
    // Projection stage only, on images with interleaved channels.
    void build(const cv::Mat& src, const cv::Mat& guide, cv::Mat& manifold, cv::Mat& cluster,
               float sigmaS, float sigmaR, int level, int height, int iterations);
    // Linear resize by exact factors, pixel centres aligned, ceil target size.
    void resampling(const cv::Mat& src, cv::Mat& dst, double fx, double fy);

    bool proc(const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst);
    bool proc(const cv::Mat&, cv::Mat&);

    float m_sigmaS;
    float m_sigmaR;
    int m_pcaIterations;
    std::vector<cv::Mat> m_guide;
    std::vector<cv::Mat> m_sums;
    cv::Mat m_minDist;
    DTFilter m_dtFilter;
    std::vector<cv::Mat> m_blurred;
    cv::Mat m_alpha;
    cv::Mat m_cluster;
    std::vector<cv::Mat> m_eta;
    std::vector<cv::Mat> m_diff;
    cv::Mat m_diffMat;
    cv::Mat m_etaMat;
    cv::Mat m_tmp;
    cv::Mat m_dist;
    cv::Mat m_weight;
    std::vector<cv::Mat> m_splat;
    cv::Mat m_diffSqMat;
    std::vector<cv::Mat> m_etaMinus, m_etaPlus;
    cv::Mat m_theta, m_thetaMinus, m_thetaPlus;
    cv::Mat m_clusterMinus, m_clusterPlus;

private:
    // Children of one tree level, kept per level so the minus subtree cannot
    // overwrite what the plus child is built from; reused between calls. A
    // deque: growing it keeps the levels the recursion still refers to.
    struct Level {
        cv::Mat clusterMinus, clusterPlus, thetaMinus, thetaPlus;
        std::vector<cv::Mat> etaMinus, etaPlus;
    };
    std::deque<Level> m_levels;
    std::vector<cv::Mat> m_etaFull; // full-size first manifold, buffers reused
    cv::Mat m_splatAll;             // splat planes interleaved for the blur
    cv::Mat m_joint;                // reduced manifold interleaved, the blur's guide
    cv::RNG m_rng;                  // reseeded by every run: repeatable splits

    void smoothInPlace(std::vector<cv::Mat>& planes, float sigma);
    void buildChild(const std::vector<cv::Mat>& guide, const std::vector<cv::Mat>& parent,
                    const cv::Mat& theta, float df, float sigma, std::vector<cv::Mat>& eta);
};
