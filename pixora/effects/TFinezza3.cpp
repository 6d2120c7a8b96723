/*
 * Builds an adjusted luminance plane from a base and three detail layers centred on 32768. The
 * full setup shares those planes and makes full-size, smoothed colour planes from the half-size
 * ones. proc then crops everything to a region and step, shifts the base by colour and light
 * settings, runs each layer through its contrast tables, and adds the layers to the base in
 * m_result. Change flags tell which crops to redo; the base comes before the layers because its
 * tones steer their mixing.
 */
#include "pixora/effects/TFinezza3.h"

#include "pixora/image/Pixora.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TProgress.h"
#include "pixora/image/chromaup.h"
#include "pixora/primitives/threads.h"
#include "pixora/primitives/workmem.h"
#include "pixora/smoothing/BlockProcessor.h"
#include "pixora/smoothing/DTFilter.h"
#include "pixora/tone/TLightAdjLUTf3.h"
#include "pixora/tone/TLut16U.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Tone weights by the base's high byte, from one ramp r(j) = floor((256 j + 7) / 85).
struct ToneWeights {
    int shadow[256];
    int midtone[256];
    int highlight[256];
    ToneWeights()
    {
        // The three weights add up to 256, or 255 where both floors lose a fraction. Byte 42 gives
        // shadow r(43) = 129 and midtone r(42) = 126; byte 128 is all midtone, 256.
        auto r = [](int j) { return (256 * j + 7) / 85; };
        for (int i = 0; i < 256; ++i) {
            shadow[i] = i <= 85 ? r(85 - i) : 0;
            midtone[i] = i <= 85 ? r(i) : (i <= 170 ? 256 : r(255 - i));
            highlight[i] = i <= 170 ? 0 : r(i - 170);
        }
    }
};

const ToneWeights& toneWeights()
{
    // Built on the first call and shared from then on; C++ makes this initialisation safe between
    // threads.
    static const ToneWeights w;
    return w;
}

// Curve values of layers 0, 1, 2: kLow, kHigh, band range, smoothing.
struct LayerCurve {
    float kLow, kHigh;
    int bandRange;
    float smoothing;
};
const LayerCurve kLayerCurves[3] = {{0.0f, 5.0f, 9830, 0.35f}, {0.0f, 4.0f, 8191, 0.35f}, {0.0f, 3.5f, 7372, 0.35f}};

const char* const kSizeText = "ERROR - TFinezza3::setup - planes differ in size or type";
const char* const kColourText = "ERROR - TFinezza3::proc - colour planes do not match the base";

bool isPlane16(const cv::Mat& m)
{
    return m.dims == 2 && m.type() == CV_16UC1 && !m.empty();
}

bool covers(const cv::Mat& in, const cv::Mat& out)
{
    // Inputs may be larger than the output; the pixel loops then read only their top left part.
    return in.rows >= out.rows && in.cols >= out.cols;
}

uint16_t sat16(int v)
{
    return static_cast<uint16_t>(std::min(65535, std::max(0, v)));
}

// Joint edge-aware smoothing of the two colour planes, in place, in tiles.
void smoothColour(cv::Mat& dr, cv::Mat& db, float sigmaS)
{
    // These Mat copies share pixels with dr and db, and the same list is both source and
    // destination, which is how the result gets back into the caller's planes.
    std::vector<cv::Mat> planes = {dr, db};
    BlockProcessor blocks;
    blocks.initialize(planes, planes, 1024, 1024, true, 32, 0, EDGE_TAPER_TYPE(0));
    DTFilter filter;
    filter.setup(sigmaS, 4259.71f, 3, DTFilter::METRIC(0));
    int pos[4];
    std::vector<cv::Mat> block;
    while (blocks.getBlockImage(pos, block)) {
        if (!block.empty()) {
            cv::Mat two, image;
            // Merged into one two-channel float image so that the filter sees both colour planes
            // at once. Converting back rounds and saturates to 16 bits.
            cv::merge(block, two);
            two.convertTo(image, CV_32FC2, 1.0, 0.0);
            filter.proc(image, image, 0);
            image.convertTo(two, CV_16UC2, 1.0, 0.0);
            cv::split(two, block);
        }
        // Called for an empty block too, so that each block fetched is matched by one write-back.
        blocks.writeBackBlock();
    }
}

} // namespace

// The region starts empty, so the first real region passed to setRoi differs from it and raises
// the flag.
TFinezza3::TFinezza3()
    : m_contrast{}, m_threshold{}, m_lightParams{}, m_chromaWeights{}, m_layerChanged{}, m_baseChanged(false),
      m_roi(0, 0, 0, 0), m_dec(1), m_roiChanged(false)
{
}

TFinezza3::~TFinezza3()
{
    // release() drops only this object's reference; pixels shared with a caller's Mat live on.
    m_result.release();
    for (int k = 2; k >= 0; --k)
        m_layerRoi[k].release();
    m_baseRoi.release();
    m_smoothDb.release();
    m_smoothDr.release();
    for (int k = 2; k >= 0; --k)
        m_layer[k].release();
    m_base.release();
}

bool TFinezza3::setup(const cv::Mat& like, TProgress*)
{
    // Planes that already fit are kept with their pixels; only the others are made anew. The
    // colour planes are not touched here, so chroma weights other than zero need colour planes of
    // the same size from the full setup, or cropBase throws.
    cv::Mat* planes[4] = {&m_base, &m_layer[0], &m_layer[1], &m_layer[2]};
    for (cv::Mat* p : planes) {
        if (p->dims != 2 || p->rows != like.rows || p->cols != like.cols || p->type() != like.type() || !p->data)
            prim::createPlane(*p, like.rows, like.cols, like.type());
    }
    // This flag alone is enough: proc redoes the base and all three layers when it is set.
    m_roiChanged = true;
    return true;
}

bool TFinezza3::setup(const cv::Mat& base, const cv::Mat& layer0, const cv::Mat& layer1, const cv::Mat& layer2,
                      const cv::Mat& halfDr, cv::Mat halfDb, TProgress* progress)
{
    // Everything is checked before anything is shared: the helpers index the
    // layers and colour planes at the base's positions.
    if (!isPlane16(base))
        throw kSizeText;
    for (const cv::Mat* l : {&layer0, &layer1, &layer2})
        if (l->type() != CV_16UC1 || l->size() != base.size())
            throw kSizeText;
    if (halfDr.type() != CV_16UC1 || halfDb.type() != CV_16UC1)
        throw "BlockProcessor::initialize - input type is not correct.";
    // A half plane has half the base's size, rounded up: 100 columns need 50, and 101 need 51, as
    // 102 lies within 101..102.
    auto halfFits = [&](const cv::Mat& h) {
        return h.cols * 2 >= base.cols && h.cols * 2 <= base.cols + 1 && h.rows * 2 >= base.rows &&
               h.rows * 2 <= base.rows + 1;
    };
    if (!halfFits(halfDr) || halfDb.size() != halfDr.size())
        throw kSizeText;

    // Assigning a Mat shares the caller's pixels instead of copying them. The flags raised further
    // down do not depend on this test, so new content in the same buffer is picked up as well.
    if (m_base.data != base.data || m_base.size() != base.size())
        m_base = base;
    const cv::Mat* layers[3] = {&layer0, &layer1, &layer2};
    for (int k = 0; k < 3; ++k)
        if (m_layer[k].data != layers[k]->data || m_layer[k].size() != layers[k]->size())
            m_layer[k] = *layers[k];

    // The colour planes are enlarged with the full-size base as guide, so the base has to be in
    // place first.
    upSize2XGuidedByY(m_base, halfDr, m_smoothDr, false, 4);
    if (progress && !progress->prog(20, 100))
        return false;
    upSize2XGuidedByY(m_base, halfDb, m_smoothDb, false, 4);
    if (progress && !progress->prog(40, 100))
        return false;

    // The smoothing radius follows the image size: 3000 x 2000 gives 5000 / 256 = 19.5, while 400
    // x 300 gives 2.7 and is raised to 4. From 8192 for rows plus columns it stays at 32.
    const double q = static_cast<double>(m_base.rows + m_base.cols) / 256.0;
    const float sigmaS = static_cast<float>(std::min(32.0, std::max(4.0, q)));
    smoothColour(m_smoothDr, m_smoothDb, sigmaS);

    m_layerChanged[0] = m_layerChanged[1] = m_layerChanged[2] = true;
    m_baseChanged = true;
    m_roiChanged = true;
    // A stop reported here returns false although the planes are finished and the flags are
    // already raised.
    if (progress && !progress->prog(100, 100))
        return false;
    return true;
}

void TFinezza3::setRoi(cv::Rect roi, int dec)
{
    // Returning early leaves m_roiChanged as it was, so a change still waiting for proc is not
    // lost.
    if (roi == m_roi && dec == m_dec)
        return;
    m_roi = roi;
    m_dec = dec;
    m_roiChanged = true;
}

bool TFinezza3::anyFlag() const
{
    return m_roiChanged || m_baseChanged || m_layerChanged[0] || m_layerChanged[1] || m_layerChanged[2];
}

void TFinezza3::clearFlags()
{
    m_roiChanged = m_baseChanged = false;
    m_layerChanged[0] = m_layerChanged[1] = m_layerChanged[2] = false;
}

void TFinezza3::cropBase()
{
    // Weights within 0.01 of zero count as zero, and then the colour planes are neither needed nor
    // checked.
    const bool colour = neq(m_chromaWeights[0], 0.0f) || neq(m_chromaWeights[1], 0.0f) || neq(m_chromaWeights[2], 0.0f);
    // Checked before the crop: colour planes of another size would be read
    // outside their pixels.
    if (colour && (m_smoothDr.size() != m_base.size() || m_smoothDb.size() != m_base.size()))
        throw kColourText;
    m_baseRoi = TPImage::MatRoi(m_base, m_roi.x, m_roi.y, m_roi.width, m_roi.height, m_dec, false, false);
    if (colour) {
        const cv::Mat dr = TPImage::MatRoi(m_smoothDr, m_roi.x, m_roi.y, m_roi.width, m_roi.height, m_dec, false, false);
        const cv::Mat db = TPImage::MatRoi(m_smoothDb, m_roi.x, m_roi.y, m_roi.width, m_roi.height, m_dec, false, false);
        // The colour shift comes before the light curve, so the curve works on the shifted
        // luminance.
        modYWithC(dr, db, m_chromaWeights[0], m_chromaWeights[1], m_chromaWeights[2], m_baseRoi);
    }
    // At rest the light curve is the identity, but its table, sampled every
    // 16 levels and enlarged about the samples' centres, runs 8 levels low
    // and ends at 65520: a detail-only edit would darken every flat area.
    bool lit = false;
    for (float p : m_lightParams)
        lit = lit || bNZ(p);
    if (!lit)
        return;
    TLightAdjLUTf3 light;
    light.setupParams(m_lightParams[0], m_lightParams[1], m_lightParams[2], m_lightParams[3], m_lightParams[4],
                      m_lightParams[5]);
    light.proc(m_baseRoi);
}

void TFinezza3::cropLayer(int k, const cv::Mat& extra, TLut16U& table)
{
    const LayerCurve& c = kLayerCurves[k];
    // The table object is shared by the three layers, so each has to set its own range before use.
    table.setKRange(c.kLow, c.kHigh, c.bandRange, c.smoothing);
    cv::Mat crop = TPImage::MatRoi(m_layer[k], m_roi.x, m_roi.y, m_roi.width, m_roi.height, m_dec, false, false);
    // Both planes are centred on 32768, so one centre is taken off the sum: 33000 and 32868 give
    // 33100. An extra of another size than the crop is ignored, as is any extra for layers 1 and
    // 2.
    if (k == 0 && !extra.empty() && extra.rows == crop.rows && extra.cols == crop.cols)
        cv::addWeighted(crop, 1.0, extra, 1.0, -32768.0, crop, crop.type());
    // With all contrasts and thresholds of this layer at rest, the crop goes on without a table.
    if (bNeedSHMix(k)) {
        prim::ScratchPlanes work({{crop.rows, crop.cols, CV_16UC1}, {crop.rows, crop.cols, CV_16UC1}});
        cv::Mat& s = work[0];
        cv::Mat& m = work[1];
        // Both copies must be taken before the table changes the crop, since all three versions
        // start from the same detail.
        crop.copyTo(s);
        crop.copyTo(m);
        // Setting 1 shapes the shadow copy, 2 the midtone copy and 0 the crop itself, which serves
        // as the highlights. Setting 0 is also handed to the first two tables, so it is not a
        // highlight setting alone.
        table.setupLinearThreshold(m_contrast[k][1], m_threshold[k][1], m_contrast[k][0], m_threshold[k][0]);
        table.apply(s);
        table.setupLinearThreshold(m_contrast[k][2], m_threshold[k][2], m_contrast[k][0], m_threshold[k][0]);
        table.apply(m);
        table.setupLinearThreshold(m_contrast[k][0], m_threshold[k][0], 0.0f, 0.0f);
        table.apply(crop);
        // The weights come from the cropped base after its colour and light changes, so cropBase
        // has to run before this.
        mixSMH(m_baseRoi, s, m, crop);
    }
    m_layerRoi[k] = crop;
}

bool TFinezza3::proc(cv::Rect roi, int dec, cv::Mat extra)
{
    // Raises the region flag when needed, so it has to come before the tests below. A fitting
    // extra also marks layer 0 as changed on each call, because its content may be new even at the
    // same size.
    setRoi(roi, dec);
    if (m_roiChanged || m_baseChanged)
        cropBase();
    // An empty extra never matches, not even an empty crop before any set-up.
    if (!extra.empty() && extra.rows == m_layerRoi[0].rows && extra.cols == m_layerRoi[0].cols)
        m_layerChanged[0] = true;
    TLut16U table(0.0f, 6.0f, 8191, 0.35f);
    for (int k = 0; k < 3; ++k)
        if (m_roiChanged || m_baseChanged || m_layerChanged[k])
            cropLayer(k, extra, table);
    // The sum starts from a new copy of the base, since addEdges adds in place and would otherwise
    // pile detail on the last result. Layers without a change are added from their kept crops.
    if (anyFlag()) {
        m_baseRoi.copyTo(m_result);
        addEdges(m_layerRoi[0], m_layerRoi[1], m_layerRoi[2], m_result);
    }
    // Cleared only after the result is complete: an exception above leaves the flags set, and the
    // next call does the work again.
    clearFlags();
    return true;
}

// h is both the highlight input and the output; each pixel is read before it is written, so no
// further plane is needed.
void TFinezza3::mixSMH(const cv::Mat& y, const cv::Mat& s, const cv::Mat& m, cv::Mat& h)
{
    for (const cv::Mat* p : {&y, &s, &m})
        if (p->type() != CV_16UC1 || !covers(*p, h))
            throw "ERROR - TFinezza3::mixSMH - planes smaller than the output or not 16-bit";
    if (h.type() != CV_16UC1)
        throw "ERROR - TFinezza3::mixSMH - planes smaller than the output or not 16-bit";
    const ToneWeights& w = toneWeights();
#pragma omp parallel for if (prim::worthThreads(h.total() * 8)) schedule(static)
    for (int r = 0; r < h.rows; ++r) {
        const uint16_t* py = y.ptr<uint16_t>(r);
        const uint16_t* ps = s.ptr<uint16_t>(r);
        const uint16_t* pm = m.ptr<uint16_t>(r);
        uint16_t* ph = h.ptr<uint16_t>(r);
        for (int x = 0; x < h.cols; ++x) {
            const int i = py[x] >> 8;
            // Detail is weighted as a signed distance from 32768. For a base byte of 42, s = 33768
            // and m = 32768 give 1000 * 129 = 129000, then 503 after the division, and so 33271.
            // The weights add up to at most 256, so t fits an int.
            const int t = (ps[x] - 32768) * w.shadow[i] + (pm[x] - 32768) * w.midtone[i] + (ph[x] - 32768) * w.highlight[i];
            ph[x] = sat16(t / 256 + 32768);
        }
    }
}

void TFinezza3::addEdges(const cv::Mat& l0, const cv::Mat& l1, const cv::Mat& l2, cv::Mat& out)
{
    for (const cv::Mat* p : {&l0, &l1, &l2})
        if (p->type() != CV_16UC1 || !covers(*p, out))
            throw "ERROR - TFinezza3::addEdges - layers smaller than the output or not 16-bit";
    if (out.type() != CV_16UC1)
        throw "ERROR - TFinezza3::addEdges - layers smaller than the output or not 16-bit";
#pragma omp parallel for if (prim::worthThreads(out.total() * 8)) schedule(static)
    for (int r = 0; r < out.rows; ++r) {
        const uint16_t* a = l0.ptr<uint16_t>(r);
        const uint16_t* b = l1.ptr<uint16_t>(r);
        const uint16_t* c = l2.ptr<uint16_t>(r);
        uint16_t* o = out.ptr<uint16_t>(r);
        // 196608 is 2 * 3 * 32768, the doubled centres of three layers. One layer at 32868 and two
        // at 32768 raise the output by 200; flat layers leave it as it is.
        for (int x = 0; x < out.cols; ++x)
            o[x] = sat16(o[x] + 2 * (a[x] + b[x] + c[x]) - 196608);
    }
}

void TFinezza3::modYWithC(const cv::Mat& dr, const cv::Mat& db, float w0, float w1, float w2, cv::Mat& y)
{
    const bool wide = dr.type() == CV_16UC1;
    if ((!wide && dr.type() != CV_8UC1) || db.type() != dr.type()) {
        // The thrown pointer must outlive this call, so the text is kept per thread; it holds
        // until the next such error on that thread.
        thread_local std::string text;
        text = Pixora::traceMsg("modYWithC", 331, "bad dr type");
        throw text.c_str();
    }
    if (y.type() != CV_16UC1 || !covers(dr, y) || !covers(db, y))
        throw "ERROR - TFinezza3::modYWithC - colour planes smaller than the output or y not 16-bit";
    // Multiplied out, this adds a * d + g * e - b * (d + e) to y, with d and e measured from their
    // neutral middle. Neutral colour thus leaves y alone. With w0 = 0.4 and the other weights 0, a
    // is 1, and a 16-bit d of 33768 adds 1000. For 8-bit planes the factors are 256 times larger
    // and the middle is 128.
    const float a = 2.5f * w0, b = 2.5f * w1, g = 2.5f * w2;
    const float k0 = wide ? a - b : (a - b) * 256.0f;
    const float k1 = wide ? g - b : (g - b) * 256.0f;
    const float offset = wide ? (2.0f * b - a - g) * 32768.0f : (256.0f * b - 128.0f * (a + g)) * 256.0f;
#pragma omp parallel for if (prim::worthThreads(y.total() * 8)) schedule(static)
    for (int r = 0; r < y.rows; ++r) {
        uint16_t* py = y.ptr<uint16_t>(r);
        for (int x = 0; x < y.cols; ++x) {
            const float d = wide ? dr.ptr<uint16_t>(r)[x] : dr.ptr<uint8_t>(r)[x];
            const float e = wide ? db.ptr<uint16_t>(r)[x] : db.ptr<uint8_t>(r)[x];
            const float v = ((static_cast<float>(py[x]) + offset) + d * k0) + e * k1;
            // saturate_cast rounds and clamps to 0..65535, so strong weights cannot wrap around.
            py[x] = cv::saturate_cast<uint16_t>(v);
        }
    }
}

bool TFinezza3::bNeedSHMix(int k)
{
    // One setting out of rest is enough, since the three tones are always mixed together.
    for (int s = 0; s < 3; ++s)
        if (bNZ(m_contrast[k][s]) || bNZ(m_threshold[k][s]))
            return true;
    return false;
}

bool TFinezza3::neq(float a, float b)
{
    return std::fabs(a - b) >= 0.01f;
}

bool TFinezza3::bNZ(float v)
{
    // Values strictly between -0.01 and 0.01 count as rest, so tiny slider remainders start no
    // work.
    return v >= 0.01f || v <= -0.01f;
}

// Gives the identity as three points; x and y each need room for three entries.
void TFinezza3::computeYCurve(int* x, int* y, int* n)
{
    x[0] = 0;
    x[1] = 32768;
    x[2] = 65535;
    y[0] = 0;
    y[1] = 32768;
    y[2] = 65536;
    *n = 3;
}
