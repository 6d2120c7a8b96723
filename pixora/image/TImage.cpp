/*
 * Keeps images either as packed four-channel pixels or as full-size 16-bit luma with half-size
 * 8-bit chroma and mask, and converts between the two forms. An image owns its planes, or wraps a
 * caller's buffer, which it then neither resizes nor frees. The static conversions check types,
 * fit their outputs and work through Mat headers laid over the planes. The 8-bit routes pass
 * through a temporary 16-bit image, so they share the arithmetic of rgba16uToYCM and YCMToRgba16u.
 */
#include "pixora/image/TImage.h"

#include "pixora/primitives/memory.h"
#include "pixora/primitives/resize.h"
#include "pixora/primitives/scale.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

const char* const kYcmSizes = "TImage::YCMToRgba16u - imY.size()!=out.size() || TImage::dec2Size(imY.size()) != "
                              "imC.size() || imC.size() != mask.size()";

struct EnlargeTag;

inline uint16_t sat16(long v)
{
    return static_cast<uint16_t>(std::min<long>(std::max<long>(v, 0), 65535));
}

inline uint8_t sat8(long v)
{
    return static_cast<uint8_t>(std::min<long>(std::max<long>(v, 0), 255));
}

int bytesPerPixel(TImage::IMTYPE type)
{
    switch (type) {
    case TImage::Y: return 2;
    case TImage::RGBA8U: return 4;
    case TImage::RGBA16U: return 8;
    default: return 1;
    }
}

int cvType(TImage::IMTYPE type)
{
    switch (type) {
    case TImage::Y: return CV_16UC1;
    case TImage::C:
    case TImage::M: return CV_8UC1;
    case TImage::RGBA8U: return CV_8UC4;
    case TImage::RGBA16U: return CV_16UC4;
    }
    // Reached only by a value outside the types listed above; toMat answers it with an empty Mat.
    return -1;
}

void requireType(const TImage& im, TImage::IMTYPE type, const char* err)
{
    if (im.type() != type)
        throw err;
}

// Owning outputs are resized; a wrapped buffer must already fit.
void fitOutput(TImage& out, const TSize& size, const char* err)
{
    // resize leaves a wrapped buffer as it is, so comparing the sizes afterwards is what catches
    // one that does not fit.
    out.resize(size);
    if (out.size() != size)
        throw err;
}

bool bigEnoughForThreads(const TSize& s, int bytesPerPixel)
{
    return prim::worthThreads(static_cast<long long>(s.width) * s.height * bytesPerPixel);
}

inline uint16_t luma(float r, float g, float b)
{
    // The weights add up to 1, so a grey pixel keeps its value: 65535 in all three gives 65535.
    return sat16(std::lrint(0.299f * r + 0.587f * g + 0.114f * b));
}

// Half-size luma: each 2 x 2 block's sum shifted right by 10 bits. At an odd
// edge the missing samples repeat the last row or column.
void halfLuma(const cv::Mat& y, cv::Mat& out)
{
    const int w = y.cols, h = y.rows;
    const int hw = out.cols, hh = out.rows;
#pragma omp parallel for schedule(static) if (prim::worthThreads(static_cast<long long>(w) * h * 2))
    for (int j = 0; j < hh; ++j) {
        const uint16_t* r0 = y.ptr<uint16_t>(2 * j);
        const uint16_t* r1 = y.ptr<uint16_t>(std::min(2 * j + 1, h - 1));
        uint8_t* o = out.ptr<uint8_t>(j);
        for (int i = 0; i < hw; ++i) {
            const int x0 = 2 * i, x1 = std::min(2 * i + 1, w - 1);
            // Dividing by 4 for the mean and by 256 for 8 bits is one shift by 10: four samples of
            // 65535 sum to 262140, which fits an int and gives 255.
            o[i] = static_cast<uint8_t>((r0[x0] + r0[x1] + r1[x0] + r1[x1]) >> 10);
        }
    }
}

} // namespace

TImage::TImage(IMTYPE type, const TSize& size)
{
    init(type);
    resize(size);
}

TImage::TImage(const TImage& other)
{
    // init has to run first, since copyFrom reads m_ownsData and the plane pointers. The copy owns
    // its pixels even when the other image is a wrapper.
    init(other.m_type);
    copyFrom(other);
}

TImage::TImage(const TSize& size, unsigned char* data, int step, bool swapRB)
{
    wrap(RGBA8U, size, data, step, swapRB);
}

TImage::TImage(const TSize& size, unsigned short* data, int step, bool swapRB)
{
    wrap(RGBA16U, size, reinterpret_cast<unsigned char*>(data), step, swapRB);
}

void TImage::wrap(IMTYPE type, const TSize& size, unsigned char* data, int step, bool swapRB)
{
    init(type);
    m_ownsData = false;
    // An empty size leaves an image without planes that still counts as a wrapper, so later resize
    // and copyFrom calls do nothing to it.
    if (size.width < 1 || size.height < 1)
        return;
    if (!data)
        throw "ERROR - TImage::TImage - null buffer";
    m_size = size;
    m_planes_p[0] = data;
    m_step = step;
    m_bytesPerPixel = bytesPerPixel(type);
    // The exchange happens in the caller's own memory and is not undone when this image goes away.
    if (swapRB)
        swapC4RBCannel();
}

TImage::~TImage()
{
    if (!m_ownsData)
        return;
    for (unsigned char*& p : m_planes_p) {
        prim::freeAligned(p);
        p = nullptr;
    }
    m_stamp = std::rand();
}

// Forgets the planes without freeing them, so a call on an image with planes of its own must
// follow free().
void TImage::init(IMTYPE type)
{
    m_type = type;
    m_ownsData = true;
    m_size = {0, 0};
    for (unsigned char*& p : m_planes_p)
        p = nullptr;
    m_step = 0;
    m_bytesPerPixel = 0;
    const int reserved[5] = {0, 0, 1, 0, 0};
    std::copy(reserved, reserved + 5, m_reserved);
    std::fill(m_versionExtra, m_versionExtra + 4, 0);
    m_stamp = std::rand();
}

// Keeps the type, so a later resize allocates the same kind of image; a wrapper is left untouched.
void TImage::free()
{
    if (!m_ownsData)
        return;
    for (unsigned char*& p : m_planes_p) {
        if (!p)
            continue;
        prim::freeAligned(p);
        p = nullptr;
        m_size = {0, 0};
        m_step = 0;
        m_bytesPerPixel = 0;
    }
    m_stamp = std::rand();
}

int TImage::planeCount() const
{
    return m_type == C ? 2 : 1;
}

void TImage::resize(const TSize& size)
{
    // At an unchanged size the planes and their content stay; another size drops the content, as
    // nothing is carried over.
    if (!m_ownsData || size == m_size)
        return;
    free();
    if (size.width < 1 || size.height < 1) {
        init(m_type);
        return;
    }
    const int bpp = bytesPerPixel(m_type);
    for (int p = 0; p < planeCount(); ++p) {
        m_planes_p[p] = prim::mallocPlane(size.width, size.height, bpp, m_step);
        if (!m_planes_p[p]) {
            // If the second chroma plane fails, the first is already held: free() returns it, and
            // the image is left empty with its type kept.
            free();
            init(m_type);
            throw "ERROR - TImage::resize - cannot allocate the planes";
        }
    }
    m_size = size;
    m_bytesPerPixel = bpp;
}

void TImage::copyFrom(const TImage& other)
{
    // A wrapper ignores the copy without an error. An owner takes over the type as well as the
    // size and pixels.
    if (!m_ownsData || &other == this)
        return;
    free();
    init(other.m_type);
    resize(other.m_size);
    const size_t rowBytes = static_cast<size_t>(m_size.width) * static_cast<size_t>(m_bytesPerPixel);
    // Row by row, because the two images may have different steps; bytes beyond a row's pixels are
    // not copied.
    for (int p = 0; p < planeCount() && m_planes_p[p]; ++p)
        for (int y = 0; y < m_size.height; ++y)
            std::memcpy(m_planes_p[p] + static_cast<size_t>(y) * m_step,
                        other.m_planes_p[p] + static_cast<size_t>(y) * other.m_step, rowBytes);
    m_stamp = std::rand();
}

TSize TImage::dec2Size(const TSize& size)
{
    // Rounds up, so an odd edge keeps a sample of its own: 5 x 4 becomes 3 x 2.
    return {(size.width + 1) / 2, (size.height + 1) / 2};
}

cv::Mat TImage::toMat(int plane) const
{
    const int type = cvType(m_type);
    if (type < 0)
        return cv::Mat();
    const int p = (m_type == C && plane >= 1) ? 1 : 0;
    if (!m_planes_p[p])
        return cv::Mat(m_size.height, m_size.width, type);
    // The Mat is a view that does not own the pixels: writes through it change the image, even
    // from this const method, and it must not be used after the planes are freed or resized.
    return cv::Mat(m_size.height, m_size.width, type, m_planes_p[p], static_cast<size_t>(m_step));
}

void TImage::fromMat(const cv::Mat& m, int plane)
{
    const bool ok = (m.type() == CV_16UC1 && m_type == Y) || (m.type() == CV_8UC1 && (m_type == C || m_type == M));
    if (!ok)
        throw "ERROR - TImage::copyFrom - type not match";
    if (m.rows != m_size.height || m.cols != m_size.width)
        throw "ERROR - TImage::copyFrom - size is not equal";
    // dst is a view of the plane. The size and type tests above make copyTo keep its buffer; on a
    // mismatch copyTo would allocate a new one and the image would stay unchanged.
    cv::Mat dst = toMat(plane);
    m.copyTo(dst);
}

void TImage::swapC4RBCannel()
{
    if (m_size.width < 1 || m_size.height < 1)
        return;
    if (m_type != RGBA8U && m_type != RGBA16U)
        throw "ERROR -  TImage::swapC4RBCannel() - wrong type";
    cv::Mat img = toMat(0);
    const int rows = img.rows, cols = img.cols;
    const bool wide = m_type == RGBA16U;
#pragma omp parallel for schedule(static) if (bigEnoughForThreads(m_size, m_bytesPerPixel))
    for (int y = 0; y < rows; ++y) {
        if (wide) {
            uint16_t* px = img.ptr<uint16_t>(y);
            for (int x = 0; x < cols; ++x)
                std::swap(px[4 * x], px[4 * x + 2]);
        } else {
            uint8_t* px = img.ptr<uint8_t>(y);
            for (int x = 0; x < cols; ++x)
                std::swap(px[4 * x], px[4 * x + 2]);
        }
    }
}

void TImage::rgba8uTo16u(const TImage& in, TImage& out)
{
    requireType(in, RGBA8U, "ERROR - TImage::rgba8uTo16u - in type");
    requireType(out, RGBA16U, "ERROR - TImage::rgba8uTo16u - out type");
    fitOutput(out, in.m_size, "ERROR - TImage::rgba8uTo16u - out size");
    if (in.m_size.width < 1 || in.m_size.height < 1)
        return;
    cv::Mat dst = out.toMat(0);
    prim::scale8u16uC4(in.toMat(0), dst);
}

void TImage::rgba16uTo8u(const TImage& in, TImage& out)
{
    requireType(in, RGBA16U, "ERROR - TImage::rgba16uTo8u - in type");
    requireType(out, RGBA8U, "ERROR - TImage::rgba16uTo8u - out type");
    fitOutput(out, in.m_size, "ERROR - TImage::rgba16uTo8u - out size");
    if (in.m_size.width < 1 || in.m_size.height < 1)
        return;
    cv::Mat dst = out.toMat(0);
    prim::scale16u8uC4(in.toMat(0), dst);
}

void TImage::rgba16uToYCM(const TImage& rgba, TImage& Y, TImage& C, TImage& M)
{
    requireType(rgba, RGBA16U, "ERROR - TImage::rgba16uToYCM - rgba type");
    requireType(Y, TImage::Y, "ERROR - TImage::rgba16uToYCM - Y type");
    requireType(C, TImage::C, "ERROR - TImage::rgba16uToYCM - C type");
    requireType(M, TImage::M, "ERROR - TImage::rgba16uToYCM - M type");
    const TSize size = rgba.m_size, half = dec2Size(size);
    fitOutput(Y, size, "ERROR - TImage::rgba16uToYCM - Y size");
    fitOutput(C, half, "ERROR - TImage::rgba16uToYCM - C size");
    fitOutput(M, half, "ERROR - TImage::rgba16uToYCM - M size");
    if (size.width < 1 || size.height < 1)
        return;
    const cv::Mat in = rgba.toMat(0);
    cv::Mat y = Y.toMat(0), c0 = C.toMat(0), c1 = C.toMat(1), m = M.toMat(0);
    const int w = size.width, h = size.height;

    // A 2 x 2 block that hangs over an odd edge repeats the last column or row.
#pragma omp parallel for schedule(static) if (bigEnoughForThreads(size, 8))
    for (int j = 0; j < half.height; ++j) {
        // Each j writes luma rows 2j and 2j + 1 only, so threads never share a row.
        const int rows[2] = {2 * j, std::min(2 * j + 1, h - 1)};
        for (int i = 0; i < half.width; ++i) {
            const int cols[2] = {2 * i, std::min(2 * i + 1, w - 1)};
            int sumY = 0, sumR = 0, sumB = 0, sumA = 0;
            for (int r : rows)
                for (int c : cols) {
                    const uint16_t* px = in.ptr<uint16_t>(r) + 4 * c;
                    const uint16_t l = luma(px[0], px[1], px[2]);
                    // At an odd edge a pixel is visited more than once; it gets the same luma
                    // again and counts that often in the sums.
                    y.ptr<uint16_t>(r)[c] = l;
                    sumY += l;
                    sumR += px[0];
                    sumB += px[2];
                    sumA += px[3];
                }
            // Chroma is the block's mean of red less luma, in steps of 512 around 128: with red
            // 40000 and luma 20000 throughout, 80000 / 2048 gives 39 and the code is 167. The
            // division drops the remainder toward zero.
            c0.ptr<uint8_t>(j)[i] = sat8((sumR - sumY) / 2048 + 128);
            c1.ptr<uint8_t>(j)[i] = sat8((sumB - sumY) / 2048 + 128);
            m.ptr<uint8_t>(j)[i] = static_cast<uint8_t>(sumA >> 10);
        }
    }
}

void TImage::rgba8uToYCM(const TImage& rgba, TImage& Y, TImage& C, TImage& M)
{
    TImage wide(RGBA16U, rgba.m_size);
    rgba8uTo16u(rgba, wide);
    rgba16uToYCM(wide, Y, C, M);
}

void TImage::YCMToRgba16u(const TImage& Y, const TImage& C, const TImage& M, TImage& out)
{
    requireType(Y, TImage::Y, "ERROR - TImage::YCMToRgba16u - Y type");
    requireType(C, TImage::C, "ERROR - TImage::YCMToRgba16u - C type");
    requireType(M, TImage::M, "ERROR - TImage::YCMToRgba16u - M type");
    requireType(out, RGBA16U, "ERROR - TImage::YCMToRgba16u - out type");
    out.resize(Y.m_size);
    // out.resize does nothing for a wrapper, hence the test of its size along with those of the
    // half-size planes.
    if (Y.m_size != out.m_size || dec2Size(Y.m_size) != C.m_size || C.m_size != M.m_size)
        throw kYcmSizes;
    const TSize size = Y.m_size;
    if (size.width < 1 || size.height < 1)
        return;

    // The three enlarged planes live in scratch kept by this thread, so a
    // repeated conversion does not fault in fresh pages every time.
    const size_t planeBytes = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    // One scratch block holds the three planes end to end, each without padding. It belongs to the
    // calling thread; the row loop below reads it from its threads through the Mat headers.
    uint8_t* scratch = prim::threadScratch<uint8_t, EnlargeTag>(3 * planeBytes);
    cv::Mat cr(size.height, size.width, CV_8UC1, scratch);
    cv::Mat cb(size.height, size.width, CV_8UC1, scratch + planeBytes);
    cv::Mat mk(size.height, size.width, CV_8UC1, scratch + 2 * planeBytes);
    prim::resizeExact(C.toMat(0), cr, 2.0, 2.0, prim::kInterpCubic);
    prim::resizeExact(C.toMat(1), cb, 2.0, 2.0, prim::kInterpCubic);
    prim::resizeExact(M.toMat(0), mk, 2.0, 2.0, prim::kInterpCubic);

    const cv::Mat yp = Y.toMat(0);
    cv::Mat o = out.toMat(0);
#pragma omp parallel for schedule(static) if (bigEnoughForThreads(size, 8))
    for (int r = 0; r < size.height; ++r) {
        const uint16_t* yr = yp.ptr<uint16_t>(r);
        const uint8_t* crr = cr.ptr<uint8_t>(r);
        const uint8_t* cbr = cb.ptr<uint8_t>(r);
        const uint8_t* mr = mk.ptr<uint8_t>(r);
        uint16_t* px = o.ptr<uint16_t>(r);
        for (int x = 0; x < size.width; ++x) {
            const float yv = static_cast<float>(yr[x]);
            // Reverses rgba16uToYCM's steps of 512: code 167 over luma 20000 gives red 39968.
            const float R = static_cast<float>(crr[x] - 128) * 512.0f + yv;
            const float B = static_cast<float>(cbr[x] - 128) * 512.0f + yv;
            px[4 * x] = sat16(std::lrint(R));
            // Green is solved from the luma equation with R and B before clamping. For luma 20000,
            // R 39968 and B 20000 it is 5769.6 / 0.587, or 9829.
            px[4 * x + 1] = sat16(std::lrint((yv - 0.299f * R - 0.114f * B) / 0.587f));
            px[4 * x + 2] = sat16(std::lrint(B));
            px[4 * x + 3] = sat16(std::lrint(static_cast<double>(mr[x]) * 255.997));
        }
    }
}

void TImage::YCMToRgba8u(const TImage& Y, const TImage& C, const TImage& M, TImage& out)
{
    TImage wide(RGBA16U, Y.m_size);
    YCMToRgba16u(Y, C, M, wide);
    rgba16uTo8u(wide, out);
}

void TImage::bgra8uToTImage(const unsigned char* data, int step, int width, int height, TImage& Y, TImage& C,
                            TImage& M)
{
    // The caller's bytes are only read: the red and blue channels are
    // exchanged in the widened copy instead.
    const TImage bgra(TSize{width, height}, const_cast<unsigned char*>(data), step, false);
    TImage wide(RGBA16U, bgra.m_size);
    rgba8uTo16u(bgra, wide);
    wide.swapC4RBCannel();
    rgba16uToYCM(wide, Y, C, M);
}

void TImage::timageToBgra8u(const TImage& Y, const TImage& C, const TImage& M, unsigned char* data, int step)
{
    // swapRB stays false because the exchange would act on the buffer's old bytes; it is done
    // below, once the conversion has filled them.
    TImage bgra(Y.m_size, data, step, false);
    YCMToRgba8u(Y, C, M, bgra);
    bgra.swapC4RBCannel();
}

cv::Mat TImage::halfY8U() const
{
    if (m_type != Y)
        throw 0;
    const TSize half = dec2Size(m_size);
    cv::Mat out(std::max(half.height, 0), std::max(half.width, 0), CV_8UC1);
    // An empty image gives an empty Mat, without reading its missing plane.
    if (!out.empty())
        halfLuma(toMat(0), out);
    return out;
}

void TImage::updateCfromYChange(const TImage& Y, const TImage& C, const TImage& changedY, TImage& outC,
                                float strength)
{
    const cv::Mat y0 = Y.halfY8U();
    const cv::Mat y1 = changedY.halfY8U();
    requireType(C, TImage::C, "ERROR - TImage::updateCfromYChange - C type");
    requireType(outC, TImage::C, "ERROR - TImage::updateCfromYChange - outC type");
    const TSize half = dec2Size(Y.m_size);
    // Unlike the conversions, this one does not resize outC: it must come in at half size. outC
    // may be C itself, because both input samples of a pixel are read before its outputs are
    // written.
    if (changedY.m_size != Y.m_size || C.m_size != half || outC.m_size != half)
        throw "ERROR - TImage::updateCfromYChange - size";
    if (half.width < 1 || half.height < 1)
        return;
    const cv::Mat cr = C.toMat(0), cb = C.toMat(1);
    cv::Mat outR = outC.toMat(0), outB = outC.toMat(1);
    // e is added to both lumas of the ratio below, so a larger strength pulls k towards 1 and the
    // chroma changes less.
    const float e = 255.0f * strength;
#pragma omp parallel for schedule(static) if (bigEnoughForThreads(half, 4))
    for (int j = 0; j < half.height; ++j) {
        const uint8_t* l0 = y0.ptr<uint8_t>(j);
        const uint8_t* l1 = y1.ptr<uint8_t>(j);
        const uint8_t* rr = cr.ptr<uint8_t>(j);
        const uint8_t* br = cb.ptr<uint8_t>(j);
        uint8_t* o0 = outR.ptr<uint8_t>(j);
        uint8_t* o1 = outB.ptr<uint8_t>(j);
        for (int i = 0; i < half.width; ++i) {
            const float h = static_cast<float>(l0[i]) / 255.0f;
            const float r = static_cast<float>(rr[i] - 128) * (1.0f / 128.0f) + h;
            const float b = static_cast<float>(br[i] - 128) * (1.0f / 128.0f) + h;
            const float g = (h - 0.299f * r - 0.114f * b) / 0.587f;
            // Strength 0 over black luma would be 0 / 0: the chroma stays.
            const float den = static_cast<float>(l0[i]) + e;
            // k is the luma gain: at strength 0.1, e is 25.5, and a luma going from 100 to 150
            // gives 175.5 / 125.5, about 1.398.
            const float k = den == 0.0f ? 1.0f : (static_cast<float>(l1[i]) + e) / den;
            // Since g was solved from h, l comes to h * k, and the chroma's distance from 128 is
            // scaled by about k: with that gain, code 148 becomes 156.
            const float l = g * 0.587f * k + 0.299f * (r * k) + 0.114f * (b * k);
            o0[i] = sat8(std::lrint((r * k - l) * 128.4f + 128.0f));
            o1[i] = sat8(std::lrint((b * k - l) * 128.4f + 128.0f));
        }
    }
}
