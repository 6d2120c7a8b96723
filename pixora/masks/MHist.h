#pragma once
// Colour distribution of a three-plane 16-bit image: 1024-bin histograms of
// the three coordinates of its colours in each of twelve fixed orthonormal
// bases.
#include <opencv2/core.hpp>

#include <string>
#include <vector>

class MHist {
public:
    static constexpr int kBases = 12;
    static constexpr int kBins = 1024;

    MHist();
    MHist(const MHist&) = default;
    ~MHist();
    // Shares the planes with other (reference counted), copies the floats.
    MHist& operator=(const MHist& other);

    // All twelve rows from three CV_16UC1 planes of equal size. Returns 1.
    int compute(const std::vector<cv::Mat>& planes);
    // Row r from a CV_16SC3 image already expressed in basis r. Returns 1.
    int computeHist(cv::Mat& image, int r);
    // Marks the object filled; nothing else changes. Returns 1.
    int computeComp(cv::Mat& image);

    // Text form: an OpenCV persistence (XML) document held in memory.
    int save(std::string& text);
    // Returns 1, or 0 with the object unchanged when the text is not a
    // complete histogram document.
    int load(const std::string& text);
    int show(const std::string& name, int flags);

    // Levels and values (1026 each) of the piecewise-linear map that gives
    // this object's distribution of basis r, channel ch that of target's.
    int transfer1D(const MHist& target, int* values, int* levels, float s, int r, int ch) const;
    int clipLevel(float s, float n, float q) const;
    // Gaussian smoothing of 1024 bins in place at strength s.
    int filterHist(int* hist, float s) const;

    // Matrix r maps a colour (c0, c1, c2) to basis r: out_i = sum_k m[i][k] c_k
    // + m[i][3]. gRinv[r] is the transpose of gR[r].
    static const float gR[kBases][3][4];
    static const float gRinv[kBases][3][4];

    bool m_bEmpty;
    cv::Mat m_hist;   // 12 x 3072 CV_32SC1: row r, channel ch at columns 1024 ch ...
    cv::Mat m_maxVal; // 12 x 1 CV_32SC3
    cv::Mat m_minVal; // 12 x 1 CV_32SC3
    cv::Mat m_step;   // 12 x 1 CV_32SC3
    float m_histMax;
    float m_clipLevel;
    float m_totalPixels;
};
