#pragma once
// 65536-entry luminance table computed from a per-sample mapping on a coarse
// grid (4096 samples at Y = 16 i with both differences at 32767) and
// up-sampled linearly. Subclasses give the mapping; it is called from several
// threads at once and must not write shared state.
#include <opencv2/core.hpp>

class TLutY16U {
public:
    TLutY16U();
    TLutY16U(const TLutY16U&) = delete;
    TLutY16U& operator=(const TLutY16U&) = delete;

    virtual void mapYDrDb(unsigned short& Y, unsigned short& Dr, unsigned short& Db) = 0;
    // Declared after the mapping so the mapping keeps the first slot.
    virtual ~TLutY16U();

    // Allocates the table when it is missing; returns it.
    unsigned short* setupYLUT();
    // With true and a table: the table from the mapping. False: nothing.
    void computeLUT16U(bool compute);
    // Computes the table, then applies it in place; CV_16UC1 only.
    bool proc(cv::Mat& inOutY16U);
    // outY = table[inY].
    void applyYLUT(const cv::Mat& inY, cv::Mat& outY);

    unsigned short* m_lutY_p;
};
