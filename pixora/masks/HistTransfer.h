#pragma once
// 256-bin histogram matching of signed 16-bit samples.
#include <opencv2/core.hpp>

class HistTransfer {
public:
    // Smoothed 256-bin histograms of the three channels of a CV_16SC3 image
    // over lower..upper (inclusive); hist holds three arrays of 256 bins.
    static void computeHist(cv::Mat& image, int lower, int upper, int** hist);
    // Clip level for strength s (0..1), total count n and top-bin fraction q.
    int clipLevel(float s, float n, float q) const;
    // Fills table (65536 entries) with the map that gives values distributed
    // like source (256 bins over lower..upper) the distribution of target.
    // With lower < 0 the entry of input x sits at (x - lower + 32768) mod
    // 65536, otherwise at (x - lower) mod 65536.
    static void transfer1D(int* source, int* target, int lower, int upper, short* table, int sourceClip,
                           int targetClip, float s);
    // Gaussian smoothing of n (1..256) bins in place at strength s.
    static void filterHist(int* hist, int n, float s);
};
