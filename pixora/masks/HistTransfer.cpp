/*
 * Matches one 256-bin histogram to another and delivers the result as a 65536-entry table for
 * 16-bit samples. computeHist supplies smoothed bins, clipLevel a cap for them, and transfer1D
 * turns two capped histograms into the table. No state is kept between calls.
 */
#include "pixora/masks/HistTransfer.h"

#include "pixora/masks/histmatch.h"
#include "pixora/primitives/histogram.h"
#include "pixora/primitives/lutlinear.h"

#include <algorithm>

namespace {

constexpr int kBins = 256;

} // namespace

void HistTransfer::computeHist(cv::Mat& image, int lower, int upper, int** hist)
{
    if (image.type() != CV_16SC3)
        throw "ERROR - HistTransfer::computeHist - image must be CV_16SC3";
    // The last edge is exclusive, hence upper + 1; 257 edges bound 256 bins.
    prim::histogramEven16s(image, hist, kBins + 1, lower, upper + 1);
    for (int ch = 0; ch < 3; ++ch)
        histmatch::smoothBins(hist[ch], kBins);
}

int HistTransfer::clipLevel(float s, float n, float q) const
{
    return histmatch::clipLevel(s, n, q, 1.0 / kBins);
}

void HistTransfer::transfer1D(int* source, int* target, int lower, int upper, short* table, int sourceClip,
                              int targetClip, float s)
{
    int src[kBins], tgt[kBins];
    for (int k = 0; k < kBins; ++k) {
        src[k] = std::min(source[k], sourceClip);
        tgt[k] = std::min(target[k], targetClip);
    }
    if (static_cast<double>(s) > 0.01) {
        const float sigma = static_cast<float>(64.0 * s);
        histmatch::gaussSmooth(src, kBins, sigma, kBins);
        histmatch::gaussSmooth(tgt, kBins, sigma, kBins);
    }
    float X[kBins + 1];
    histmatch::matchPositions(src, tgt, kBins, X);

    // Point j (1..256) joins the lower edge of source bin j - 1 to target
    // position X(j); the outer points squeeze what lies outside the range.
    const int width = static_cast<int>((static_cast<long long>(upper) - lower + 1) / kBins);
    int levels[kBins + 2], values[kBins + 2];
    levels[0] = -32768;
    values[0] = lower;
    for (int j = 1; j <= kBins; ++j) {
        levels[j] = static_cast<int>(lower + static_cast<long long>(j - 1) * width);
        values[j] = histmatch::truncToInt(static_cast<float>(lower) + static_cast<float>(width) * X[j]);
    }
    levels[kBins + 1] = 32768;
    values[kBins + 1] = upper;

    // Lists each 16-bit pattern once, counting up from lower and wrapping, so that the in-place
    // lookup below leaves each input's mapped value in its slot.
    for (int i = 0; i < 65536; ++i)
        table[i] = static_cast<short>(static_cast<unsigned short>(static_cast<unsigned>(lower) + static_cast<unsigned>(i)));
    cv::Mat row(1, 65536, CV_16SC1, table);
    const int* const v[1] = {values};
    const int* const l[1] = {levels};
    prim::lutLinear16s(row, row, v, l, kBins + 2);
    // Entry i moves to (i + 32768) mod 65536. With lower = -32768, input -1 goes from 32767 to
    // 65535 and input 5 from 32773 to 5, so the sample's unsigned bit pattern becomes the index.
    if (lower < 0)
        std::swap_ranges(table, table + 32768, table + 32768);
}

void HistTransfer::filterHist(int* hist, int n, float s)
{
    if (n < 1 || n > kBins)
        throw "ERROR - HistTransfer::filterHist - bin count must be 1 to 256";
    // For n = 256 this equals transfer1D's 64 s, but here no threshold skips a small s.
    const float sigma = static_cast<float>(s * 0.25 * n);
    histmatch::gaussSmooth(hist, n, sigma, n);
}
