/*
 * Maps samples through the straight segments between (level, value) points, in three forms with
 * their own arithmetic. The float form evaluates each sample directly, the signed 16-bit form
 * first builds a full table per channel, and the unsigned 16-bit form rewrites its array sample by
 * sample. In each of them a sample that no segment holds keeps its value.
 */
#include "pixora/primitives/lutlinear.h"

#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace prim {

namespace {

float mapFloat(float v, const float* values, const float* levels, int nLevels)
{
    // First level above v; the segment holding v ends there.
    const int j = static_cast<int>(std::upper_bound(levels, levels + nLevels, v) - levels) - 1;
    // NaN compares below no level, so the search ends at the last index and NaN is returned as it
    // came. The last comparison rejects a segment that does not hold v, which the search can give
    // when the levels are not sorted.
    if (j < 0 || j >= nLevels - 1 || !(levels[j] <= v && v < levels[j + 1]))
        return v;
    return values[j] + (v - levels[j]) * (values[j + 1] - values[j]) / (levels[j + 1] - levels[j]);
}

// Needs den > 0. Rounds the magnitude and then restores the sign, so halves go away from zero: -5
// / 2 gives (10 + 2) / 4 = 3, returned as -3.
long long roundedDiv(long long num, long long den)
{
    const long long q = (2 * (num < 0 ? -num : num) + den) / (2 * den);
    return num < 0 ? -q : q;
}

struct TableTag;

// Every 16-bit input's result, index v + 32768.
void buildTable(short* table, const int* values, const int* levels, int nLevels)
{
    // Starting from the identity leaves inputs outside every segment unchanged.
    for (int v = -32768; v < 32768; ++v)
        table[static_cast<size_t>(v + 32768)] = static_cast<short>(v);
    for (int j = 0; j + 1 < nLevels; ++j) {
        const long long l0 = levels[j], l1 = levels[j + 1];
        // Skipping these pairs also keeps the divisor l1 - l0 positive, as roundedDiv needs.
        if (l1 <= l0)
            continue;
        const long long dv = static_cast<long long>(values[j + 1]) - values[j];
        // Only the filled range is clipped to 16 bits, which keeps the table index within its
        // 65536 entries. The slope still uses the unclipped levels, so a segment that starts below
        // -32768 keeps its shape.
        const long long b = std::max(l0, -32768LL), e = std::min(l1, 32768LL);
        for (long long v = b; v < e; ++v) {
            const long long r = values[j] + roundedDiv((v - l0) * dv, l1 - l0);
            table[static_cast<size_t>(v + 32768)] = cv::saturate_cast<short>(static_cast<int64_t>(r));
        }
    }
}

} // namespace

void lutLinear32f(const cv::Mat& src, cv::Mat& dst, const float* values, const float* levels, int nLevels)
{
    if (src.type() != CV_32FC1 || src.dims > 2)
        throw "ERROR - prim::lutLinear32f - source must be a CV_32FC1 image";
    dst.create(src.rows, src.cols, CV_32FC1);
    parallelRows(src.rows, [&](int b, int e) {
        for (int y = b; y < e; ++y) {
            const float* s = src.ptr<float>(y);
            float* d = dst.ptr<float>(y);
            for (int x = 0; x < src.cols; ++x)
                d[x] = mapFloat(s[x], values, levels, nLevels);
        }
    });
}

void lutLinear16s(const cv::Mat& src, cv::Mat& dst, const int* const values[], const int* const levels[],
                  int nLevels)
{
    const int cn = src.channels();
    if (src.depth() != CV_16S || cn > 4 || src.dims > 2)
        throw "ERROR - prim::lutLinear16s - source must be a CV_16S image of 1 to 4 channels";
    // The calling thread fills all tables before the rows are split up; the workers only read
    // them.
    short* tables = threadScratch<short, TableTag>(static_cast<size_t>(cn) * 65536);
    const short* t[4] = {};
    for (int c = 0; c < cn; ++c) {
        buildTable(tables + c * 65536, values[c], levels[c], nLevels);
        // Points at the entry for input 0, so a signed sample is the index itself: -32768 reaches
        // the channel's first entry and 32767 its last.
        t[c] = tables + c * 65536 + 32768;
    }
    dst.create(src.rows, src.cols, src.type());
    parallelRows(src.rows, [&](int b, int e) {
        for (int y = b; y < e; ++y) {
            const short* s = src.ptr<short>(y);
            short* d = dst.ptr<short>(y);
            for (int x = 0; x < src.cols; ++x, s += cn, d += cn)
                for (int c = 0; c < cn; ++c)
                    d[c] = t[c][s[c]];
        }
    });
}

} // namespace prim

namespace prim {

namespace {

// The caller picks k so that levels[k] <= v < levels[k + 1], hence dl is at least 1.
uint16_t linearPoint(int v, int k, const int* values, const int* levels)
{
    const long long dl = static_cast<long long>(levels[k + 1]) - levels[k];
    // A segment one level wide holds only v == levels[k], so no slope is needed.
    if (dl == 1)
        return static_cast<uint16_t>(std::clamp(values[k], 0, 65535));
    const double q = (static_cast<double>(values[k + 1]) - values[k]) / static_cast<double>(dl);
    // The 0.5 in the constant makes the truncation round halves up. With levels 0, 4 and values 0,
    // 10, q is 2.5 and c is 0.5, so v = 1 gives trunc(3.0) = 3. Negative sums end at 0 through the
    // clamp.
    const double c = static_cast<double>(values[k]) + 0.5 - static_cast<double>(levels[k]) * q;
    const double r = std::trunc(static_cast<double>(v) * q + c);
    return static_cast<uint16_t>(std::clamp(r, 0.0, 65535.0));
}

} // namespace

void lutLinear16u(uint16_t* data, int count, const int* values, const int* levels, int nLevels)
{
    if (nLevels < 2 || count <= 0)
        return;
    // Binary search needs sorted levels, so the order is tested once for the whole array; unsorted
    // levels fall back to a scan for the first segment that holds v.
    const bool ordered = std::is_sorted(levels, levels + nLevels);
#pragma omp parallel for schedule(static) if (worthThreads(2LL * count))
    for (int i = 0; i < count; ++i) {
        const int v = data[i];
        int k = -1;
        if (ordered) {
            // Last level at or below v: zero-width segments are stepped over.
            const int j = static_cast<int>(std::upper_bound(levels, levels + nLevels, v) - levels) - 1;
            if (j >= 0 && j < nLevels - 1)
                k = j;
        } else {
            for (int j = 0; j + 1 < nLevels; ++j)
                if (levels[j + 1] > levels[j] && levels[j] <= v && v < levels[j + 1]) {
                    k = j;
                    break;
                }
        }
        if (k >= 0)
            data[i] = linearPoint(v, k, values, levels);
    }
}

} // namespace prim
