#pragma once
// Edge-preserving smoothing of one 8- or 16-bit plane with a bilateral grid:
// pixels are accumulated into a coarse (column, row, guide value) grid, the
// grid is blurred along all three axes and read back by trilinear
// interpolation at each pixel's place and guide value.
#include <opencv2/core.hpp>

class TProgress;

class BilateralFilter {
public:
    BilateralFilter();
    ~BilateralFilter();
    BilateralFilter(const BilateralFilter&) = delete;
    BilateralFilter& operator=(const BilateralFilter&) = delete;

    // Smooths inOut (CV_8UC1 or CV_16UC1) in place, guided by edge (one
    // channel, inOut's size) or by inOut itself when edge is empty. s pixels a
    // grid cell (at least 2, else false), r guide values a range bin (at least
    // 1). False also when the reporter asks to stop. Bad input throws.
    bool proc(const cv::Mat& edge, cv::Mat& inOut, int s, int r, TProgress* progress);
    bool setup(const cv::Mat& guide, int width, int height, int s, int r, bool sixteenBit);
    void gridInit(float weightInit, float valueInit);
    void alloc();
    void dealloc();
    void buildGrid(cv::Mat& inOut, const cv::Mat& guide);
    void filterGrids();
    void interpGrid(cv::Mat& inOut, const cv::Mat& guide);
    // Recursive Gaussian of one line (length samples, stride floats apart), in place.
    void iir(float* data, int length, int stride, float sigma, int numSteps);
    static bool gradientGuide(const cv::Mat& in, cv::Mat& out, int radius);

    bool m_is16U;
    int m_gridW;
    int m_gridH;
    int m_gridD;
    float* m_weightGrid_p;
    float* m_valueGrid_p;
    int m_padXY;
    int m_padZ;
    int m_minGuide;
    int m_width;
    int m_height;
    int m_spatialSampling;
    int m_rangeSampling;
    int m_pending;

private:
    size_t cellCount() const;
    void release() noexcept;
};
