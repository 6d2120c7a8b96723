#pragma once
// The image of the effect pipeline: full-resolution 16-bit luma, half-resolution
// colour differences and fourth plane, its place in the full picture, a change
// stamp and the stamps its content was computed from. Members are public and
// their order is part of the exported interface.
#include "pixora/image/TUidDepends.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class TColourRule;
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

    // Loading from RGB (resizes the image, renews its stamp, drops any
    // half-resolution luma). Planar buffers: stride in bytes, 0 for rows
    // without gaps. Nothing happens for an empty size.
    void convertFrompRGB(unsigned short** planes, int width, int height, int stride);
    void convertFrompRGB15U(unsigned short** planes, int width, int height, int stride);
    // Interleaved blue, green, red, ignored: the stride is used as given, in
    // bytes (8-bit) or in samples (16-bit).
    void convertFrom(const unsigned char* data, int width, int height, int stride);
    // The same with every row first passed through rowFn(ctx, row, out,
    // width) into a kept row of 4-byte pixels (a colour transform fused with
    // the loading: no converted copy of the whole picture).
    void convertFrom(const unsigned char* data, int width, int height, int stride,
                     void (*rowFn)(void*, const unsigned char*, unsigned char*, int), void* ctx);
    void convertFrom(const unsigned short* data, int width, int height, int stride);

    // Writing to the caller's planar RGB at the image's full size.
    void convertTopRGB(unsigned short** planes, int stride) const;
    void convertTopRGB15U(unsigned short** planes, int stride) const;
    void convertTopRGB8U(unsigned char** planes, int stride) const;
    // 8-bit RGB at the half resolution of the colour differences.
    void convertToHalfpRGB(unsigned char** planes, int stride) const;

    // Same-size converters: one rule at every position; outputs allocated by
    // the caller (PRGB2Y and PRGB15U2Y create theirs when it does not fit).
    static void RGB2YDRDB(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out);
    static void YDRDB2RGB(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out);
    static void YDRDB2RGB32F(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out);
    static void RGB32F2YDRDB(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out);
    static void YDRDB2RGB(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& R, cv::Mat& G, cv::Mat& B);
    void YDRDB2RGB15U(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& R, cv::Mat& G,
                      cv::Mat& B) const;
    void YDRDB2RGB8U(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& R, cv::Mat& G,
                     cv::Mat& B) const;
    void YDRDB2RGB32F(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& R, cv::Mat& G,
                      cv::Mat& B) const;
    static void PRGB2Y(const cv::Mat& R, const cv::Mat& G, const cv::Mat& B, cv::Mat& Y);
    static void PRGB15U2Y(const cv::Mat& R, const cv::Mat& G, const cv::Mat& B, cv::Mat& Y);

    // Display pictures: 4 bytes a pixel (blue, green, red, 255), row i at
    // data + i * stride.
    static void YDRDBToQImage(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, unsigned char* data, int width,
                              int height, int stride);
    void convertTo(unsigned char* data, int stride) const;
    static void RGBC3ToQImage(const cv::Mat& src, unsigned char* data, int width, int height, int stride);

    // Edge domain: a luma's fine structure (the plane minus its pyramid
    // up-size, halved) companded by a square root into bytes, 128 meaning no
    // detail, through the two tables below, which a client points at storage
    // of its own (65536 bytes, 256 samples) and fills with computeLUT.
    static void computeLUT();
    static void applyFullToEdgeLUT(const cv::Mat& src, cv::Mat& out);
    // half: the pyramid half of full, or empty to make one.
    static void fullToEdge(const cv::Mat& full, const cv::Mat& half, cv::Mat& edge);
    // full = pyramid up-size of half + gain * the expanded edge plane.
    static void edgeToFull(const cv::Mat& edge, const cv::Mat& half, cv::Mat& full, float gain);
    // The detail further weighted by how the gradients changed from oldHalf
    // to newHalf (smoothed gradient ratio); the base is newHalf's up-size.
    static void edgeToFull(const cv::Mat& edge, const cv::Mat& oldHalf, const cv::Mat& newHalf, cv::Mat& full,
                           float floor, float gain);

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
    // The per-pixel rule that made the colour planes, when an effect left
    // one (TColourRule::made says whether it still stands for them); copied
    // with the planes, dropped when the image is made anew.
    std::shared_ptr<const TColourRule> m_colourRule;

    static int m_count;
    static unsigned char* m_lutFullToEdge_p;
    static unsigned short* m_lutEdgeToFull_p;
};
