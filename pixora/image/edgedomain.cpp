// Edge-domain tables of TPImage.
#include "pixora/image/TPImage.h"

#include "pixora/image/colormodel.h"
#include "pixora/image/gradientratio.h"
#include "pixora/image/resampling.h"
#include "pixora/primitives/border.h"
#include "pixora/primitives/gauss.h"
#include "pixora/primitives/palette.h"

#include <cmath>
#include <cstdint>

namespace {

const int kPyramid = 257;

// The tables are the client's; a function that reads one refuses to run
// without it.
void needTable(const void* table, const char* text)
{
    if (table == nullptr)
        throw text;
}

// Planes of more than two dimensions are refused too, because cv::Mat sets their rows and cols to
// -1 and the row loops rely on both.
void needType(const cv::Mat& m, int type, const char* text)
{
    if (m.type() != type || m.dims > 2)
        throw text;
}

// (Re)allocates m unless it already has the size, the type and pixels.
void prepare(cv::Mat& m, cv::Size size, int type)
{
    // dims is tested first because size() may be asked only of a plane with at most two
    // dimensions. A plane that already matches keeps its buffer, so a view is written in place.
    if (m.dims > 2 || m.size() != size || m.type() != type || m.data == nullptr)
        m.create(size, type);
}

inline uint16_t roundTo16(float t)
{
    return static_cast<uint16_t>(colormodel::sat16Nearest(t));
}

} // namespace

// Fills 65536 forward and 256 reverse entries along a signed square root centred on 32768, which
// maps to 128 and back exactly. Index 32968 (200 above centre) has root 14.14 and gives 138;
// reverse entry 138 gives 32968 again.
void TPImage::computeLUT()
{
    if (m_lutFullToEdge_p == nullptr || m_lutEdgeToFull_p == nullptr)
        throw "ERROR - TPImage::computeLUT: LUT is not allocated.";
    for (int i = 0; i < 65536; ++i) {
        const float root = i < 32768 ? std::sqrt(float(32768 - i)) : std::sqrt(float(i - 32768));
        const float v = i < 32768 ? 128.0f - 0.7071f * root : 128.0f + 0.7071f * root;
        // Index 65535 comes to about 255.997 and rounds to 256, so without the clamp the top entry
        // would wrap to 0.
        m_lutFullToEdge_p[i] = static_cast<unsigned char>(std::min(std::max(int(colormodel::nearest(v)), 0), 255));
    }
    // Single precision throughout: in double, entries 123..127 come out one lower.
    const float q = 1.0f / 0.7071f;
    for (int e = 0; e < 256; ++e) {
        const float s = float(e < 128 ? 128 - e : e - 128) * q;
        const float sq = s * s;
        const float v = e < 128 ? 32768.0f - sq : 32768.0f + sq;
        // For e = 0 the square is about 32768.6, slightly past the centre value; the cast
        // truncates the small negative v to 0, so the entry does not wrap to 65535.
        m_lutEdgeToFull_p[e] = static_cast<unsigned short>(static_cast<int>(v) & 0xFFFF);
    }
}

// Samples index the table directly, so src must hold differences already centred on 32768, not
// luma.
void TPImage::applyFullToEdgeLUT(const cv::Mat& src, cv::Mat& out)
{
    needTable(m_lutFullToEdge_p, "ERROR - TPImage::applyFullToEdgeLUT: LUT is NULL.");
    needType(src, CV_16UC1, "ERROR - TPImage::applyFullToEdgeLUT - 16-bit source expected");
    prim::lutPalette16u8u(src, out, m_lutFullToEdge_p);
}

// Encodes what the luma has beyond an enlarged half-size plane. A non-empty half serves as that
// plane; otherwise the luma's own pyramid reduction does. An empty luma returns early, since
// upSize2X throws on an output without pixels.
void TPImage::fullToEdge(const cv::Mat& full, const cv::Mat& half, cv::Mat& edge)
{
    needTable(m_lutFullToEdge_p, "ERROR - TPImage::fullToEdge: LUT is NULL.");
    needType(full, CV_16UC1, "ERROR - TPImage::fullToEdge - 16-bit luma expected");
    if (full.empty()) {
        edge.create(full.size(), CV_8UC1);
        return;
    }
    cv::Mat up(full.size(), CV_16UC1);
    if (!half.empty()) {
        upSize2X(half, up, kPyramid);
    } else {
        // ceil(h/2) x ceil(w/2): the only reduction the pyramid expands back
        // to every h x w.
        cv::Mat reduced((full.rows + 1) / 2, (full.cols + 1) / 2, CV_16UC1);
        downSize2X(full, reduced, kPyramid);
        upSize2X(reduced, up, kPyramid);
    }
    prepare(edge, full.size(), CV_8UC1);
    const unsigned char* lut = m_lutFullToEdge_p;
    colormodel::forRows(full.rows, 5LL * full.total(), [&](int y) {
        const uint16_t* f = full.ptr<uint16_t>(y);
        const uint16_t* u = up.ptr<uint16_t>(y);
        uchar* e = edge.ptr<uchar>(y);
        for (int x = 0; x < full.cols; ++x) {
            // Halving brings the difference into -32767..32767, so it fits the 16-bit index once
            // centred. With f = 20400 and u = 20000, d is 200, the index 32968 and the edge value
            // 138.
            const int d = (int(f[x]) - int(u[x])) / 2;
            e[x] = lut[std::min(std::max(d + 32768, 0), 65535)];
        }
    });
}

// Adds the decoded detail to the enlarged half plane. The table yields the halved difference
// stored by fullToEdge, so gain 1 adds back half of the original difference and gain 2 about all
// of it.
void TPImage::edgeToFull(const cv::Mat& edge, const cv::Mat& half, cv::Mat& full, float gain)
{
    needTable(m_lutEdgeToFull_p, "ERROR - TPImage::edgeToFull: LUT is NULL.");
    needType(edge, CV_8UC1, "ERROR - TPImage::edgeToFull - 8-bit edge plane expected");
    prepare(full, edge.size(), CV_16UC1);
    if (edge.empty())
        return;
    // The enlargement lands in full itself and the loop then adds to it in place. upSize2X throws
    // unless half is 16-bit and at most half the edge plane's size, rounded up.
    upSize2X(half, full, kPyramid);
    const unsigned short* lut = m_lutEdgeToFull_p;
    // Gains from about 0.99 to 1.01 count as exactly 1 and take the integer path, which needs no
    // rounding.
    const bool unitGain = std::fabs(gain - 1.0f) <= 0.01f;
    colormodel::forRows(edge.rows, 5LL * edge.total(), [&](int y) {
        const uchar* e = edge.ptr<uchar>(y);
        uint16_t* f = full.ptr<uint16_t>(y);
        if (unitGain) {
            for (int x = 0; x < edge.cols; ++x)
                f[x] = static_cast<uint16_t>(colormodel::sat16(f[x] + lut[e[x]] - 32768));
        } else {
            for (int x = 0; x < edge.cols; ++x)
                f[x] = roundTo16(float(f[x]) + float(lut[e[x]] - 32768) * gain);
        }
    });
}

// Like the form above, but each pixel's detail is also scaled by how much the local gradients
// changed from oldHalf to newHalf. Both must have one size and be 16-bit, or gradientRatio throws.
void TPImage::edgeToFull(const cv::Mat& edge, const cv::Mat& oldHalf, const cv::Mat& newHalf, cv::Mat& full,
                         float floor, float gain)
{
    needTable(m_lutEdgeToFull_p, "ERROR - TPImage::edgeToFull: LUT is NULL.");
    needType(edge, CV_8UC1, "ERROR - TPImage::edgeToFull - 8-bit edge plane expected");
    needType(newHalf, CV_16UC1, "ERROR - TPImage::edgeToFull - 16-bit half planes expected");
    prepare(full, edge.size(), newHalf.type());
    if (edge.empty())
        return;

    // Weight at half size: the gradient ratio times 128/3, smoothed.
    GradientRatioWork work;
    cv::Mat ratio;
    // floor is a fraction of the 16-bit range. The constant enters both sums of the ratio, so an
    // area flat in both planes gives c / c = 1 and keeps its detail unscaled.
    gradientRatio(oldHalf, newHalf, floor * 65535.0f, work, ratio);
    cv::Mat weight(ratio.size(), CV_8UC1);
    for (int y = 0; y < ratio.rows; ++y) {
        const float* r = ratio.ptr<float>(y);
        uchar* w = weight.ptr<uchar>(y);
        // A ratio of 1 becomes 43. Negative ratios, where the gradient reversed, become 0, and the
        // byte saturates at a ratio of about 6.
        for (int x = 0; x < ratio.cols; ++x)
            w[x] = static_cast<uchar>(
                std::min(std::max(colormodel::nearest(double(r[x]) * 42.666666666666664), 0.0), 255.0));
    }
    cv::Mat bordered, smoothed;
    prim::copyReplicateBorder(weight, bordered, 2, 2, 2, 2);
    // The filter runs on a view inside the bordered plane, so its taps at the edges read the two
    // replicated pixels around it.
    prim::filterGauss5x5(bordered(cv::Rect(2, 2, weight.cols, weight.rows)), smoothed);
    cv::Mat weightFull(edge.size(), CV_8UC1);
    upSize2X(smoothed, weightFull, 2);

    upSize2X(newHalf, full, kPyramid);
    const unsigned short* lut = m_lutEdgeToFull_p;
    // 0.0234375 is 3/128 and undoes the 128/3 in the weight: at gain 1 a weight of 43 multiplies
    // the detail by 1.008.
    const float k = gain * 0.0234375f;
    colormodel::forRows(edge.rows, 6LL * edge.total(), [&](int y) {
        const uchar* e = edge.ptr<uchar>(y);
        const uchar* w = weightFull.ptr<uchar>(y);
        uint16_t* f = full.ptr<uint16_t>(y);
        for (int x = 0; x < edge.cols; ++x)
            f[x] = roundTo16((float(lut[e[x]] - 32768) * k) * float(w[x]) + float(f[x]));
    });
}
