// Whole-image selective colour on Y/Dr/Db planes: six Gaussian hue ranges,
// a power curve on the luminance and a rotation and scaling of the colour
// differences in polar form.
#include "pixora/effects/SelectiveColorFilter.h"

#include "pixora/primitives/expf.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The six ranges use these fields of a parameter record.
constexpr int kField[6] = {0, 2, 3, 4, 5, 7};
constexpr float kUniformCentre[6] = {0, 60, 120, 180, 240, 300};
// The tuned centres are not evenly spaced, and each has its own width below, so a hue between two
// centres is shared out differently from the uniform set.
constexpr float kTunedCentre[6] = {0, 60, 100, 165, 220, 300};
// Divisors of the squared distance in degrees. With 1236, a hue 30 degrees from a centre weighs
// exp(-900/1236) = 0.48 and one 60 degrees away 0.05, so halfway between two centres both count
// about half.
constexpr float kUniformScale[6] = {1236, 1236, 1236, 1236, 1236, 1236};
constexpr float kTunedScale[6] = {1256, 628, 628, 1236, 1570, 942};

using Params = SelectiveColorFilter::SelectiveColorParameters;

float field(const Params& p, int k)
{
    // The array order must match the indices in kField. Entries 1 and 6, oranges and purples, are
    // not picked by it, so those two settings have no effect on the results here.
    const float v[8] = {p.reds, p.oranges, p.yellows, p.greens, p.aquas, p.blues, p.purples, p.magentas};
    return v[kField[k]];
}

struct Fields {
    // Settings by range index, so that the pixel loops can multiply them with the weights
    // directly. Filled once before the rows start and only read by the threads.
    float lum[6], sat[6], hue[6], fine[6];
    explicit Fields(const Params& l, const Params& s, const Params& h, const Params& f)
    {
        for (int k = 0; k < 6; ++k) {
            lum[k] = field(l, k);
            sat[k] = field(s, k);
            hue[k] = field(h, k);
            fine[k] = field(f, k);
        }
    }
};

uint16_t roundSat(double v)
{
    // cvRound takes the nearest integer, halves to the even one; the clamp then keeps the value
    // from wrapping in the 16-bit cast.
    return static_cast<uint16_t>(std::min(std::max(cvRound(v), 0), 65535));
}

float hueDegrees(int code)
{
    // Code 65535 is a full turn and becomes 0, the same red as code 0; code 16384 gives about 90
    // degrees.
    float h = static_cast<float>(static_cast<double>(code) / 65535.0 * 360.0);
    if (h >= 360.0f)
        h = 0.0f;
    return h;
}

// d^2 / s for each range, d the shorter way round the circle.
void exponents(float h, const float* centre, const float* scale, float* out)
{
    for (int k = 0; k < 6; ++k) {
        // For h = 350 and the centre 0, d is 350 and becomes 10, so reds just below the full turn
        // weigh as much as those just above 0.
        float d = std::fabs(h - centre[k]);
        if (d > 180.0f)
            d = 360.0f - d;
        out[k] = d * d / scale[k];
    }
}

// The weights are not normalised: their sum changes with the hue, so equal settings in all ranges
// do not act with quite the same strength everywhere.
void uniformWeights(float h, float* w)
{
    float e[6];
    exponents(h, kUniformCentre, kUniformScale, e);
    for (int k = 0; k < 6; ++k)
        w[k] = std::exp(-e[k]);
}

void tunedWeights(float h, float* w)
{
    float e[6];
    exponents(h, kTunedCentre, kTunedScale, e);
    prim::expScaled(e, -1.0f, w, 6);
}

// Magenta term first.
float sumDown(const float* p, const float* w)
{
    // Single-precision sums round at each step, so this order and that of sumUp can differ in the
    // last bits. The uniform form uses this one and the tuned form the other; swapping them may
    // change output codes.
    float s = p[5] * w[5];
    for (int k = 4; k >= 0; --k)
        s = s + p[k] * w[k];
    return s;
}

// Red term first.
float sumUp(const float* p, const float* w)
{
    float s = p[0] * w[0];
    for (int k = 1; k < 6; ++k)
        s = s + p[k] * w[k];
    return s;
}

// The angle is in radians, measured from the Db axis towards Dr, so the sine gives Dr back and the
// cosine Db. m is the length in units of 32768 and reaches about 1.41 in the corners.
struct Polar {
    float angle, m;
};

Polar polar(int dr, int db)
{
    const float a = static_cast<float>(dr - 32768), b = static_cast<float>(db - 32768);
    float angle;
    // Avoids a division by zero. A grey pixel also lands here and gets -pi/2, which does no harm
    // because its m is 0.
    if (b == 0.0f) {
        angle = a > 0.0f ? static_cast<float>(kPi / 2) : static_cast<float>(-kPi / 2);
    } else {
        // atan covers only the half plane with positive b, hence the added pi for the other half.
        // Dr 32768 and Db 16384 give angle pi and m 0.5, and cos(pi) leads back to 16384.
        angle = std::atan(a / b);
        if (b < 0.0f)
            angle = static_cast<float>(angle + kPi);
    }
    const float x = a / 32768.0f, y = b / 32768.0f;
    return {angle, std::sqrt(x * x + y * y)};
}

float power4(double e)
{
    // Turns a signed setting into a positive exponent: 0 gives 1, which changes nothing, 1 gives 4
    // and -1 gives 0.25.
    return std::pow(4.0f, static_cast<float>(e));
}

void checkYDrDb(const std::vector<cv::Mat>& p, const cv::Mat& hue, const cv::Mat& range, const char* text)
{
    // Must come first, as the loop reads three planes and takes the size of plane 0 as the
    // reference. The thrown value is the text pointer itself.
    if (p.size() < 3)
        throw text;
    for (int i = 0; i < 3; ++i)
        if (p[i].type() != CV_16UC1 || p[i].dims > 2 || p[i].size() != p[0].size())
            throw text;
    for (const cv::Mat* m : {&hue, &range})
        if (m->type() != CV_16UC1 || m->dims > 2 || m->size() != p[0].size())
            throw text;
}

template <class F>
void eachRow(int rows, long long pixels, F&& f)
{
    // The row function runs on several threads at once, so it may write only to its own row and
    // must not throw out of the parallel region.
    const bool threads = prim::worthThreads(pixels * 10);
#pragma omp parallel for schedule(static) if (threads)
    for (int y = 0; y < rows; ++y)
        f(y);
}

// The uniform procedures; fine may be null (no fine-structure plane).
void uniformProc(std::vector<cv::Mat>& ydrdb, cv::Mat* fine, const cv::Mat& hue, const cv::Mat& range,
                 const Fields& f)
{
    const int rows = ydrdb[0].rows, cols = ydrdb[0].cols;
    // The weights come from the separate hue plane, so writing Y, Dr and Db in place does not
    // disturb them.
    eachRow(rows, static_cast<long long>(ydrdb[0].total()), [&](int y) {
        uint16_t* pY = ydrdb[0].ptr<uint16_t>(y);
        uint16_t* pR = ydrdb[1].ptr<uint16_t>(y);
        uint16_t* pB = ydrdb[2].ptr<uint16_t>(y);
        uint16_t* pF = fine ? fine->ptr<uint16_t>(y) : nullptr;
        const uint16_t* pH = hue.ptr<uint16_t>(y);
        const uint16_t* pG = range.ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x) {
            float w[6];
            uniformWeights(hueDegrees(pH[x]), w);
            // The range plane fades the power curves. At 0 the exponent is 1 and luminance stays
            // as it was, which matters for grey pixels: compHueRange gives them hue 0, and the
            // reds setting would otherwise change them.
            const float r = pG[x] / 65535.0f;
            const float L = sumDown(f.lum, w), S = sumDown(f.sat, w), H = sumDown(f.hue, w);
            // Taken before pR and pB are overwritten, since both new values need both old ones.
            const Polar pc = polar(pR[x], pB[x]);

            // A positive L brightens: with L = 0.5 and r = 1 the exponent is 4^-0.9 = 0.287, so a
            // luminance of 0.25 rises to about 0.67. Black and full scale stay fixed for any such
            // exponent.
            const float p = power4(-(static_cast<double>(L) * 1.8 * r));
            const float yn = std::pow(static_cast<float>(pY[x] / 65535.0), p);
            pY[x] = roundSat(yn * 65535.0f);

            if (pF) {
                const float D = sumDown(f.fine, w);
                // The signed detail lies within about -0.5..0.5. The power acts on its size and
                // the sign is put back afterwards, because pow of a negative base with a
                // fractional exponent is NaN. An exponent of 0.5 takes 0.25 to 0.5, doubling that
                // detail.
                const float v = (pF[x] - 32768) / 65535.0f;
                const float pf = power4(-(static_cast<double>(D) * 1.8 * r));
                const float sgn = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
                pF[x] = roundSat(32768.0f + 65535.0f * sgn * std::pow(std::fabs(v), pf));
            }

            // The hue sum counts in half turns: H = 1 rotates by pi, to the opposite colour.
            const float angle = static_cast<float>(pc.angle + static_cast<float>(H * kPi));
            // Kept as integers: a magnitude of 1 or more would not fit 16 bits.
            const int dr1 = static_cast<int>((std::sin(angle) * 32768.0f) * pc.m + 32768.0f);
            const int db1 = static_cast<int>((std::cos(angle) * 32768.0f) * pc.m + 32768.0f);
            // A saturation sum of 1 doubles the colour differences and -1 halves them: dr1 = 40000
            // with S = 1 becomes 7232 * 2 + 32768 = 47232. No finite negative sum reaches full
            // grey by the formula itself.
            const float g = std::pow(2.0f, S);
            pR[x] = roundSat((dr1 - 32768) * g + 32768.0f);
            pB[x] = roundSat((db1 - 32768) * g + 32768.0f);
        }
    });
}

// The tuned procedures; gains {1, 1, 1} leave the third form's results.
void tunedProc(std::vector<cv::Mat>& ydrdb, const cv::Mat& hue, const cv::Mat& range, const Fields& f,
               const SelectiveColorFilter::OverallParameters& gain)
{
    const int rows = ydrdb[0].rows, cols = ydrdb[0].cols;
    eachRow(rows, static_cast<long long>(ydrdb[0].total()), [&](int y) {
        uint16_t* pY = ydrdb[0].ptr<uint16_t>(y);
        uint16_t* pR = ydrdb[1].ptr<uint16_t>(y);
        uint16_t* pB = ydrdb[2].ptr<uint16_t>(y);
        const uint16_t* pH = hue.ptr<uint16_t>(y);
        const uint16_t* pG = range.ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x) {
            float w[6];
            tunedWeights(hueDegrees(pH[x]), w);
            const float r = pG[x] / 65535.0f;
            const float S = sumUp(f.sat, w), H = sumUp(f.hue, w);
            // Blues count twice in the luminance.
            const float head = w[0] * f.lum[0] + w[1] * f.lum[1] + w[2] * f.lum[2];
            // The products are rounded to single precision and only their addition is in double,
            // so rearranging the casts can change the result.
            const double L = static_cast<double>(head) + static_cast<double>(w[3] * f.lum[3]) +
                             2.0 * static_cast<double>(w[4] * f.lum[4]) + static_cast<double>(w[5] * f.lum[5]);
            const Polar pc = polar(pR[x], pB[x]);

            const float p = power4(-(L * 1.8 * r));
            const float yn = std::pow(pY[x] / 65535.0f, p);
            pY[x] = roundSat(yn * (gain.lightness * 65535.0f));

            // Both branches give a factor of 1 at S = 0, so there is no jump. Above it the growth
            // is linear, S = 1 doubling m; below it the fall is steep, S = -1 leaving an eighth.
            float m = S > 0.0f ? static_cast<float>(pc.m * (static_cast<double>(S) + 1.0))
                               : pc.m * std::pow(8.0f, S);
            m = m * gain.saturation;
            // The overall hue gain scales the turn asked for by the ranges; it adds none of its
            // own, so with all hue settings at 0 it has no effect.
            const float angle = pc.angle + static_cast<float>(H * kPi) * gain.hue;
            // Scales the differences around 32768 by the same gain as Y, so that red, green and
            // blue darken in proportion. With gain 0.5, code 49152 becomes 24576 + 16384 = 40960,
            // half its former distance from the middle.
            const float keep = (1.0f - gain.lightness) * 32768.0f;
            pR[x] = roundSat(((std::sin(angle) * 32768.0f * m) + 32768.0f) * gain.lightness + keep);
            pB[x] = roundSat(((std::cos(angle) * 32768.0f * m) + 32768.0f) * gain.lightness + keep);
        }
    });
}

// Zero settings make every sum 0 whatever the weights, which means exponent 1, no turn and factor
// 1.
const Params kZero = {0, 0, 0, 0, 0, 0, 0, 0};
const SelectiveColorFilter::OverallParameters kUnit = {1.0f, 1.0f, 1.0f};

} // namespace

bool SelectiveColorFilter::proc(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>& fine, const cv::Mat& hue,
                                const cv::Mat& range, SelectiveColorParameters lumParams,
                                SelectiveColorParameters satParams, SelectiveColorParameters hueParams,
                                SelectiveColorParameters fineParams)
{
    const char* text = "ERROR - SelectiveColorFilter::proc - needs Y, Dr, Db, hue, range and fine CV_16UC1 planes of one size";
    checkYDrDb(ydrdb, hue, range, text);
    // Only the first plane of the fine list is used, so further entries are neither checked nor
    // changed.
    if (fine.empty() || fine[0].type() != CV_16UC1 || fine[0].dims > 2 || fine[0].size() != ydrdb[0].size())
        throw text;
    uniformProc(ydrdb, &fine[0], hue, range, Fields(lumParams, satParams, hueParams, fineParams));
    return true;
}

// The unnamed plane list is accepted but not read or written, and may be empty.
bool SelectiveColorFilter::proc(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>&, const cv::Mat& hue,
                                const cv::Mat& range, SelectiveColorParameters lumParams,
                                SelectiveColorParameters satParams, SelectiveColorParameters hueParams)
{
    checkYDrDb(ydrdb, hue, range,
               "ERROR - SelectiveColorFilter::proc - needs Y, Dr, Db, hue and range CV_16UC1 planes of one size");
    uniformProc(ydrdb, nullptr, hue, range, Fields(lumParams, satParams, hueParams, kZero));
    return true;
}

bool SelectiveColorFilter::proc(std::vector<cv::Mat>& ydrdb, const cv::Mat& hue, const cv::Mat& range,
                                SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
                                SelectiveColorParameters hueParams)
{
    return proc(ydrdb, hue, range, lumParams, satParams, hueParams, kUnit);
}

bool SelectiveColorFilter::proc(std::vector<cv::Mat>& ydrdb, const cv::Mat& hue, const cv::Mat& range,
                                SelectiveColorParameters lumParams, SelectiveColorParameters satParams,
                                SelectiveColorParameters hueParams, OverallParameters overall)
{
    checkYDrDb(ydrdb, hue, range,
               "ERROR - SelectiveColorFilter::proc - needs Y, Dr, Db, hue and range CV_16UC1 planes of one size");
    tunedProc(ydrdb, hue, range, Fields(lumParams, satParams, hueParams, kZero), overall);
    return true;
}

bool SelectiveColorFilter::proc2(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>& fine,
                                 SelectiveColorParameters lumParams, SelectiveColorParameters hueParams,
                                 SelectiveColorParameters satParams, SelectiveColorParameters fineParams)
{
    // The planes act as their own guide. That works because the hue and range planes are finished
    // before any pixel is changed.
    return proc2(ydrdb, ydrdb, fine, lumParams, hueParams, satParams, fineParams);
}

bool SelectiveColorFilter::proc2(std::vector<cv::Mat>& ydrdb, std::vector<cv::Mat>& guide,
                                 std::vector<cv::Mat>& fine, SelectiveColorParameters lumParams,
                                 SelectiveColorParameters hueParams, SelectiveColorParameters satParams,
                                 SelectiveColorParameters fineParams)
{
    std::vector<cv::Mat> hueRange;
    // Also checks the guide, throwing unless it is exactly three matching planes, so hueRange[0]
    // exists below.
    compHueRange(guide, hueRange);
    if (ydrdb.empty() || ydrdb[0].size() != hueRange[0].size())
        throw "ERROR - SelectiveColorFilter::proc2 - the guide must have the planes' size";
    // This method takes hue before saturation but proc takes saturation before hue. All the sets
    // have one type, so the compiler would not notice if they were passed in the wrong order.
    return proc(ydrdb, fine, hueRange[0], hueRange[1], lumParams, satParams, hueParams, fineParams);
}

bool SelectiveColorFilter::procInHSLSpace_32f(cv::Mat& hsl, const cv::Mat& hue, const cv::Mat&,
                                              SelectiveColorParameters, SelectiveColorParameters,
                                              SelectiveColorParameters hueParams, OverallParameters overall)
{
    if (hsl.type() != CV_32FC3 || hsl.dims > 2 || hue.type() != CV_16UC1 || hue.size() != hsl.size())
        throw "ERROR - SelectiveColorFilter::procInHSLSpace_32f - needs a CV_32FC3 image and a CV_16UC1 hue plane of its size";
    const Fields f(kZero, kZero, hueParams, kZero);
    const int cols = hsl.cols;
    eachRow(hsl.rows, static_cast<long long>(hsl.total()), [&](int y) {
        float* px = hsl.ptr<float>(y);
        const uint16_t* pH = hue.ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x) {
            float w[6];
            tunedWeights(hueDegrees(pH[x]), w);
            // The weighted settings are added in the hue channel's own units, without the factor
            // pi of the Y/Dr/Db forms. The third channel is left alone.
            px[3 * x] = px[3 * x] + sumUp(f.hue, w) * overall.hue;
            px[3 * x + 1] = px[3 * x + 1] * overall.lightness;
        }
    });
    return true;
}
