/*
 * Moves an image's colours toward a reference by matching one-dimensional histograms along a
 * series of rotated axes. updateF comes before proc, which works against the reference stored
 * there. proc turns the planes into signed samples, then for each basis twists them, measures
 * them, builds and applies a lookup per channel and twists back, so a basis starts from what the
 * one before it corrected. The source histogram, lookup arrays and working images are members that
 * proc overwrites, so one object can run one proc at a time.
 */
#include "pixora/masks/ColorTransfer.h"

#include "pixora/masks/histmatch.h"
#include "pixora/masks/signedcolor.h"
#include "pixora/primitives/colortwist.h"
#include "pixora/primitives/lutlinear.h"

#include <cmath>

namespace {

constexpr double kToSigned = 0.4640727096341327;
// -32767 a: 32767 becomes 0.
constexpr double kToSignedOffset = -15206.270476581627;
// The single-precision 1/a.
constexpr double kToUnsigned = 2.154834747314453;
constexpr double kToUnsignedOffset = 32767.0;

constexpr float kStrength = 0.25f;
// Clip-level formula at strength 0.2: d^3 and 1 - d^3 with d = 1 - 0.15/0.95,
// and 1.5 mean bin heights of 1024 bins per unit count.
constexpr float kCube = 0.5971716642379761f;
constexpr float kOneMinusCube = 0.40282834f;
constexpr float kMeanHeight = 0.00146484375f;

MHist deepCopy(const MHist& h)
{
    MHist c;
    c = h;
    // MHist assignment shares matrix data, so the planes are cloned before computeHist may write
    // into them.
    c.m_hist = h.m_hist.clone();
    c.m_maxVal = h.m_maxVal.clone();
    c.m_minVal = h.m_minVal.clone();
    c.m_step = h.m_step.clone();
    return c;
}

} // namespace

ColorTransfer::ColorTransfer()
{
    for (int r = 0; r < MHist::kBases; ++r)
        for (int ch = 0; ch < 3; ++ch) {
            m_values[r][ch] = new int[kPoints]();
            m_levels[r][ch] = new int[kPoints]();
        }
}

ColorTransfer::~ColorTransfer()
{
    for (int r = 0; r < MHist::kBases; ++r)
        for (int ch = 0; ch < 3; ++ch) {
            delete[] m_values[r][ch];
            delete[] m_levels[r][ch];
        }
}

int ColorTransfer::updateF(const MHist& reference, const MHist& source)
{
    // A copy: proc rewrites these planes, and the caller's source is const.
    m_srcHist = deepCopy(source);
    // Sharing is enough here: proc only reads these planes, and the clip level it sets is a float
    // in this object's own copy.
    m_refHist = reference;
    m_srcHistMaxStart = source.m_histMax;
    return 1;
}

void ColorTransfer::setClipLevels()
{
    const float qRef = m_refHist.m_histMax / m_refHist.m_totalPixels;
    const float qSrc = m_srcHist.m_histMax / m_srcHist.m_totalPixels;
    const float q = qRef < qSrc ? qRef : qSrc;
    const float w = q * kCube;
    const float ns = m_srcHist.m_totalPixels;
    const float nr = m_refHist.m_totalPixels;
    m_srcHist.m_clipLevel = std::trunc(kMeanHeight * ns * kOneMinusCube + ns * w);
    m_refHist.m_clipLevel = std::trunc(kMeanHeight * nr * kOneMinusCube + w * nr);
}

void ColorTransfer::toSigned(const std::vector<cv::Mat>& planes, cv::Mat& image)
{
    if (planes.size() != 3)
        throw "ERROR - ColorTransfer::proc - three planes are needed";
    for (const cv::Mat& p : planes)
        if (p.type() != CV_16UC1)
            throw "ERROR - ColorTransfer::proc - planes must be CV_16UC1";
    signedcolor::toSigned(planes, image, kToSigned, kToSignedOffset);
}

void ColorTransfer::toPlanes(const cv::Mat& image, std::vector<cv::Mat>& planes)
{
    signedcolor::toPlanes(image, planes, kToUnsigned, kToUnsignedOffset);
}

int ColorTransfer::proc(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out)
{
    cv::Mat& image = m_image;
    cv::Mat& rotated = m_rotated;
    toSigned(in, image);
    rotated.create(image.size(), image.type());

    m_srcHist.m_histMax = m_srcHistMaxStart;
    for (int r = 0; r < MHist::kBases; ++r) {
        prim::colorTwist16s(image, rotated, MHist::gR[r]);
        m_srcHist.computeHist(rotated, r);
        // Needs the pixel count and maximum computeHist has just stored; the levels from basis 0
        // then serve the later bases too.
        if (r == 0)
            setClipLevels();
        // An exception must not leave an OpenMP loop, so a channel's error is held here and thrown
        // after the threads join.
        const char* error = nullptr;
#pragma omp parallel for schedule(static)
        for (int ch = 0; ch < 3; ++ch) {
            try {
                m_srcHist.transfer1D(m_refHist, m_values[r][ch], m_levels[r][ch], kStrength, r, ch);
            } catch (const char* e) {
#pragma omp critical(colorTransferError)
                error = e;
            }
        }
        if (error)
            throw error;
        const int* const values[3] = {m_values[r][0], m_values[r][1], m_values[r][2]};
        const int* const levels[3] = {m_levels[r][0], m_levels[r][1], m_levels[r][2]};
        prim::lutLinear16s(rotated, image, values, levels, kPoints);
        prim::colorTwist16s(image, image, MHist::gRinv[r]);
    }
    toPlanes(image, out);
    return 1;
}
