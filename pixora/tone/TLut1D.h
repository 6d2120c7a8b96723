#pragma once
// One-dimensional look-up table from 8- or 16-bit samples (OpenCV depth codes
// 0 and 2) to 8- or 16-bit samples: 256 entries for 8-bit input, 65536 for
// 16-bit input, of the output's width. The object owns its table.
#include <opencv2/core.hpp>

class TLut1D {
public:
    // Throws "ERROR - TLut1D::TLut1D - type" for a pair other than 0/0, 0/2, 2/2, 2/0.
    TLut1D(int typeIn, int typeOut);
    ~TLut1D();
    TLut1D(const TLut1D&) = delete;
    TLut1D& operator=(const TLut1D&) = delete;

    // out = table[in]. out is a header by value: it keeps its data when it
    // already has in's rows and columns and the output type (also when it is
    // in itself); otherwise it is allocated here and the caller's matrix is
    // not written. in must be one channel of the input depth.
    void apply(const cv::Mat& in, cv::Mat out);
    // In place through a second header of m (a 16- to 8-bit table leaves m unchanged).
    void apply(cv::Mat m);
    // No effect.
    void curve(int* levels, int* values, int n, int mode);

    int m_typeIn;
    int m_typeOut;
    void* m_lut_p;
};
