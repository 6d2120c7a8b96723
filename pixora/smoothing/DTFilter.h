#pragma once
// Domain-transform edge-preserving smoother (recursive filter and normalized
// convolution). A plain record: owners write the four fields directly, in this
// order and width, or call setup.
#include <opencv2/core.hpp>

#include <vector>

// +infinity, closing every row of domain coordinates so interval searches end.
extern const double myinf;

class DTFilter {
public:
    enum METRIC : int { METRIC_L1 = 0, METRIC_L2SQR = 1 };

    float m_sigmaS;
    float m_sigmaR;
    float m_iterations;
    METRIC m_metric;

    // Stores the parameters and sets the process-wide thread policy (at most
    // four threads, nested on, dynamic off).
    bool setup(float sigma_s, float sigma_r, int iterations, METRIC metric);

    // Forward differences toward the next sample; the last column (and for
    // diffy the last row) stays 0.
    bool diffx(const cv::Mat& in, cv::Mat& out);
    bool diffy(const cv::Mat& in, cv::Mat& out);
    // Channel sum of a difference image; last row and column stay 0.
    bool csum(const cv::Mat& d, cv::Mat& out, METRIC metric);
    bool diffx(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out);
    bool diffy(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out);
    // Sum across the planes of a list, over whole planes.
    bool csum(const std::vector<cv::Mat>& d, cv::Mat& out, METRIC metric);

    bool RF(const cv::Mat& in, cv::Mat& out, float sigma_s, float sigma_r, int N);
    bool CRF(const cv::Mat& in, const cv::Mat& guide, cv::Mat& out, float sigma_s, float sigma_r,
             int N);
    bool RF(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, float sigma_s,
            float sigma_r, std::vector<cv::Mat>& guide);
    bool RFCH(cv::Mat& img, cv::Mat& dH, float sigma);
    bool RFCV(cv::Mat& img, cv::Mat& dV, float sigma);
    bool RFCV1(cv::Mat& img, cv::Mat& dV, float sigma);
    bool RFC(std::vector<cv::Mat>& planes, cv::Mat& dH, float sigma);

    bool NC(cv::Mat& img, cv::Mat& ct, float r);
    bool IC(cv::Mat& img, cv::Mat& ct, float r);
    bool NCF(const cv::Mat& in, cv::Mat& out, float sigma_s, float sigma_r);
    bool ICF(const cv::Mat& in, cv::Mat& out, float sigma_s, float sigma_r);

    // mode 0: recursive filter (3 iterations), mode 1: normalized convolution;
    // other modes leave out untouched.
    bool proc(const cv::Mat& in, cv::Mat& out, int mode);
    // mode 0: plane-list recursive filter (m_iterations); an empty guide list
    // is filled with the input planes.
    bool proc(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int mode,
              std::vector<cv::Mat>& guide);
    // mode 0: in filtered along the edges of guide (3 iterations).
    bool proc(const cv::Mat& in, const cv::Mat& guide, cv::Mat& out, int mode);
};
