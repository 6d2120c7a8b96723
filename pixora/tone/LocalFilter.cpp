/*
 * Changes the local contrast of a 16-bit plane by remapping it around a series of tone levels and
 * blending the Laplacian pyramids of the results. Setup calls shape one table of offsets centred
 * on 32768, and some also expand it into a row per tone level. Processing builds a Gaussian
 * pyramid as guide, remaps the input for two neighbouring levels at a time, mixes their bands by
 * the guide's value and collapses the mix. The table variant reads the expanded rows, so they must
 * match the current offsets and level count; the other two compute each row afresh.
 */
#include "pixora/tone/LocalFilter.h"

#include "pixora/image/TProgress.h"
#include "pixora/primitives/lutlinear.h"
#include "pixora/primitives/memory.h"
#include "pixora/primitives/ramp.h"
#include "pixora/primitives/threads.h"
#include "pixora/smoothing/Utils.h"
#include "pixora/tone/gaussianiir.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <new>

namespace {

constexpr int kTable = 65536;

// Throws instead of returning null, so callers need no check. The memory comes from
// prim::mallocAligned and has to go back through prim::freeAligned.
uint16_t* allocTable(std::size_t entries)
{
    void* p = prim::mallocAligned(entries * sizeof(uint16_t));
    if (!p)
        throw std::bad_alloc();
    return static_cast<uint16_t*>(p);
}

// Truncation toward zero that stays defined for any float.
int truncInt(double v)
{
    // Written as a negated comparison so that NaN lands here too and yields -2000000000.
    if (!(v > -2.0e9))
        return -2000000000;
    if (v > 2.0e9)
        return 2000000000;
    return static_cast<int>(v);
}

uint16_t sat16(int v)
{
    return static_cast<uint16_t>(std::clamp(v, 0, 65535));
}

// T_g for every 16-bit value.
void fillToneRow(const uint16_t* remap, float g, uint16_t* dst)
{
#pragma omp parallel for schedule(static)
    for (int v = 0; v < kTable; ++v) {
        // Halving the distance from g fits -65535 to 65535 into one 16-bit index, with 32768
        // standing for no distance.
        float idx = (static_cast<float>(v) - g) * 0.5f + 32768.0f;
        idx = idx >= 0.0f ? std::min(idx, 65535.0f) : 0.0f;
        const int i = static_cast<int>(std::nearbyint(idx));
        // The table stores half an offset, biased by 32768, hence the doubling. For g = 1024 and v
        // = 3072 the index is 33792; an entry of 33000 there adds 2 * 232 and gives 3536, while an
        // entry of 32768 leaves v as it is.
        dst[v] = sat16(v + 2 * remap[i] - 65536);
    }
}

void applyRow(const uint16_t* row, const cv::Mat& src, cv::Mat& dst)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < src.rows; ++y) {
        const uint16_t* s = src.ptr<uint16_t>(y);
        uint16_t* d = dst.ptr<uint16_t>(y);
        for (int x = 0; x < src.cols; ++x)
            d[x] = row[s[x]];
    }
}

// std::clock counts processor time, so work spread over threads can add up to more than the
// elapsed time.
float clockNow()
{
    return static_cast<float>(std::clock());
}

void checkPlane16(const cv::Mat& m, const char* what)
{
    if (m.type() != CV_16UC1 || m.dims != 2)
        throw what;
}

} // namespace

LocalFilter::LocalFilter(int pyrDepth, int toneLevels)
    : m_strength(0.0f)
    , m_rangeScale(1.0f)
    , m_pyrDepth(pyrDepth)
    , m_toneLevels(toneLevels)
    , m_flag(1)
    , m_remap_p(allocTable(65544))
    , m_toneLut_p(nullptr)
{
    // Gives the offsets defined contents before the first setup; the tone-level rows stay absent
    // until a call builds them.
    strengthRule(0.0f);
}

LocalFilter::~LocalFilter()
{
    prim::freeAligned(m_remap_p);
    prim::freeAligned(m_toneLut_p);
}

// Offsets grow linearly from the centre to half the reach a, then return to zero at a, so distant
// tones pass unchanged. Strength 0.25 gives a = 8200: index 36868 maps to 36868, an offset of 4100
// that doubles the distance from g, and from index 40968 on the entry is 32768. A negative
// strength flips the sign, so at -0.25 the same tone is pulled onto g.
void LocalFilter::strengthRule(float strength)
{
    // The extra 8 keeps the knots apart at strength 0, where a = 8 and a / 2 = 4.
    float af = std::fabs(strength) * 32768.0f + 8.0f;
    // The negated test also catches NaN. The bound keeps the int conversion and the knot sums
    // below from overflowing.
    if (!(af < 1.0e9f))
        af = 1.0e9f;
    const int a = static_cast<int>(af);
    const int b = strength >= 0.0f ? a : -a;
    const int levels[7] = {0, 32768 - a, 32768 - a / 2, 32768, 32768 + a / 2, 32768 + a, 65535};
    const int values[7] = {32768, 32768, 32768 - b / 2, 32768, 32768 + b / 2, 32768, 32768};
    prim::ramp16u(m_remap_p, kTable, 0.0f, 1.0f);
    prim::lutLinear16u(m_remap_p, kTable, values, levels, 7);
}

// Rewrites the offsets alone: m_strength, the level count and the tone-level rows keep their
// values, and the second argument has no effect.
void LocalFilter::calRemapLut(float strength, float)
{
    strengthRule(strength);
}

// Leaves the tone-level rows untouched, so proc5 needs setupLUT(toneLevels) after this call to see
// the new offsets. The depth given here lasts until process replaces it with one taken from the
// image size.
bool LocalFilter::setup(float strength, int pyrDepth, int toneLevels)
{
    m_strength = strength;
    m_pyrDepth = pyrDepth;
    m_toneLevels = toneLevels;
    strengthRule(strength);
    return true;
}

bool LocalFilter::setup(float strength)
{
    m_strength = strength;
    m_toneLevels = 64;
    strengthRule(strength);
    return true;
}

// Each row of points holds a distance, as a share of e, and the gain at that distance; rows must
// run outward from the centre for the knots to ascend. The stored offset is (gain - 1) * h, which
// makes the output distance gain times the input distance. At range scale 1 the row 0.5, 1.5 gives
// h = 16384 and an offset of 8192, so knots 16384 and 49152 take the values 24576 and 40960.
bool LocalFilter::setup(const cv::Mat& points, int toneLevels, float sigma)
{
    if (points.type() != CV_32FC1 || points.dims != 2 || points.rows < 1 || points.cols < 2)
        throw "ERROR - LocalFilter::setup - control points must be CV_32FC1 with a row and two columns";
    const int r = points.rows;
    const float e = m_rangeScale * 32768.0f;
    std::vector<int> levels(2 * r + 3), values(2 * r + 3);
    const float kLast = points.ptr<float>(r - 1)[1];
    // The last row's gain is carried out to the full reach e, here and at the opposite end.
    levels[0] = truncInt(32768.0f - e);
    values[0] = truncInt(32768.0f - (kLast - 1.0f) * e);
    for (int j = 0; j < r; ++j) {
        const float* row = points.ptr<float>(j);
        const float h = row[0] * e;
        const float g = (row[1] - 1.0f) * h;
        levels[r - j] = truncInt(32768.0f - h);
        values[r - j] = truncInt(32768.0f - g);
        levels[r + 2 + j] = truncInt(32768.0f + h);
        values[r + 2 + j] = truncInt(32768.0f + g);
    }
    levels[r + 1] = 32768;
    values[r + 1] = 32768;
    levels[2 * r + 2] = truncInt(32768.0f + e);
    values[2 * r + 2] = truncInt(32768.0f + (kLast - 1.0f) * e);

    m_toneLevels = toneLevels == 0 ? 32 : std::clamp(toneLevels, 8, 256);
    prim::ramp16u(m_remap_p, kTable, 0.0f, 1.0f);
    prim::lutLinear16u(m_remap_p, kTable, values.data(), levels.data(), 2 * r + 3);
    // Mirrors the upper half about 32768 so that equal distances above and below g get opposite
    // offsets. An upper entry of 0 gives 65536, which wraps to 0 in 16 bits.
    for (int i = 1; i <= 32766; ++i)
        m_remap_p[32768 - i] = static_cast<uint16_t>(65536 - m_remap_p[32768 + i]);
    // Rounds off the corners at the knots. The rows built next are computed from this table, so
    // smoothing any later would not reach them.
    if (sigma > 0.0f)
        gaussianiir1d(m_remap_p, kTable, sigma, 2);
    buildToneLevels(m_toneLevels);
    return true;
}

bool LocalFilter::setup(float* amounts)
{
    const float p0 = amounts[0], p1 = amounts[1], p2 = amounts[2], p3 = amounts[3];
    int v[4];
    // The factors turn amounts into gains at fixed knots. At the first knot, 1638 above the
    // centre, an amount of 1 adds 3276 and triples the distance, while -1 takes off about 1147 and
    // leaves roughly 0.3 of it. For amounts from -1 to 1 the other knots span gains of 0.3 to
    // 3.25, 0.4 to 2.25 and 0.5 to 2.
    v[0] = truncInt(p0 >= 0.0f ? 32768.0f + p0 * 3276.8f : 32768.0f + p0 * 1146.88f);
    v[1] = truncInt(p1 >= 0.0f ? 32768.0f + p1 * 7372.8f : 32768.0f + p1 * 2293.76f);
    v[2] = truncInt(p2 >= 0.0f ? 32768.0 + static_cast<double>(p2) * 8192.0001220703125 : 32768.0f + p2 * 3932.16f);
    v[3] = truncInt(p3 >= 0.0f ? 32768.0 + static_cast<double>(p3) * 13107.2001953125 : 32768.0f + p3 * 6553.6f);
    int hi = 32768, lo = 32768;
    for (int x : v) {
        hi = std::max(hi, x);
        lo = std::min(lo, x);
    }
    const int levels[6] = {32768, 34406, 36044, 39321, 45875, 65536};
    // The far end drops by 1.75 times the spread of the knot values: amounts 1, 0, 0, 0 give a
    // highest value of 36044 and a lowest of 32768, so the end becomes 65535 - 5733 = 59802.
    const int values[6] = {32768, v[0], v[1], v[2], v[3],
                           truncInt(65535.0f - 1.75f * static_cast<float>(static_cast<double>(hi) - lo))};

    // Entries 1 and 65535 are not reached by the fill or the mirror: give
    // them a fresh table's values so equal amounts give equal tables.
    m_remap_p[1] = 32768;
    m_remap_p[65535] = 65535;
    uint16_t* upper = m_remap_p + 32768;
    prim::ramp16u(upper, 32767, 32768.0f, 1.0f);
    prim::lutLinear16u(upper, 32767, values, levels, 6);
    m_remap_p[32768] = 32768;
#pragma omp parallel for schedule(static)
    // Writes stay at or below entry 32767 and reads start at 32770, so the parallel iterations do
    // not depend on each other.
    for (int i = 1; i <= 32766; ++i)
        m_remap_p[32768 - i] = static_cast<uint16_t>(65536 - m_remap_p[32769 + i]);
    m_remap_p[0] = m_remap_p[1];
    m_remap_p[32767] = m_remap_p[32766];

    // The level count below works out to 33 + 30 * a: 33 for a first amount of 0, 63 for 1 or -1,
    // with the cap reached at about 7.43.
    const double a = std::fabs(static_cast<double>(p0));
    // Capped like the control-point form: a huge amount must not size the
    // tone-level table in gigabytes.
    m_toneLevels = static_cast<int>(std::min(256.0, std::trunc(1.5 * (42.0 * a + 22.0 * (1.0 - a)))));
    // More levels lie closer together, so the smoothing narrows with them: about 794 entries at 33
    // levels and 416 at 63.
    const float sigma = 26213.6f / static_cast<float>(m_toneLevels);
    gaussianiir1d(m_remap_p, kTable, sigma, 3);
    buildToneLevels(m_toneLevels);
    return true;
}

// Replaces the offsets without rebuilding the tone-level rows; setupLUT has to follow before proc5
// can use them.
bool LocalFilter::adjustRemap(const cv::Mat& curve)
{
    if (curve.depth() != CV_32F || curve.total() * curve.channels() < 256)
        throw "ERROR - LocalFilter::adjustRemap - curve must hold 256 floats";
    const cv::Mat c = curve.isContinuous() ? curve : curve.clone();
    const float* cp = c.ptr<float>();
    int levels[256], values[256];
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 256; ++i) {
        levels[i] = i * 65535 / 256;
        // The offset is the curve's excess over the straight line i / 255, so an identity curve
        // yields 32768 throughout. A value of 0.6 at i = 128 lies 0.098 above the line and gives
        // 35980.
        values[i] = truncInt((static_cast<double>(cp[i]) - i / 255.0) * 32767.0 + 32768.0);
    }
    prim::ramp16u(m_remap_p, kTable, 0.0f, 1.0f);
    prim::lutLinear16u(m_remap_p, kTable, values, levels, 256);
    return true;
}

void LocalFilter::setupLUT(int m)
{
    if (m < 1)
        throw "ERROR - LocalFilter::setupLUT - row count below 1";
    buildToneLevels(m);
}

// Row k - 1 holds the tone curve for level k * step, the upper end of bracket k - 1 in process.
// The step comes from m_toneLevels, not from rows, so the level count has to be set first. With
// rows equal to m_toneLevels, rows 0 to rows - 2 are filled, which are the ones process reads. A
// row takes 128 KiB.
void LocalFilter::buildToneLevels(int rows)
{
    // Allocating before freeing leaves the old table in place if memory runs out.
    uint16_t* table = allocTable(static_cast<std::size_t>(rows) * kTable);
    prim::freeAligned(m_toneLut_p);
    m_toneLut_p = table;
    m_toneRows = rows;
    const float step = 65535.0f * m_rangeScale / static_cast<float>(m_toneLevels);
    for (int k = 1; k < rows; ++k)
        fillToneRow(m_remap_p, static_cast<float>(k) * step, table + static_cast<std::size_t>(k - 1) * kTable);
}

// ---------------------------------------------------------------------------
// Processing

bool LocalFilter::proc3(const cv::Mat& in, cv::Mat& out, TProgress* progress)
{
    if (in.type() != CV_16UC1 || in.dims != 2 || in.rows < 2 || in.cols < 2)
        throw "ERROR - LocalFilter::proc3 - input must be CV_16UC1 of at least 2 x 2";
    return process(in, out, progress, Variant::Cv, "cv method");
}

bool LocalFilter::proc4(const cv::Mat& in, cv::Mat& out, TProgress* progress)
{
    if (in.type() != CV_16UC1 || in.dims != 2 || in.rows < 2 || in.cols < 2)
        throw "ERROR - LocalFilter::proc4 - input must be CV_16UC1 of at least 2 x 2";
    return process(in, out, progress, Variant::Simple, "simple method");
}

bool LocalFilter::proc5(const cv::Mat& in, cv::Mat& out, TProgress* progress)
{
    if (in.type() != CV_16UC1 || in.dims != 2 || in.rows < 2 || in.cols < 2)
        throw "ERROR - LocalFilter::proc5 - input must be CV_16UC1 of at least 2 x 2";
    // Below two levels the bracket loop in process does not run, so no table is needed.
    if (m_toneLevels >= 2 && (!m_toneLut_p || m_toneRows < m_toneLevels - 1))
        throw "ERROR - LocalFilter::proc5 - tone-level table missing or too short";
    return process(in, out, progress, Variant::Table, nullptr);
}

bool LocalFilter::procP(const std::vector<cv::Mat>&, std::vector<cv::Mat>&, TProgress*)
{
    return true;
}

// Builds p[1 .. depth - 1] from p[0]; with bands, p[0 .. depth - 2] become
// band levels in place. The integer variants form and add bands with the
// row-parallel integer steps: a 16-bit sum a -/+ b +/- 32768 is exact in
// float, so cv::addWeighted would give the very same values on one thread.
void LocalFilter::pyramidDown(std::vector<cv::Mat>& p, int depth, Variant variant, bool bands)
{
    // p[k] is computed before p[k - 1] is overwritten by its band, and the next turn starts from
    // p[k], which is still a Gaussian level. The coarsest level stays one and carries the base
    // tone. In a band 32768 means no difference from the enlarged coarser level: 40000 against
    // 39000 is stored as 33768.
    for (int k = 1; k < depth; ++k) {
        std::vector<cv::Mat>& up = m_work.up;
        if (variant == Variant::Cv) {
            cv::pyrDown(p[k - 1], p[k], cv::Size(), cv::BORDER_REFLECT_101);
            if (bands)
                cv::pyrUp(p[k], up[k - 1], p[k - 1].size(), cv::BORDER_REFLECT_101);
        } else {
            spd(p[k - 1], p[k]);
            if (bands)
                spu(p[k], up[k - 1], p[k - 1].size());
        }
        if (!bands)
            continue;
        if (variant != Variant::Cv)
            ssubstract(p[k - 1], up[k - 1], p[k - 1]);
        else
            cv::addWeighted(p[k - 1], 1.0, up[k - 1], -1.0, 32768.0, p[k - 1]);
    }
}

// O[k] += up(O[k + 1]) - 32768 from the top down; O[0] is the result.
void LocalFilter::collapse(int depth, Variant variant)
{
    std::vector<cv::Mat>& o = m_work.o;
    std::vector<cv::Mat>& up = m_work.up;
    // Each turn needs o[k + 1] already rebuilt, so the order is coarse to fine. The variant has to
    // be the one the bands were made with, because both directions must enlarge in the same way.
    for (int k = depth - 2; k >= 0; --k) {
        if (variant == Variant::Cv)
            cv::pyrUp(o[k + 1], up[k], o[k].size(), cv::BORDER_REFLECT_101);
        else
            spu(o[k + 1], up[k], o[k].size());
        if (variant != Variant::Cv)
            sadd(o[k], up[k], o[k]);
        else
            cv::addWeighted(o[k], 1.0, up[k], 1.0, -32768.0, o[k]);
    }
}

// Fills the pixels of each output level whose guide value falls between tone levels j and j + 1.
// Tone level i sits in slot i % 2, which puts the lower one at j % 2. With 64 levels at range
// scale 1 the step is about 1024, so a guide value of 1536 falls in bracket 1 with weight 0.5 and
// gets the mean of tone levels 1 and 2.
void LocalFilter::blend(int j, int n, float step, int depth, Variant variant)
{
    const std::vector<cv::Mat>& lower = m_work.slot[j % 2];
    const std::vector<cv::Mat>& upper = m_work.slot[(j + 1) % 2];
    // The upper level's weight for every 16-bit Gaussian value, -1 where the
    // value belongs to another bracket: one evaluation per value, not per pixel.
    std::vector<float>& weight = m_work.weight;
    weight.resize(kTable);
    const float u = 1.0f / step;
#pragma omp parallel for schedule(static)
    for (int g = 0; g < kTable; ++g) {
        float f = -1.0f;
        if (variant == Variant::Table) {
            // A value at or past the last tone level matches no bracket in this variant, so its
            // pixels keep the input's own bands, placed in o beforehand.
            const float q = static_cast<float>(g) * u;
            if (static_cast<int>(q) == j)
                f = q - static_cast<float>(j);
        } else {
            const float q = static_cast<float>(g) / step;
            // Values above the last tone level join the top bracket and extrapolate: with 64
            // levels at range scale 1, 65535 gives q = 64, e = 62 and a weight of 2.
            const int e = Velmor::Utils::clamp(truncInt(q), 0, n - 2);
            if (e == j)
                f = q - static_cast<float>(e);
        }
        weight[g] = f;
    }
    const float* wt = weight.data();
    for (int k = depth - 1; k >= 0; --k) {
        const cv::Mat& g = m_work.g[k];
        cv::Mat& o = m_work.o[k];
#pragma omp parallel for schedule(static)
        for (int y = 0; y < g.rows; ++y) {
            const uint16_t* gp = g.ptr<uint16_t>(y);
            const uint16_t* lo = lower[k].ptr<uint16_t>(y);
            const uint16_t* hi = upper[k].ptr<uint16_t>(y);
            uint16_t* op = o.ptr<uint16_t>(y);
            for (int x = 0; x < g.cols; ++x) {
                const float f = wt[gp[x]];
                // Brackets do not overlap, so within one run a pixel is written by at most one
                // call and the order of j does not affect o.
                if (f < 0.0f)
                    continue;
                const float v = static_cast<float>(hi[x]) * f + static_cast<float>(lo[x]) * (1.0f - f);
                // Extrapolation above the top level may leave 16 bits.
                op[x] = v >= 65535.0f ? 65535 : v > 0.0f ? static_cast<uint16_t>(v) : 0;
            }
        }
    }
}

bool LocalFilter::process(const cv::Mat& in, cv::Mat& out, TProgress* progress, Variant variant, const char* method)
{
    const float s = m_rangeScale;
    const int n = m_toneLevels;
    const float step = 65535.0f * s / static_cast<float>(n);
    const int total = n + 2;
    // Scales the range about 32768 by s: with s = 0.5, level 0 becomes 16384. From here out also
    // serves as level 0 of the guide and must stay unchanged until the collapse; a run cancelled
    // before then leaves this scaled input in it.
    in.convertTo(out, in.type(), s, (1.0f - s) * 32768.0f);
    const int depth = Velmor::Utils::log2_fast(static_cast<float>(std::min(in.rows, in.cols)));
    m_pyrDepth = depth;

    // Scratch is kept between calls so that inputs of equal size can reuse it. One object can
    // therefore serve one call at a time.
    Work& w = m_work;
    w.g.resize(depth);
    w.o.resize(depth);
    w.up.resize(depth);
    w.slot[0].resize(depth);
    w.slot[1].resize(depth);
    // The caller's pixels are only borrowed for the call.
    struct Release {
        Work& w;
        ~Release() { w.g[0].release(); }
    } release{w};

    w.g[0] = out;
    pyramidDown(w.g, depth, variant, false);
    // Presets the output with the input's own bands and base. Pixels that no bracket claims keep
    // them, and with fewer than two tone levels the collapse rebuilds the input from them.
    for (int k = 0; k < depth; ++k) {
        if (k + 1 < depth) {
            if (variant == Variant::Cv)
                cv::pyrUp(w.g[k + 1], w.up[k], w.g[k].size(), cv::BORDER_REFLECT_101);
            else
                spu(w.g[k + 1], w.up[k], w.g[k].size());
            if (variant != Variant::Cv)
                ssubstract(w.g[k], w.up[k], w.o[k]);
            else
                cv::addWeighted(w.g[k], 1.0, w.up[k], -1.0, 32768.0, w.o[k]);
        } else {
            w.g[k].copyTo(w.o[k]);
        }
    }
    // applyRow does not allocate, so level 0 of both slots needs its size here.
    w.slot[0][0].create(in.rows, in.cols, CV_16UC1);
    w.slot[1][0].create(in.rows, in.cols, CV_16UC1);
    if (progress && !progress->prog(1, total))
        return false;

    float tRemap = 0.0f, tPyramid = 0.0f, tBlend = 0.0f;
    w.row.resize(kTable);
    // Tone level j + 1 goes into the slot that held level j - 1, so a turn remaps and decomposes
    // one new level and reuses the previous one as its lower end. The first turn has no previous
    // level and fills both slots.
    for (int j = 0; j + 1 < n; ++j) {
        float t0 = clockNow();
        cv::Mat& next = w.slot[(j + 1) % 2][0];
        if (variant == Variant::Table) {
            applyRow(m_toneLut_p + static_cast<std::size_t>(j) * kTable, w.g[0], next);
            if (j == 0)
                applyRow(m_toneLut_p, w.g[0], w.slot[0][0]);
        } else {
            fillToneRow(m_remap_p, static_cast<float>(j + 1) * step, w.row.data());
            applyRow(w.row.data(), w.g[0], next);
            if (j == 0) {
                fillToneRow(m_remap_p, 0.0f, w.row.data());
                applyRow(w.row.data(), w.g[0], w.slot[0][0]);
            }
        }
        float t1 = clockNow();
        tRemap += (t1 - t0) / 1000000.0f;

        t0 = clockNow();
        if (j == 0)
            pyramidDown(w.slot[0], depth, variant, true);
        pyramidDown(w.slot[(j + 1) % 2], depth, variant, true);
        t1 = clockNow();
        tPyramid += (t1 - t0) / 1000000.0f;

        t0 = clockNow();
        blend(j, n, step, depth, variant);
        t1 = clockNow();
        tBlend += (t1 - t0) / 1000000.0f;
        if (progress && !progress->prog(j + 1, total))
            return false;
    }
    if (method) {
        std::cout << "time to remap: " << tRemap << std::endl;
        std::cout << "time to build pyramid using " << method << ": " << tPyramid << std::endl;
        std::cout << "time to reconstruct: " << tBlend << std::endl;
    }

    collapse(depth, variant);
    // Inverse of the scaling at the start: s = 0.5 gives a = 2 and an offset of -32768, so 16384
    // returns to 0.
    const float a = 1.0f / s;
    w.o[0].convertTo(out, in.type(), a, (1.0 - a) * 32768.0);
    if (progress && !progress->prog(total, total))
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// Integer pyramid steps

bool LocalFilter::spd(cv::Mat& fine, cv::Mat& coarse)
{
    checkPlane16(fine, "ERROR - LocalFilter::spd - fine plane must be CV_16UC1");
    const int r = fine.rows, c = fine.cols;
    if (r < 2 || c < 2)
        throw "ERROR - LocalFilter::spd - fine plane below 2 x 2";
    const cv::Mat f = fine;
    // Away from the last row and column, coarse pixel (h, j) is centred on fine pixel (2h + 1, 2j
    // + 1) with weights 1, 2, 1 each way. spu puts coarse samples back at the same odd positions,
    // so neither function can be shifted alone.
    const int cr = (r + 1) / 2, cc = (c + 1) / 2;
    coarse.create(cr, cc, CV_16UC1);
    prim::parallelRows(cr - 1, [&](int b, int e) {
        for (int h = b; h < e; ++h) {
            const uint16_t* r0 = f.ptr<uint16_t>(2 * h);
            const uint16_t* r1 = f.ptr<uint16_t>(2 * h + 1);
            const uint16_t* r2 = f.ptr<uint16_t>(2 * h + 2);
            uint16_t* o = coarse.ptr<uint16_t>(h);
            for (int j = 0; j < cc - 1; ++j) {
                const int x = 2 * j + 1;
                const unsigned s0 = (r0[x - 1] + 2u * r0[x] + r0[x + 1]) >> 2;
                const unsigned s1 = (r1[x - 1] + 2u * r1[x] + r1[x + 1]) >> 2;
                const unsigned s2 = (r2[x - 1] + 2u * r2[x] + r2[x + 1]) >> 2;
                o[j] = static_cast<uint16_t>((s0 + 2u * s1 + s2) >> 2);
            }
            // No third column is left here, so the last two are averaged. Halving before adding
            // drops the low bits: 1001 and 1001 give 1000.
            const unsigned t0 = (r0[c - 2] >> 1) + (r0[c - 1] >> 1);
            const unsigned t1 = (r1[c - 2] >> 1) + (r1[c - 1] >> 1);
            const unsigned t2 = (r2[c - 2] >> 1) + (r2[c - 1] >> 1);
            o[cc - 1] = static_cast<uint16_t>((t0 >> 2) + (t1 >> 1) + (t2 >> 2));
        }
    });
    // The last coarse row has just two fine rows to draw on, and they count equally: rows 3 and 4
    // of a 5-row plane, rows 4 and 5 of a 6-row one.
    const uint16_t* sr = f.ptr<uint16_t>(r - 2);
    const uint16_t* tr = f.ptr<uint16_t>(r - 1);
    uint16_t* o = coarse.ptr<uint16_t>(cr - 1);
    for (int j = 0; j < (c - 1) / 2; ++j) {
        const unsigned a = ((sr[2 * j] >> 2) + (sr[2 * j + 1] >> 1) + (sr[2 * j + 2] >> 2)) >> 1;
        const unsigned b = ((tr[2 * j] >> 2) + (tr[2 * j + 1] >> 1) + (tr[2 * j + 2] >> 2)) >> 1;
        o[j] = static_cast<uint16_t>(a + b);
    }
    o[cc - 1] = static_cast<uint16_t>((sr[c - 1] + sr[c - 2] + tr[c - 1] + tr[c - 2]) >> 2);
    return true;
}

bool LocalFilter::spu(cv::Mat& coarse, cv::Mat& fine, cv::Size_<int> fineSize)
{
    checkPlane16(coarse, "ERROR - LocalFilter::spu - coarse plane must be CV_16UC1");
    const int W = fineSize.width, H = fineSize.height;
    // The column pass below reads row 3 whatever the height, so a lower plane would be overrun.
    if (W < 4 || H < 4)
        throw "ERROR - LocalFilter::spu - fine size below 4 x 4";
    if (coarse.rows < (H + 1) / 2 || coarse.cols < (W + 1) / 2)
        throw "ERROR - LocalFilter::spu - coarse plane too small";
    const cv::Mat q = coarse;
    fine.create(H, W, CV_16UC1);
    const int cq = q.cols;

    // First pass: odd fine rows receive the horizontally enlarged coarse rows. Even rows hold
    // nothing valid until the column pass derives them from their odd neighbours.
    prim::parallelRows(H / 2, [&](int b, int e) {
        for (int h = b; h < e; ++h) {
            const uint16_t* qp = q.ptr<uint16_t>(h);
            uint16_t* o = fine.ptr<uint16_t>(2 * h + 1);
            o[2] = static_cast<uint16_t>((qp[0] >> 1) + (qp[1] >> 1));
            // Fine x = 2k + 1 (k >= 1) is the coarse pixel smoothed with the
            // midpoints on both sides; each midpoint is formed afresh, so the
            // loop carries nothing from one step to the next.
            const int last = (W - 3) / 2;
            // Odd columns work out to weights 1/8, 6/8, 1/8 over three coarse pixels and even
            // columns to 1/2, 1/2. Coarse values 800, 1600, 800 give midpoints of 1200 and 1400
            // between them.
            for (int k = 1; k <= last; ++k) {
                const unsigned c = qp[k] >> 1;
                const unsigned left = (qp[k - 1] >> 1) + c;
                const unsigned right = c + (qp[k + 1] >> 1);
                o[2 * k + 2] = static_cast<uint16_t>(right);
                o[2 * k + 1] = static_cast<uint16_t>(c + (left >> 2) + (right >> 2));
            }
            // The left edge reflects about column 1, with column 2 standing in on both sides, so
            // column 2 has to be written first.
            o[0] = o[2];
            o[1] = static_cast<uint16_t>((qp[0] >> 1) + 2 * (o[2] >> 2));
            if (W % 2 == 0) {
                o[W - 1] = static_cast<uint16_t>((o[W - 2] >> 1) + (qp[cq - 1] >> 1));
            } else {
                o[W - 1] = o[W - 3];
                o[W - 2] = static_cast<uint16_t>((o[W - 3] >> 1) + (qp[cq - 1] >> 1));
            }
        }
    });

    // Whole-row steps, column strips in parallel: every column runs the same
    // sequence, so the order within a column is kept.
    prim::parallelRows(W, [&](int c0, int c1) {
        auto row = [&](int y) { return fine.ptr<uint16_t>(y); };
        auto half = [&](int dst, int a, int b) {
            uint16_t* d = row(dst);
            const uint16_t* pa = row(a);
            const uint16_t* pb = row(b);
            for (int x = c0; x < c1; ++x)
                d[x] = static_cast<uint16_t>((pa[x] >> 1) + (pb[x] >> 1));
        };
        auto copy = [&](int dst, int src) { std::copy(row(src) + c0, row(src) + c1, row(dst) + c0); };
        half(2, 3, 1);
        if (H > 5) {
            // Row y + 1 must be formed while rows y and y + 2 are still unsmoothed; row y is then
            // smoothed with the midpoints above and below it. Swapping the two steps would feed
            // already filtered values into row y + 1.
            for (int y = 3; y < H - 2; y += 2) {
                half(y + 1, y, y + 2);
                uint16_t* d = row(y);
                const uint16_t* below = row(y + 1);
                const uint16_t* above = row(y - 1);
                for (int x = c0; x < c1; ++x)
                    d[x] = static_cast<uint16_t>((d[x] >> 1) + (below[x] >> 2) + (above[x] >> 2));
            }
        }
        if (H % 2 == 0) {
            half(H - 1, H - 1, H - 2);
        } else {
            copy(H - 1, H - 3);
            half(H - 2, H - 2, H - 3);
        }
        // Row 1 is smoothed last because row 2 was built from its raw values. Reflection makes row
        // 2 its neighbour on both sides, so a single average does the smoothing.
        copy(0, 2);
        half(1, 1, 2);
    }, 64);
    return true;
}

namespace {

template <class Op>
void combine(cv::Mat& a, cv::Mat& b, cv::Mat& out, const char* typeError, const char* sizeError, Op op)
{
    checkPlane16(a, typeError);
    checkPlane16(b, typeError);
    // A larger b is accepted and read within a's extent, which the row loop relies on.
    if (b.rows < a.rows || b.cols < a.cols)
        throw sizeError;
    // Headers keep the inputs alive when out is one of them and is recreated.
    const cv::Mat pa = a, pb = b;
    out.create(pa.rows, pa.cols, CV_16UC1);
    prim::parallelRows(pa.rows, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint16_t* x0 = pa.ptr<uint16_t>(y);
            const uint16_t* x1 = pb.ptr<uint16_t>(y);
            uint16_t* o = out.ptr<uint16_t>(y);
            for (int x = 0; x < pa.cols; ++x)
                o[x] = static_cast<uint16_t>(std::clamp(op(int(x0[x]), int(x1[x])), 0, 65535));
        }
    });
}

} // namespace

// Stores a zero difference as 32768, so sadd with the same b undoes this step unless the clamp cut
// in: 100 against 40000 gives -7132, stored as 0, and adding back yields 7232.
bool LocalFilter::ssubstract(cv::Mat& a, cv::Mat& b, cv::Mat& out)
{
    combine(a, b, out, "ERROR - LocalFilter::ssubstract - planes must be CV_16UC1",
            "ERROR - LocalFilter::ssubstract - second plane smaller than the first",
            [](int x, int y) { return x - y + 32768; });
    return true;
}

// Expects one biased band and one plain level, since the bias is removed once: 33768 and 39000
// give 40000.
bool LocalFilter::sadd(cv::Mat& a, cv::Mat& b, cv::Mat& out)
{
    combine(a, b, out, "ERROR - LocalFilter::sadd - planes must be CV_16UC1",
            "ERROR - LocalFilter::sadd - second plane smaller than the first",
            [](int x, int y) { return x + y - 32768; });
    return true;
}
