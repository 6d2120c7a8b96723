// Multi-plane base and fine-structure recombination with the adaptive-manifold
// and domain-transform smoothers, tile by tile or on the whole image.
#include "pixora/effects/TMR.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Both directions scale by a power of two: a 16-bit code divided by 65536 lands in 0 to just under
// 1 (65535 gives 0.99998), and multiplying by 65536 later returns the very same code when the
// weight is 1 and nothing has changed it.
constexpr double kToUnit = 1.0 / 65536.0;

// Fixed per-plane weights; planes beyond a table weigh 1.
float weightOf(const float* table, int size, size_t i)
{
    return i < static_cast<size_t>(size) ? table[i] : 1.0f;
}

const float kOnes[1] = {1.0f};
const float kColour[3] = {1.0f, 3.0f, 3.0f};

void fail(const char* text)
{
    throw text;
}

void checkList(const std::vector<cv::Mat>& list, size_t need, int type, const cv::Size& size, const char* text)
{
    if (list.size() < need)
        fail(text);
    for (const cv::Mat& m : list)
        if (m.empty() || m.dims > 2 || m.type() != type || m.size() != size)
            fail(text);
}

void checkLists(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second,
                const std::vector<cv::Mat>& out, int type, size_t minCount)
{
    if (first.size() < minCount || first[0].empty())
        fail("BlockProcessor::initialize - input or output is empty.");
    const cv::Size size = first[0].size();
    checkList(first, minCount, type, size, "BlockProcessor::initialize - input type is not correct.");
    const size_t need = std::max(first.size(), minCount);
    if (second.size() < need)
        fail("ERROR - TMR - the second list is shorter than the first");
    checkList(second, need, type, size, "input size doesn't match with output size!");
    if (out.size() < need)
        fail("ERROR - TMR - the result list is shorter than the first list");
}

void fitResult(cv::Mat& m, const cv::Mat& like)
{
    // A plane that already has this size and type keeps its buffer, so a caller's fitting result
    // is written in place and other holders of that buffer see the change.
    m.create(like.size(), like.type());
}

// Drops a kept plane that still shares pixels with someone else's, so that
// scratch work never lands in a caller's plane.
void ownScratch(cv::Mat& m)
{
    // A slot can change roles between calls: after a run with three first planes, slot 2 of
    // m_blockOut still refers to the caller's out[2], and a run with two would use it for scratch.
    // Releasing gives up this reference only; the pixels live on with the other holder.
    if (m.u != nullptr && m.u->refcount > 1)
        m.release();
}

void toFloat(const std::vector<cv::Mat>& in, size_t from, size_t count, std::vector<cv::Mat>& out, size_t at,
             const float* table, int tableSize)
{
    // The weight follows k, the place within this run, so a call that starts at nA begins the
    // table afresh for the second list. With kColour, code 32768 becomes 0.5 in plane 0 and 1.5 in
    // planes 1 and 2.
    for (size_t k = 0; k < count; ++k)
        in[from + k].convertTo(out[at + k], CV_32F, weightOf(table, tableSize, k) * kToUnit);
}

std::vector<cv::Mat> slice(const std::vector<cv::Mat>& v, size_t from, size_t count)
{
    return std::vector<cv::Mat>(v.begin() + from, v.begin() + from + count);
}

} // namespace

void TMR::checkScales(const char* op) const
{
    // Written as a negated test so that NaN fails as well, since a comparison with NaN is false.
    if (!(m_spatial > 0.0f && m_range > 0.0f && std::isfinite(m_spatial) && std::isfinite(m_range)))
        throw op;
}

void TMR::startTiles(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second,
                     std::vector<cv::Mat>& out, int overlap, const char* op)
{
    checkLists(first, second, out, CV_16UC1, 1);
    checkScales(op);
    const size_t nA = first.size(), n = nA + second.size();
    m_blockIn.assign(first.begin(), first.end());
    m_blockIn.insert(m_blockIn.end(), second.begin(), second.end());
    m_blockOut.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (i < nA) {
            // The result is sized before its header is copied, so m_blockOut[i] and the caller's
            // out[i] refer to one buffer. The other way round, a fresh allocation would reach only
            // one of the two.
            fitResult(out[i], first[0]);
            m_blockOut[i] = out[i];
        } else {
            ownScratch(m_blockOut[i]);
            fitResult(m_blockOut[i], first[0]);
        }
    }
    m_blocks.initialize(m_blockIn, m_blockOut, 1024, 1024, true, overlap, 0, EDGE_TAPER_TYPE(0));
}

template <class Step>
void TMR::runTiles(Step&& step)
{
    int pos[4];
    std::vector<cv::Mat> block;
    // The step works on the tile in place: it replaces the first nA planes and leaves the rest,
    // which go to scratch. Each fetched tile is written back before the next is fetched, even an
    // empty one that the step skipped.
    while (m_blocks.getBlockImage(pos, block)) {
        if (!block.empty())
            step(block);
        m_blocks.writeBackBlock();
    }
}

bool TMR::proc(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out)
{
    const char* text = "ERROR - TMR::proc - needs three float planes of one size in each list and three results";
    if (first.size() < 3 || second.size() < 3 || out.size() < 3 || first[0].empty())
        fail(text);
    checkList(first, 3, CV_32FC1, first[0].size(), text);
    checkList(second, 3, CV_32FC1, first[0].size(), text);
    AFilter filter;
    std::vector<cv::Mat> s1, s2;
    filter.setup(0.5f, 25.0f, 0, 1, first);
    filter.proc(first, s1);
    filter.setup(0.5f, 25.0f, 0, 1, second);
    filter.proc(second, s2);
    for (int i = 0; i < 3; ++i) {
        // Smoothed first plane plus the detail of the second: 0.50 + (0.42 - 0.40) gives 0.52. The
        // sum goes into a new buffer that out[i] then takes over, so pixels out[i] held before are
        // not overwritten.
        cv::Mat r = s1[i] + (second[i] - s2[i]);
        out[i] = r;
    }
    return true;
}

bool TMR::proc1(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out)
{
    startTiles(first, second, out, 32, "ERROR - TMR::proc1 - setup must give positive scales");
    const size_t nA = first.size(), n = m_blockIn.size();
    m_floatPlanes.resize(n);
    runTiles([&](std::vector<cv::Mat>& block) {
        toFloat(block, 0, n, m_floatPlanes, 0, kOnes, 0);
        // Both lists pass through one setup and one filtering together, where proc and proc6
        // smooth them apart. This smoother takes the range scale before the spatial one;
        // m_dtfilter.setup takes them the other way round.
        m_afilter.setup(m_range, m_spatial, 0, 1, m_floatPlanes);
        m_afilter.proc(m_floatPlanes, m_smoothed);
        for (size_t i = 0; i < nA; ++i) {
            // Plane i can be overwritten because the loop reads only planes from nA on. convertTo
            // rounds and clamps, so a sum of 1.02 becomes 65535 and a negative one 0.
            m_floatPlanes[i] = m_smoothed[i] + (m_floatPlanes[nA + i] - m_smoothed[nA + i]);
            m_floatPlanes[i].convertTo(block[i], CV_16U, 65536.0);
        }
    });
    return true;
}

bool TMR::proc2(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out)
{
    checkLists(first, second, out, CV_16UC1, 1);
    checkScales("ERROR - TMR::proc2 - setup must give positive scales");
    const size_t nA = first.size();
    m_floatPlanes.resize(nA);
    m_smoothed.resize(nA);
    toFloat(first, 0, nA, m_floatPlanes, 0, kOnes, 0);
    m_afilter.setup(m_range, m_spatial, 0, 1, m_floatPlanes);
    m_afilter.proc(m_floatPlanes, m_smoothed);
    for (size_t i = 0; i < nA; ++i) {
        m_smoothed[i].convertTo(m_smoothed[i], CV_16U, 65536.0);
        // The second list holds detail around 32768, applied at double strength: 30000 + 2 * 33000
        // - 65536 gives 30464, and a plane of 32768 leaves the smoothed value as it is. The sum is
        // clamped to 16 bits.
        cv::addWeighted(m_smoothed[i], 1.0, second[i], 2.0, -65536.0, out[i], CV_16U);
    }
    return true;
}

bool TMR::proc3(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out)
{
    startTiles(first, second, out, 0, "ERROR - TMR::proc3 - setup must give positive scales");
    m_dtfilter.setup(m_spatial, m_range, 3, DTFilter::METRIC(1));
    const size_t nA = first.size(), nB = second.size();
    m_floatPlanes.resize(nA + nB);
    runTiles([&](std::vector<cv::Mat>& block) {
        toFloat(block, 0, nA, m_floatPlanes, 0, kOnes, 1);
        toFloat(block, nA, nB, m_floatPlanes, nA, kOnes, 1);
        cv::merge(m_floatPlanes, m_merged);
        m_dtfilter.proc(m_merged, m_merged, 0);
        cv::split(m_merged, m_smoothed);
        for (size_t i = 0; i < nA; ++i) {
            const float wA = weightOf(kOnes, 1, i), wB = weightOf(kOnes, 1, i);
            m_floatPlanes[i] = m_smoothed[i] / wA + (m_floatPlanes[nA + i] - m_smoothed[nA + i]) / wB;
            m_floatPlanes[i].convertTo(block[i], CV_16U, 65536.0);
        }
    });
    return true;
}

bool TMR::proc4(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second,
                const std::vector<cv::Mat>& third, std::vector<cv::Mat>& out)
{
    if (!first.empty() && !first[0].empty())
        checkList(third, first.size(), CV_16UC1, first[0].size(),
                  "ERROR - TMR::proc4 - the third list must match the first");
    startTiles(first, second, out, 0, "ERROR - TMR::proc4 - setup must give positive scales");
    m_dtfilter.setup(m_spatial, m_range, 3, DTFilter::METRIC(1));
    const size_t nA = first.size(), nB = second.size();
    m_floatPlanes.resize(nA + nB);
    cv::Mat guide;
    runTiles([&](std::vector<cv::Mat>& block) {
        toFloat(block, 0, nA + nB, m_floatPlanes, 0, kOnes, 0);
        cv::merge(slice(m_floatPlanes, 0, nA), m_merged);
        cv::merge(slice(m_floatPlanes, nA, nB), guide);
        // The second list only steers the smoothing; its own pixels do not enter the result.
        m_dtfilter.proc(m_merged, guide, m_merged, 0);
        cv::split(m_merged, m_smoothed);
        for (size_t i = 0; i < nA; ++i)
            m_smoothed[i].convertTo(block[i], CV_16U, 65536.0);
    });
    // The third list never went through the tiles, so its detail is added once the whole base is
    // back in out: 30000 + 33000 - 32768 gives 30232.
    for (size_t i = 0; i < nA; ++i)
        cv::addWeighted(out[i], 1.0, third[i], 1.0, -32768.0, out[i], CV_16U);
    return true;
}

namespace {

// S + b - R back to 16 bits, S and R the smoothed first and second lists.
void recombine(std::vector<cv::Mat>& smoothed, std::vector<cv::Mat>& residual, const std::vector<cv::Mat>& floats,
               size_t nA, const float* table, int tableSize, std::vector<cv::Mat>& block)
{
    for (size_t i = 0; i < nA; ++i) {
        residual[i] = floats[nA + i] - residual[i];
        smoothed[i] = smoothed[i] + residual[i];
        // Undoes the weight toFloat put in: code 20000 at weight 3 was 0.9155 and returns to
        // 20000.
        smoothed[i].convertTo(block[i], CV_16U, 65536.0f / weightOf(table, tableSize, i));
    }
}

} // namespace

bool TMR::proc5(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out)
{
    startTiles(first, second, out, 0, "ERROR - TMR::proc5 - setup must give positive scales");
    m_dtfilter.setup(m_spatial, m_range, 3, DTFilter::METRIC(0));
    const size_t nA = first.size(), nB = second.size();
    m_floatPlanes.resize(nA + nB);
    cv::Mat guide;
    runTiles([&](std::vector<cv::Mat>& block) {
        toFloat(block, 0, nA, m_floatPlanes, 0, kOnes, 0);
        toFloat(block, nA, nB, m_floatPlanes, nA, kOnes, 0);
        cv::merge(slice(m_floatPlanes, 0, nA), m_merged);
        cv::merge(slice(m_floatPlanes, nA, nB), guide);
        // The guide must still be unsmoothed here; the next line overwrites it with its own
        // smoothing, so the two calls cannot change places.
        m_dtfilter.proc(m_merged, guide, m_merged, 0);
        m_dtfilter.proc(guide, guide, 0);
        cv::split(m_merged, m_smoothed);
        cv::split(guide, m_residual);
        recombine(m_smoothed, m_residual, m_floatPlanes, nA, kOnes, 0, block);
    });
    return true;
}

bool TMR::proc6(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second, std::vector<cv::Mat>& out)
{
    startTiles(first, second, out, 0, "ERROR - TMR::proc6 - setup must give positive scales");
    m_dtfilter.setup(m_spatial, m_range, 3, DTFilter::METRIC(1));
    const size_t nA = first.size(), nB = second.size();
    m_floatPlanes.resize(nA + nB);
    runTiles([&](std::vector<cv::Mat>& block) {
        // Weight 3 makes differences in planes 1 and 2 three times as large for the smoother as
        // equal differences in plane 0.
        toFloat(block, 0, nA, m_floatPlanes, 0, kColour, 3);
        toFloat(block, nA, nB, m_floatPlanes, nA, kColour, 3);
        AFilter filter;
        const std::vector<cv::Mat> a = slice(m_floatPlanes, 0, nA), b = slice(m_floatPlanes, nA, nB);
        filter.setup(m_range, m_spatial, 0, 1, a);
        filter.proc(a, m_smoothed);
        filter.setup(m_range, m_spatial, 0, 1, b);
        filter.proc(b, m_residual);
        recombine(m_smoothed, m_residual, m_floatPlanes, nA, kColour, 3, block);
    });
    return true;
}
