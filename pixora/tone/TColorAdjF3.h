#pragma once
// Colour adjustment of the red and blue differences: two colour shifts, a
// saturation slope and a low-saturation band, computed on a 33 x 33 x 33
// lattice over (Y, Dr, Db) and applied per pixel by trilinear interpolation,
// the chroma first scaled by the luminance gain between two luminance planes.
// The caller writes m_amount and sets m_changed; the next computeLUT16U
// rebuilds the lattice once.
#include <opencv2/core.hpp>

class TColorAdjF3 {
public:
    // p0 .. p5: factors of the first shift (p0 positive, p1 negative
    // amounts), the second shift (p2, p3), the saturation slope (p4) and
    // the low-saturation band (p5). The lattice starts as the identity.
    TColorAdjF3(float p0, float p1, float p2, float p3, float p4, float p5);
    ~TColorAdjF3();
    TColorAdjF3(const TColorAdjF3&) = delete;
    TColorAdjF3& operator=(const TColorAdjF3&) = delete;

    // Rebuilds the lattice when m_changed is set; always prints the time taken.
    void computeLUT16U();
    // outDr/outDb (allocated here) from Dr/Db, the luminance gain Y0 -> Y1
    // and the lattice at Y1. Four CV_16UC1 planes of one size, else throws.
    bool proc(const cv::Mat& Y0, const cv::Mat& Y1, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& outDr,
              cv::Mat& outDb);

    float m_amount[4];
    bool m_changed;
    unsigned char* m_lut8_p;
    int m_shift;
    float m_step;
    float m_levelScale;
    float m_param[6];
    unsigned short m_gridDr[33][33][33];
    unsigned short m_gridDb[33][33][33];

private:
    void computeLevel(int i, float slope, float w0, float w1);
};
