/*
 * Describes an image's colours by smoothed histograms of its three channels under a series of
 * orthonormal bases, and derives from two such descriptions the lookup that carries one toward the
 * other. compute converts the planes to signed samples, twists them by each gR matrix and lets
 * computeHist fill that basis's row; save and load carry the rows as XML text. transfer1D then
 * reads one row and channel from each side, capped at the clip levels, which the caller must have
 * set. Bins, value ranges and steps sit in matrices whose shapes are checked before raw access.
 */
#include "pixora/masks/MHist.h"

#include "pixora/masks/histmatch.h"
#include "pixora/masks/signedcolor.h"
#include "pixora/primitives/colortwist.h"
#include "pixora/primitives/histogram.h"

#include <algorithm>

namespace {

// 0..65535 onto -15207..15206: no orthonormal basis can then leave the signed
// 16-bit range.
constexpr double kToSigned = 0.4640727096341327;
// This is -32768 times the scale, so 32768 becomes 0. A colour with components up to 15207 has a
// length of at most about 26339, and since a rotation keeps length, no rotated component can pass
// 32767.
constexpr double kToSignedOffset = -15206.734549291261;

constexpr int kMin = -32768;
constexpr int kMax = 32767;
// Bin width in sample values: 65536 / 1024 = 64 for 1024 bins.
constexpr int kStep = (kMax - kMin + 1) / MHist::kBins;

// One row per basis, with the three channels' bins side by side, and one triple per basis for each
// range matrix. Callers index these with raw pointers and unchecked access, so a matrix of another
// shape has to be turned away first.
bool hasShapes(const cv::Mat& hist, const cv::Mat& maxVal, const cv::Mat& minVal, const cv::Mat& step)
{
    auto range = [](const cv::Mat& m) { return m.dims == 2 && m.rows == MHist::kBases && m.cols == 1 && m.type() == CV_32SC3; };
    return hist.dims == 2 && hist.rows == MHist::kBases && hist.cols == 3 * MHist::kBins &&
           hist.type() == CV_32SC1 && range(maxVal) && range(minVal) && range(step);
}

// Counts no picture can produce (the sums downstream are sized for real ones).
bool plausibleCounts(const cv::Mat& hist, float totalPixels)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    // The upper bound is 2^40.
    if (!(totalPixels >= 0.0f && totalPixels <= 1099511627776.0f))
        return false;
    double lo = 0.0, hi = 0.0;
    cv::minMaxIdx(hist, &lo, &hi);
    // A channel spreads the image's pixels over its bins, so no single bin may exceed the total.
    return lo >= 0.0 && hi <= static_cast<double>(totalPixels);
}

// Missing node 0, a number its value, anything else 1e30.
float readFloat(const cv::FileNode& node)
{
    if (node.empty() || node.isNone())
        return 0.0f;
    if (node.isInt())
        return static_cast<float>(static_cast<int>(node));
    if (node.isReal())
        return static_cast<float>(static_cast<double>(node));
    // Far above the 2^40 limit in plausibleCounts, so a total of the wrong type makes load fail.
    return 1.0e30f;
}

} // namespace

// Each basis is three orthonormal rows, one per output channel, with a fourth column of 0. Basis 0
// is the identity, so its histograms are those of the unrotated channels. Saved histograms hold
// only the basis index and not the matrix, so changing or reordering entries would make stored
// rows describe other axes than the ones an image is twisted to.
const float MHist::gR[12][3][4] = {
    {{1.0f, 0.0f, 0.0f, 0.0f},
     {0.0f, 1.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 1.0f, 0.0f}},
    {{0.666666687f, -0.666666687f, 0.333333313f, 0.0f},
     {-0.333333313f, -0.666666687f, -0.666666687f, 0.0f},
     {0.666666687f, 0.333333403f, -0.666666687f, 0.0f}},
    {{0.788675487f, 0.577349126f, 0.211326405f, 0.0f},
     {0.211323395f, -0.577351391f, 0.788674712f, 0.0f},
     {-0.577350318f, 0.577350199f, 0.577350318f, 0.0f}},
    {{0.318276405f, 0.922189772f, -0.219695404f, 0.0f},
     {0.675819814f, -0.3832376f, -0.629600286f, 0.0f},
     {0.664806485f, -0.0519123711f, 0.745209575f, 0.0f}},
    {{0.913584471f, -0.325862408f, 0.2432632f, 0.0f},
     {0.399928808f, 0.61168623f, -0.682566404f, 0.0f},
     {-0.0736220405f, -0.720870078f, -0.689148784f, 0.0f}},
    {{0.436196387f, -0.899469018f, -0.0262335092f, 0.0f},
     {-0.153253496f, -0.0455297083f, -0.987137496f, 0.0f},
     {0.886705101f, 0.434606194f, -0.157706693f, 0.0f}},
    {{-0.220588893f, 0.865659416f, -0.449415594f, 0.0f},
     {-0.691761017f, -0.463680089f, -0.553595126f, 0.0f},
     {0.687609792f, -0.188771203f, -0.701112092f, 0.0f}},
    {{-0.000462052994f, -0.913813412f, -0.406134009f, 0.0f},
     {-0.338313699f, -0.382042915f, 0.859992504f, 0.0f},
     {0.941033304f, -0.137798101f, 0.308979005f, 0.0f}},
    {{0.717046678f, -0.625926375f, -0.306692392f, 0.0f},
     {0.604279578f, 0.777529895f, -0.174050003f, 0.0f},
     {0.347404987f, -0.06052595f, 0.935759783f, 0.0f}},
    {{-0.0381662287f, -0.609616697f, -0.791777015f, 0.0f},
     {0.93400681f, 0.259894788f, -0.245124295f, 0.0f},
     {-0.355210602f, 0.748880625f, -0.559467018f, 0.0f}},
    {{0.316406906f, 0.945278108f, 0.0795993283f, 0.0f},
     {0.500397623f, -0.0950290412f, -0.860564828f, 0.0f},
     {-0.805908799f, 0.312119901f, -0.503082693f, 0.0f}},
    {{0.283581913f, 0.583224893f, -0.761202991f, 0.0f},
     {0.689852118f, 0.427302212f, 0.584394515f, 0.0f},
     {0.666097105f, -0.690841198f, -0.281163692f, 0.0f}},
};

// The inverse of an orthonormal matrix is its transpose, so entry r here is gR[r] with rows and
// columns exchanged. The two tables must change together, or twisting forth and back would no
// longer return the original colours.
const float MHist::gRinv[12][3][4] = {
    {{1.0f, 0.0f, 0.0f, 0.0f},
     {0.0f, 1.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 1.0f, 0.0f}},
    {{0.666666687f, -0.333333313f, 0.666666687f, 0.0f},
     {-0.666666687f, -0.666666687f, 0.333333403f, 0.0f},
     {0.333333313f, -0.666666687f, -0.666666687f, 0.0f}},
    {{0.788675487f, 0.211323395f, -0.577350318f, 0.0f},
     {0.577349126f, -0.577351391f, 0.577350199f, 0.0f},
     {0.211326405f, 0.788674712f, 0.577350318f, 0.0f}},
    {{0.318276405f, 0.675819814f, 0.664806485f, 0.0f},
     {0.922189772f, -0.3832376f, -0.0519123711f, 0.0f},
     {-0.219695404f, -0.629600286f, 0.745209575f, 0.0f}},
    {{0.913584471f, 0.399928808f, -0.0736220405f, 0.0f},
     {-0.325862408f, 0.61168623f, -0.720870078f, 0.0f},
     {0.2432632f, -0.682566404f, -0.689148784f, 0.0f}},
    {{0.436196387f, -0.153253496f, 0.886705101f, 0.0f},
     {-0.899469018f, -0.0455297083f, 0.434606194f, 0.0f},
     {-0.0262335092f, -0.987137496f, -0.157706693f, 0.0f}},
    {{-0.220588893f, -0.691761017f, 0.687609792f, 0.0f},
     {0.865659416f, -0.463680089f, -0.188771203f, 0.0f},
     {-0.449415594f, -0.553595126f, -0.701112092f, 0.0f}},
    {{-0.000462052994f, -0.338313699f, 0.941033304f, 0.0f},
     {-0.913813412f, -0.382042915f, -0.137798101f, 0.0f},
     {-0.406134009f, 0.859992504f, 0.308979005f, 0.0f}},
    {{0.717046678f, 0.604279578f, 0.347404987f, 0.0f},
     {-0.625926375f, 0.777529895f, -0.06052595f, 0.0f},
     {-0.306692392f, -0.174050003f, 0.935759783f, 0.0f}},
    {{-0.0381662287f, 0.93400681f, -0.355210602f, 0.0f},
     {-0.609616697f, 0.259894788f, 0.748880625f, 0.0f},
     {-0.791777015f, -0.245124295f, -0.559467018f, 0.0f}},
    {{0.316406906f, 0.500397623f, -0.805908799f, 0.0f},
     {0.945278108f, -0.0950290412f, 0.312119901f, 0.0f},
     {0.0795993283f, -0.860564828f, -0.503082693f, 0.0f}},
    {{0.283581913f, 0.689852118f, 0.666097105f, 0.0f},
     {0.583224893f, 0.427302212f, -0.690841198f, 0.0f},
     {-0.761202991f, 0.584394515f, -0.281163692f, 0.0f}},
};

// The zeroed matrices already have the shapes hasShapes demands, so computeHist can fill a new
// object without allocating.
MHist::MHist()
    : m_bEmpty(true),
      m_hist(kBases, 3 * kBins, CV_32SC1, cv::Scalar(0)),
      m_maxVal(kBases, 1, CV_32SC3, cv::Scalar::all(0)),
      m_minVal(kBases, 1, CV_32SC3, cv::Scalar::all(0)),
      m_step(kBases, 1, CV_32SC3, cv::Scalar::all(0)),
      m_histMax(0.0f),
      m_clipLevel(0.0f),
      m_totalPixels(0.0f)
{
}

MHist::~MHist() = default;

// Copies the matrix headers, not their data: afterwards both objects see the same bins, and a
// computeHist on one changes the other. A caller that needs separate planes clones them, as
// ColorTransfer does for its source.
MHist& MHist::operator=(const MHist& other)
{
    m_bEmpty = other.m_bEmpty;
    if (this != &other) {
        m_hist = other.m_hist;
        m_maxVal = other.m_maxVal;
        m_minVal = other.m_minVal;
        m_step = other.m_step;
    }
    m_histMax = other.m_histMax;
    m_clipLevel = other.m_clipLevel;
    m_totalPixels = other.m_totalPixels;
    return *this;
}

int MHist::compute(const std::vector<cv::Mat>& planes)
{
    if (planes.size() != 3)
        throw "ERROR - MHist::compute - three planes are needed";
    for (const cv::Mat& p : planes)
        if (p.type() != CV_16UC1)
            throw "ERROR - MHist::compute - planes must be CV_16UC1";
    // Kept per thread between calls: fresh pages cost more than the work.
    thread_local cv::Mat image, rotated;
    signedcolor::toSigned(planes, image, kToSigned, kToSignedOffset);
    m_totalPixels = static_cast<float>(image.rows * image.cols);
    for (int r = 0; r < kBases; ++r) {
        prim::colorTwist16s(image, rotated, gR[r]);
        computeHist(rotated, r);
    }
    m_bEmpty = false;
    return 1;
}

int MHist::computeHist(cv::Mat& image, int r)
{
    if (r < 0 || r >= kBases)
        throw "ERROR - MHist::computeHist - basis out of range";
    if (image.type() != CV_16SC3)
        throw "ERROR - MHist::computeHist - image must be CV_16SC3";
    if (!hasShapes(m_hist, m_maxVal, m_minVal, m_step))
        throw "ERROR - MHist::computeHist - histogram planes have the wrong shape";
    for (int ch = 0; ch < 3; ++ch) {
        // A single index reaches row r because these matrices have one column. The maximum is
        // stored inclusive, 32767, while the histogram call below takes the exclusive edge 32768.
        m_maxVal.at<cv::Vec3i>(r)[ch] = kMax;
        m_minVal.at<cv::Vec3i>(r)[ch] = kMin;
        m_step.at<cv::Vec3i>(r)[ch] = kStep;
    }
    int* row = m_hist.ptr<int>(r);
    // These point straight into row r of m_hist, so counting and smoothing happen in place and
    // reach any object sharing the matrix.
    int* const bins[3] = {row, row + kBins, row + 2 * kBins};
    prim::histogramEven16s(image, bins, kBins + 1, kMin, kMax + 1);

    // A few thousand bins: a thread team would cost more than it saves.
    for (int ch = 0; ch < 3; ++ch) {
        histmatch::smoothBins(bins[ch], kBins);
        // Taken after smoothing, and only ever raised: the maximum runs over channels, bases and
        // calls. A caller that wants a fresh start sets m_histMax first, as ColorTransfer::proc
        // does before its loop.
        m_histMax = std::max(m_histMax, static_cast<float>(*std::max_element(bins[ch], bins[ch] + kBins)));
    }
    m_totalPixels = static_cast<float>(image.rows * image.cols);
    return 1;
}

int MHist::computeComp(cv::Mat&)
{
    m_bEmpty = false;
    return 1;
}

int MHist::save(std::string& text)
{
    // With MEMORY the name only selects the XML format and no file is written. The clip level is
    // not stored, and the node names must match those load reads.
    cv::FileStorage fs(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY, std::string());
    fs << "Hist" << m_hist;
    fs << "MaxVal" << m_maxVal;
    fs << "MinVal" << m_minVal;
    fs << "Step" << m_step;
    fs << "TotalPixels" << m_totalPixels;
    fs << "HistMax" << m_histMax;
    text = fs.releaseAndGetString();
    return 1;
}

// Reads into locals and assigns only once the checks have passed, so a return of 0 leaves the
// object as it was. Text that does not parse, a missing matrix and implausible counts all end that
// way.
int MHist::load(const std::string& text)
{
    cv::Mat hist, maxVal, minVal, step;
    float totalPixels = 0.0f, histMax = 0.0f;
    try {
        cv::FileStorage fs(text, cv::FileStorage::READ | cv::FileStorage::MEMORY, std::string());
        if (!fs.isOpened())
            return 0;
        cv::read(fs["Hist"], hist, cv::Mat());
        cv::read(fs["MaxVal"], maxVal, cv::Mat());
        cv::read(fs["MinVal"], minVal, cv::Mat());
        cv::read(fs["Step"], step, cv::Mat());
        // A missing total reads as 0, which plausibleCounts accepts only if the bins are all zero
        // as well.
        totalPixels = readFloat(fs["TotalPixels"]);
        histMax = readFloat(fs["HistMax"]);
    } catch (const cv::Exception&) {
        return 0;
    }
    if (!hasShapes(hist, maxVal, minVal, step) || !plausibleCounts(hist, totalPixels))
        return 0;
    // Replaces the matrix headers instead of writing into the old data, so objects that shared the
    // former planes keep them.
    m_hist = hist;
    m_maxVal = maxVal;
    m_minVal = minVal;
    m_step = step;
    m_totalPixels = totalPixels;
    m_histMax = histMax;
    m_bEmpty = false;
    return 1;
}

int MHist::show(const std::string&, int)
{
    return 1;
}

// Builds the kBins + 2 points of a piecewise linear map from this histogram's values to the
// target's: levels holds the inputs, values the outputs. It changes neither histogram, so
// ColorTransfer can run the three channels in parallel with separate arrays.
int MHist::transfer1D(const MHist& target, int* values, int* levels, float s, int r, int ch) const
{
    if (r < 0 || r >= kBases || ch < 0 || ch > 2)
        throw "ERROR - MHist::transfer1D - basis or channel out of range";
    if (!hasShapes(m_hist, m_maxVal, m_minVal, m_step) ||
        !hasShapes(target.m_hist, target.m_maxVal, target.m_minVal, target.m_step))
        throw "ERROR - MHist::transfer1D - histogram planes have the wrong shape";

    int src[kBins], tgt[kBins];
    const int* srcRow = m_hist.ptr<int>(r) + kBins * ch;
    const int* tgtRow = target.m_hist.ptr<int>(r) + kBins * ch;
    const int srcClip = histmatch::truncToInt(m_clipLevel);
    const int tgtClip = histmatch::truncToInt(target.m_clipLevel);
    for (int k = 0; k < kBins; ++k) {
        // Bins are compared with the float level but replaced by its truncation: at 100.5 a bin of
        // 100 stays and one of 101 becomes 100. At the initial level of 0 each positive bin would
        // turn into 0, so the levels have to be set beforehand.
        src[k] = static_cast<float>(srcRow[k]) > m_clipLevel ? srcClip : srcRow[k];
        tgt[k] = static_cast<float>(tgtRow[k]) > target.m_clipLevel ? tgtClip : tgtRow[k];
    }
    // At a strength of 0.25 the sigma is 64; strengths up to 0.01 leave the capped bins
    // unsmoothed.
    if (static_cast<double>(s) > 0.01) {
        const float sigma = 256.0f * s;
        histmatch::gaussSmooth(src, kBins, sigma, kBins);
        histmatch::gaussSmooth(tgt, kBins, sigma, kBins);
    }
    float X[kBins + 1];
    histmatch::matchPositions(src, tgt, kBins, X);

    const int srcMin = m_minVal.at<cv::Vec3i>(r)[ch], srcStep = m_step.at<cv::Vec3i>(r)[ch];
    const int tgtMin = target.m_minVal.at<cv::Vec3i>(r)[ch], tgtStep = target.m_step.at<cv::Vec3i>(r)[ch];
    levels[0] = srcMin;
    values[0] = tgtMin;
    for (int j = 1; j <= kBins; ++j) {
        // Point j joins the lower edge of source bin j - 1 to target position X[j], counted in
        // target bins. With a minimum of -32768 and a step of 64, level 2 is -32704, and a
        // position of 10.5 gives the value -32768 + 672 = -32096. The product is formed in 64 bits
        // because a loaded step can be any int.
        levels[j] = static_cast<int>(srcMin + static_cast<long long>(j - 1) * srcStep);
        values[j] = histmatch::truncToInt(static_cast<float>(tgtMin) + static_cast<float>(tgtStep) * X[j]);
    }
    // The last lower edge lies one step below the end of the range, so this point carries the map
    // on to both maxima.
    levels[kBins + 1] = m_maxVal.at<cv::Vec3i>(r)[ch];
    values[kBins + 1] = target.m_maxVal.at<cv::Vec3i>(r)[ch];
    return 1;
}

int MHist::clipLevel(float s, float n, float q) const
{
    // 1 / kBins is the share one bin holds when the counts are spread evenly.
    return histmatch::clipLevel(s, n, q, 1.0 / kBins);
}

int MHist::filterHist(int* hist, float s) const
{
    // The same sigma as in transfer1D, but applied at any strength, without the 0.01 threshold.
    histmatch::gaussSmooth(hist, kBins, 256.0f * s, kBins);
    return 1;
}
