#pragma once
// Three-dimensional colour look-up table over 16-bit triples with trilinear
// interpolation. A plain structure: the owner provides the table storage and
// fills the ranges and sizes before use; no operation allocates. Internal to
// the library.
#include <opencv2/core.hpp>

struct TLut3D {
    enum COLOR_ORDER {
        // Identity entry i: channel 0 from i mod N, channel 2 from i / N^2.
        CHANNEL0_FASTEST = 0,
        // Channel 2 from i mod N, channel 0 from i / N^2: the layout the lookup reads.
        CHANNEL2_FASTEST = 1,
    };
    enum LUT3D_INTERP { LUT3D_NONE = 0, LUT3D_LINEAR = 1 };

    // Identity grid of size^3 entries, `channels` 16-bit values apart.
    // Throws a const char* for fewer than 3 channels, another order, a size
    // below 2 or no table (nothing written).
    void initialize(int size, int channels, COLOR_ORDER order);
    // out becomes a view (not a copy) of the grid: m_cubeSize rows of
    // m_cubeSize^2 CV_16UC3 pixels.
    void getLut3DAsMat16UC3(cv::Mat& out);
    // CV_16UC3 in and out, else throws; interpolation 1 runs LookupLinear,
    // any other leaves out untouched.
    void applyLutOn16UC3Mat(cv::Mat& in, cv::Mat& out, LUT3D_INTERP interp) const;
    // Every pixel of in through the grid into the same position of out,
    // which must be at least as large. Throws on a grid size below 1 or no table.
    void LookupLinear(cv::Mat& in, cv::Mat& out) const;
    // One interpolated triple from the eight corners; fa, fb, fc are the
    // fraction triples along channel 0 (slowest), 1 and 2 (fastest). Every
    // stage truncates.
    void linearInterpolateRGB(unsigned short* q, unsigned short* v0, unsigned short* v1, unsigned short* v2,
                              unsigned short* v3, unsigned short* v4, unsigned short* v5, unsigned short* v6,
                              unsigned short* v7, float* fa, float* fb, float* fc) const;

    float m_inMin[3];
    float m_inMax[3];
    int m_gridSize[3];
    int m_cubeSize;
    unsigned short* m_table;
};
