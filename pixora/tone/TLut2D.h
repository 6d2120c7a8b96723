#pragma once
// Holder of up to 16 tables of 65536 16-bit entries for subclasses that map
// sample pairs; its apply and compute operations have no effect.
#include <opencv2/core.hpp>

class TLut2D {
public:
    // Allocates tables 0 .. min(n, 16) - 1 (not filled).
    explicit TLut2D(int n);
    TLut2D(const TLut2D&) = delete;
    TLut2D& operator=(const TLut2D&) = delete;

    // Maps one sample pair through table `lut`; nothing here calls it.
    virtual void map2D(int lut, unsigned short& a, unsigned short& b) = 0;
    virtual ~TLut2D();

    // No effect.
    void apply(const cv::Mat& in, cv::Mat& out0, cv::Mat& out1);
    // No effect.
    void computeLUT();

    int m_nLut;
    unsigned short* m_lut2D_p[16];
};
