#pragma once
// The filter graph's image: up to four plane pointers with one row step. An
// image either owns its planes (made by the type constructors, copies and
// init) or wraps a caller's buffer; only owning images allocate, copy into
// themselves or release. Every reallocation draws a fresh stamp from rand().
//
// The YCM triple: Y 16-bit luminance at full size; C two 8-bit planes at half
// size (red and blue minus luminance, offset by 128); M an 8-bit half-size
// mask from the alpha channel.
#include <opencv2/core.hpp>

struct TSize {
    int width;
    int height;
};

inline bool operator==(const TSize& a, const TSize& b)
{
    return a.width == b.width && a.height == b.height;
}

inline bool operator!=(const TSize& a, const TSize& b)
{
    return !(a == b);
}

class TImage {
public:
    enum IMTYPE { Y = 0, C = 1, M = 2, RGBA8U = 3, RGBA16U = 4 };

    TImage(IMTYPE type, const TSize& size);
    TImage(const TImage& other);
    TImage(const TSize& size, unsigned char* data, int step, bool swapRB);
    TImage(const TSize& size, unsigned short* data, int step, bool swapRB);
    ~TImage();
    // Copying into an existing image goes through copyFrom.
    TImage& operator=(const TImage&) = delete;

    void init(IMTYPE type);
    void free();
    void resize(const TSize& size);
    void copyFrom(const TImage& other);
    static TSize dec2Size(const TSize& size);

    static void rgba8uTo16u(const TImage& in, TImage& out);
    static void rgba16uTo8u(const TImage& in, TImage& out);
    static void rgba16uToYCM(const TImage& rgba, TImage& Y, TImage& C, TImage& M);
    static void rgba8uToYCM(const TImage& rgba, TImage& Y, TImage& C, TImage& M);
    static void YCMToRgba16u(const TImage& Y, const TImage& C, const TImage& M, TImage& out);
    static void YCMToRgba8u(const TImage& Y, const TImage& C, const TImage& M, TImage& out);
    static void bgra8uToTImage(const unsigned char* data, int step, int width, int height, TImage& Y, TImage& C,
                               TImage& M);
    static void timageToBgra8u(const TImage& Y, const TImage& C, const TImage& M, unsigned char* data, int step);
    cv::Mat halfY8U() const;
    static void updateCfromYChange(const TImage& Y, const TImage& C, const TImage& changedY, TImage& outC,
                                   float strength);
    cv::Mat toMat(int plane) const;
    void fromMat(const cv::Mat& m, int plane);
    void swapC4RBCannel();

    IMTYPE type() const { return m_type; }
    TSize size() const { return m_size; }

    IMTYPE m_type;
    bool m_ownsData;
    TSize m_size;
    unsigned char* m_planes_p[4];
    int m_step;
    int m_bytesPerPixel;
    int m_reserved[5];
    int m_stamp;
    int m_versionExtra[4];

private:
    void wrap(IMTYPE type, const TSize& size, unsigned char* data, int step, bool swapRB);
    int planeCount() const;
};
