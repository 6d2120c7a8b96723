#pragma once
// The image of the effect pipeline: full-resolution 16-bit luma, half-resolution
// colour differences and fourth plane, its place in the full picture, a change
// stamp and the stamps its content was computed from. Members are public and
// their order is part of the exported interface.
#include "pixora/image/TUidDepends.h"

#include <opencv2/core.hpp>

class TUid;

class TPImage {
public:
    TPImage(int w, int h);
    TPImage(const TPImage& other);
    ~TPImage();

    TPImage& operator=(const TPImage& other);

    void create(int w, int h, bool);
    void release();
    TPImage clone() const;
    cv::Mat getfY() const;
    void setUid(const TUid* uid);

    static cv::Mat MatRoi(const cv::Mat& src, int x, int y, int w, int h, int dec, bool half, bool smooth);

    // Full-resolution luma after half-resolution work: the cubic 2x up-size of
    // newHalfY plus gain times the fine detail of oldY, weighted by how much
    // the local gradients changed; floor (> 0) regularises the gradient ratio.
    // out is (re)allocated at oldY's size unless it has it.
    static void reconstructFull(const cv::Mat& oldY, const cv::Mat& newHalfY, cv::Mat& out, float gain,
                                float floor);

    cv::Mat m_Y;
    cv::Mat m_halfY;
    float m_scaleFactor;
    cv::Mat m_Dr;
    cv::Mat m_Db;
    cv::Mat m_alpha;
    int m_roiX;
    int m_roiY;
    int m_dec;
    TUid* m_uid;
    bool m_uidBorrowed;
    TUidDepends m_depends;

    static int m_count;
    static unsigned char* m_lutFullToEdge_p;
    static unsigned short* m_lutEdgeToFull_p;
};
