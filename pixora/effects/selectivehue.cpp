// Hue and chroma planes from Y/Dr/Db, and the tiled edge-preserving
// smoothings the hue-range adjustments take their weights from.
#include "pixora/effects/SelectiveColorFilter.h"

#include "pixora/primitives/threads.h"
#include "pixora/smoothing/AFilter.h"
#include "pixora/smoothing/BlockProcessor.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

void checkPlanes(const std::vector<cv::Mat>& planes, size_t minCount, const char* countText, const char* planeText)
{
    // Callers ask for at least one plane, which makes planes[0] valid in the loop below.
    if (planes.size() < minCount)
        throw countText;
    for (const cv::Mat& p : planes)
        if (p.empty() || p.type() != CV_16UC1 || p.dims > 2 || p.size() != planes[0].size())
            throw planeText;
}

void checkWeights(const float* weights, int first, int count, const char* text)
{
    if (weights == nullptr)
        throw text;
    // Weights before first are not looked at. Zero must be refused because the smoothing is undone
    // by dividing by the weight; the test also turns away NaN and infinity.
    for (int i = first; i < count; ++i)
        if (!(std::isfinite(weights[i]) && weights[i] > 0.0f))
            throw text;
}

void makeLike(std::vector<cv::Mat>& out, const std::vector<cv::Mat>& in)
{
    out.resize(in.size());
    // create keeps a buffer that already has the right size and type, so repeated calls on equal
    // pictures need no new memory.
    for (size_t i = 0; i < in.size(); ++i)
        out[i].create(in[i].size(), in[i].type());
}

// Half the difference from the base around the mid value.
void makeFine(const std::vector<cv::Mat>& planes, const std::vector<cv::Mat>& base, std::vector<cv::Mat>& fine)
{
    fine.resize(planes.size());
    // Halving lets any difference of two 16-bit planes fit. A plane value of 40000 over a base of
    // 30000 is stored as 37768, and 2 * (37768 - 32768) gives the 10000 back. An odd difference
    // may come back one code off.
    for (size_t i = 0; i < planes.size(); ++i)
        cv::addWeighted(planes[i], 0.5, base[i], -0.5, 32768.0, fine[i], CV_16U);
}

// Domain-transform base of all planes, block by block, every plane scaled by
// its weight so that its differences count that much as edges.
void dtBase(DTFilter& filter, std::vector<cv::Mat>& planes, const float* weights, std::vector<cv::Mat>& base,
            float sigmaS, float sigmaR)
{
    makeLike(base, planes);
    // sigmaR is given in 16-bit codes and brought to the 0..1 scale of the float planes: 6553.6
    // becomes 0.1.
    const float range = sigmaR * (1.0f / 65536.0f);
    filter.setup(sigmaS, range, 3, DTFilter::METRIC(0));
    BlockProcessor blocks;
    blocks.initialize(planes, base, 1024, 1024, true, 32, 0, EDGE_TAPER_TYPE(0));
    const size_t n = planes.size();
    std::vector<cv::Mat> block, floats(n);
    cv::Mat merged;
    int pos[4];
    while (blocks.getBlockImage(pos, block)) {
        if (!block.empty()) {
            // With weight 3 a step of 0.1 of the scale becomes 0.3 against the same range, so that
            // plane's edges are kept more firmly.
            for (size_t i = 0; i < n; ++i)
                block[i].convertTo(floats[i], CV_32F, weights[i] * (1.0f / 65536.0f));
            // Merged into one multi-channel image so that the planes are filtered together and an
            // edge in one can hold back smoothing in the others.
            cv::merge(floats, merged);
            filter.RF(merged, merged, sigmaS, range, 3);
            cv::split(merged, floats);
            // Dividing by the weight returns each plane to its own scale, so the weights shape the
            // edges but not the level of the base.
            for (size_t i = 0; i < n; ++i)
                floats[i].convertTo(block[i], CV_16U, 65536.0f / weights[i]);
        }
        // Also called when the block is empty, so every fetched block is followed by its
        // write-back.
        blocks.writeBackBlock();
    }
}

} // namespace

bool SelectiveColorFilter::compHueRange(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>& hueRange)
{
    checkPlanes(ydrdb, 3, "ERROR - SelectiveColorFilter::compHueRange - needs the three planes Y, Dr, Db",
                "ERROR - SelectiveColorFilter::compHueRange - planes must be CV_16UC1 of one size");
    // The check above sets only a lower limit; a longer list is refused here.
    if (ydrdb.size() != 3)
        throw "ERROR - SelectiveColorFilter::compHueRange - needs the three planes Y, Dr, Db";
    // A short list grows to two planes, hue then chroma, while a longer one keeps its other
    // entries.
    if (hueRange.size() < 2)
        hueRange.resize(2);
    for (int i = 0; i < 2; ++i)
        hueRange[i].create(ydrdb[0].size(), CV_16UC1);
    const cv::Mat &Y = ydrdb[0], &Dr = ydrdb[1], &Db = ydrdb[2];
    cv::Mat &hue = hueRange[0], &chroma = hueRange[1];
    const int rows = Y.rows, cols = Y.cols;
    const bool threads = prim::worthThreads(static_cast<long long>(Y.total()) * 10);
#pragma omp parallel for schedule(static) if (threads)
    for (int y = 0; y < rows; ++y) {
        const uint16_t* py = Y.ptr<uint16_t>(y);
        const uint16_t* pr = Dr.ptr<uint16_t>(y);
        const uint16_t* pb = Db.ptr<uint16_t>(y);
        uint16_t* ph = hue.ptr<uint16_t>(y);
        uint16_t* pc = chroma.ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x) {
            // Dr is half of R - Y around 32768, so R = Y + 2 * (Dr - 32768). Y = 30000 with Dr =
            // 40000 gives 44464. R and B can fall below 0 or exceed 65535 and are not clamped.
            const float R = static_cast<float>(py[x] + 2 * pr[x] - 65536);
            const float B = static_cast<float>(py[x] + 2 * pb[x] - 65536);
            // Solves Y = 0.299 R + 0.587 G + 0.114 B for G. With R = 44464 and B = Y = 30000, G is
            // about 22632.
            const float G = (static_cast<float>(py[x]) - 0.299f * R - 0.114f * B) / 0.587f;
            const float mx = std::max(R, std::max(G, B));
            const float mn = std::min(R, std::min(G, B));
            const float D = mx - mn;
            // Grey has no hue and would divide by zero below. Hue 0 is also red, so users of these
            // planes must look at the chroma to tell the two apart.
            if (std::fabs(static_cast<double>(D)) < 0.000001) {
                ph[x] = 0;
                pc[x] = 0;
                continue;
            }
            float h = 0.0f;
            // The three tests are not exclusive, but on a tie the formulas agree: for R = G above
            // B the first gives 60 and the second -60 + 120 = 60.
            if (R >= G && R >= B)
                h = (G - B) * 60.0f / D;
            if (G >= R && G >= B)
                h = (B - R) * 60.0f / D + 120.0f;
            if (B >= R && B >= G)
                h = 240.0f + (R - G) * 60.0f / D;
            // Only the red branch can go below 0. The colour above, with B over G, gives -20.2, so
            // 339.8 degrees and a code near 61849.
            if (h < 0.0f)
                h = h + 360.0f;
            ph[x] = static_cast<uint16_t>(static_cast<int>((h / 360.0f) * 65535.0f));
            // A vivid out-of-gamut colour must not wrap round to near grey.
            pc[x] = static_cast<uint16_t>(std::min(static_cast<int>(D), 65535));
        }
    }
    return true;
}

bool SelectiveColorFilter::compute2(std::vector<cv::Mat>& ydrdb, float* weights, std::vector<cv::Mat>& smooth,
                                    float radius, float eps)
{
    checkPlanes(ydrdb, 3, "ERROR - SelectiveColorFilter::compute2 - needs the three planes Y, Dr, Db",
                "ERROR - SelectiveColorFilter::compute2 - planes must be CV_16UC1 of one size");
    if (ydrdb.size() != 3)
        throw "ERROR - SelectiveColorFilter::compute2 - needs the three planes Y, Dr, Db";
    // Weight 0 is neither checked nor used: Y goes through at its own scale and only the colour
    // planes are weighted.
    checkWeights(weights, 1, 3, "ERROR - SelectiveColorFilter::compute2 - weights must be positive");
    makeLike(smooth, ydrdb);
    BlockProcessor blocks;
    blocks.initialize(ydrdb, smooth, 1024, 1024, true, 0, 0, EDGE_TAPER_TYPE(0));
    // The radius loses its fraction, so 8.9 works as 8.
    const int r = static_cast<int>(radius);
    const float e = eps / 65535.0f;
    std::vector<cv::Mat> block, guide(3), result(3);
    int pos[4];
    while (blocks.getBlockImage(pos, block)) {
        if (!block.empty()) {
            // Scales the colour differences around 32768, so neutral stays neutral: weight 0.5
            // turns 40000 into 36384. With a weight above 1, differences larger than 32768 /
            // weight are clipped.
            for (int i = 1; i < 3; ++i)
                block[i].convertTo(block[i], CV_16U, weights[i], 32768.0 - 32768.0 * weights[i]);
            // The guide is made after the weighting, so the weights decide how strongly colour
            // edges count against those of Y.
            for (int i = 0; i < 3; ++i)
                block[i].convertTo(guide[i], CV_32F, 1.0 / 65536.0);
            for (int i = 0; i < 3; ++i) {
                // The estimate is kept inside m_guidedFilter and used by the next call, so the two
                // must stay paired for each plane, and one object must not run this on two threads
                // at once.
                m_guidedFilter.gFc3_estimate(guide, guide[i], r, e);
                result[i].create(block[i].size(), CV_16UC1);
                m_guidedFilter.proc16U(guide, result[i]);
            }
            result[0].copyTo(block[0]);
            // Reverses the weighting: 36384 / 0.5 + 32768 - 65536 is 40000 again.
            for (int i = 1; i < 3; ++i)
                result[i].convertTo(block[i], CV_16U, 1.0 / weights[i], 32768.0 - 32768.0 / weights[i]);
        }
        blocks.writeBackBlock();
    }
    return true;
}

bool SelectiveColorFilter::compute3(std::vector<cv::Mat>& planes, std::vector<cv::Mat>& base,
                                    std::vector<cv::Mat>& fine, float sigmaS, float sigmaR)
{
    checkPlanes(planes, 1, "BlockProcessor::initialize - input or output is empty.",
                "ERROR - SelectiveColorFilter::compute3 - planes must be CV_16UC1 of one size");
    makeLike(base, planes);
    BlockProcessor blocks;
    blocks.initialize(planes, base, 1024, 1024, true, 32, 0, EDGE_TAPER_TYPE(0));
    AFilter filter;
    const size_t n = planes.size();
    std::vector<cv::Mat> block, floats(n), smoothed;
    int pos[4];
    while (blocks.getBlockImage(pos, block)) {
        if (!block.empty()) {
            for (size_t i = 0; i < n; ++i)
                block[i].convertTo(floats[i], CV_32F, 1.0 / 65536.0);
            // Takes the block's own planes and so is repeated for each block. The range scale
            // comes before the spatial one here, the reverse of this method's parameters, and is
            // passed on without rescaling.
            filter.setup(sigmaR, sigmaS, 0, 1, floats);
            filter.proc(floats, smoothed);
            // The conversion saturates, so a smoothed value of 1.0 is stored as 65535.
            for (size_t i = 0; i < n; ++i)
                smoothed[i].convertTo(block[i], CV_16U, 65536.0);
        }
        blocks.writeBackBlock();
    }
    // Has to wait until the last block is written back, since it reads the whole base.
    makeFine(planes, base, fine);
    return true;
}

bool SelectiveColorFilter::compute4(std::vector<cv::Mat>& planes, float* weights, std::vector<cv::Mat>& base,
                                    std::vector<cv::Mat>& fine, float sigmaS, float sigmaR)
{
    checkPlanes(planes, 1, "BlockProcessor::initialize - input or output is empty.",
                "ERROR - SelectiveColorFilter::compute4 - planes must be CV_16UC1 of one size");
    // Needs one weight for each plane, the first included, as the array's length cannot be
    // checked.
    checkWeights(weights, 0, static_cast<int>(planes.size()),
                 "ERROR - SelectiveColorFilter::compute4 - weights must be positive");
    // Uses the member filter, which is set up again on each call, so calls on one object must not
    // overlap.
    dtBase(m_dtFilter, planes, weights, base, sigmaS, sigmaR);
    makeFine(planes, base, fine);
    return true;
}

bool SelectiveColorFilter::compute5(std::vector<cv::Mat>& planes, float* weights, std::vector<cv::Mat>& base,
                                    float sigmaS, float sigmaR)
{
    checkPlanes(planes, 1, "BlockProcessor::initialize - input or output is empty.",
                "ERROR - SelectiveColorFilter::compute5 - planes must be CV_16UC1 of one size");
    checkWeights(weights, 0, static_cast<int>(planes.size()),
                 "ERROR - SelectiveColorFilter::compute5 - weights must be positive");
    // Gives the same base as compute4 for equal arguments, but leaves out the fine planes for
    // callers that need only the smooth part.
    dtBase(m_dtFilter, planes, weights, base, sigmaS, sigmaR);
    return true;
}
