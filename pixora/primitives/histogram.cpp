/*
 * Counts 16-bit samples into even bins, finding a value's bin in one of two ways. When all bins
 * share a power-of-two width, the bin is a subtraction and a shift; otherwise a table built from
 * evenLevels gives it for every possible value. countRows takes either way as a functor, counts
 * into private tables per thread and adds them up.
 */
#include "pixora/primitives/histogram.h"

#include "pixora/primitives/scratch.h"

#include <omp.h>

#include <algorithm>
#include <vector>

namespace prim {

// nLevels must be at least 2, because the spacing divides by nLevels - 1.
void evenLevels(int* levels, int nLevels, int lower, int upper)
{
    const long long span = static_cast<long long>(upper) - lower;
    for (int k = 0; k < nLevels; ++k) {
        long long num = span * k;
        // Floor division, also for a negative span.
        long long q = num / (nLevels - 1);
        // C++ division truncates toward zero, so an inexact negative quotient is lowered by one:
        // span -10 with 5 levels gives -10 / 4 = -2 at k = 1, corrected to -3.
        if (num % (nLevels - 1) != 0 && num < 0)
            --q;
        levels[k] = static_cast<int>(lower + q);
    }
}

namespace {

struct TableTag;

// Bin of every 16-bit value (index v + 32768), -1 where it is not counted.
const int* binOfValue(int nLevels, int lower, int upper)
{
    std::vector<int> levels(static_cast<size_t>(nLevels));
    evenLevels(levels.data(), nLevels, lower, upper);
    int* bin = threadScratch<int, TableTag>(65536);
    std::fill(bin, bin + 65536, -1);
    for (int k = 0; k + 1 < nLevels; ++k) {
        // Clamping keeps the table index within 0..65535. Bins outside the short range, or with
        // equal or descending levels, give an empty loop.
        const int b = std::max(levels[static_cast<size_t>(k)], -32768);
        const int e = std::min(levels[static_cast<size_t>(k) + 1], 32768);
        for (int v = b; v < e; ++v)
            bin[v + 32768] = k;
    }
    return bin + 32768;
}

// log2 of the bin width when every bin is the same power-of-two width, else -1.
int evenShift(int nLevels, int lower, int upper)
{
    const long long span = static_cast<long long>(upper) - lower;
    // An empty or negative span goes to the table, where no value gets a bin and all counts are 0.
    if (span <= 0 || span % (nLevels - 1) != 0)
        return -1;
    const long long width = span / (nLevels - 1);
    if ((width & (width - 1)) != 0)
        return -1;
    int shift = 0;
    while ((1LL << shift) < width)
        ++shift;
    return shift;
}

template <class BinOf>
void countRows(const cv::Mat& src, int* hist, int nBins, const BinOf& binOf)
{
    const int cn = src.channels();
    // Starts at most one thread per 16 full rows, so 40 rows use up to two, and a call from inside
    // a parallel region stays on one.
    const int teams = std::max(1, std::min(omp_in_parallel() ? 1 : omp_get_max_threads(), src.rows / 16));
    const size_t perTeam = static_cast<size_t>(cn) * nBins;
    // Each thread owns a block of perTeam counters, ordered by channel and then bin, so the
    // increments need no locking.
    std::vector<int> local(perTeam * teams, 0);
#pragma omp parallel num_threads(teams)
    {
        int* own = local.data() + perTeam * omp_get_thread_num();
#pragma omp for schedule(static)
        for (int y = 0; y < src.rows; ++y) {
            const short* p = src.ptr<short>(y);
            for (int x = 0; x < src.cols; ++x, p += cn)
                for (int c = 0; c < cn; ++c) {
                    const int k = binOf(p[c]);
                    if (k >= 0)
                        ++own[c * nBins + k];
                }
        }
    }
    // If the runtime grants fewer threads than asked, the unused blocks are still zero and leave
    // the sums right.
    for (size_t i = 0; i < perTeam; ++i) {
        int sum = 0;
        for (int t = 0; t < teams; ++t)
            sum += local[perTeam * t + i];
        hist[i] = sum;
    }
}

} // namespace

void histogramEven16s(const cv::Mat& src, int* const hist[], int nLevels, int lower, int upper)
{
    const int cn = src.channels();
    if (src.depth() != CV_16S || cn > 4 || src.dims > 2)
        throw "ERROR - prim::histogramEven16s - source must be a CV_16S image of 1 to 4 channels";
    if (nLevels < 2)
        throw "ERROR - prim::histogramEven16s - at least two levels are needed";
    const int nBins = nLevels - 1;
    std::vector<int> counts(static_cast<size_t>(cn) * nBins);
    const int shift = evenShift(nLevels, lower, upper);
    if (shift >= 0) {
        const unsigned span = static_cast<unsigned>(static_cast<long long>(upper) - lower);
        countRows(src, counts.data(), nBins, [=](short v) {
            // A value below lower wraps to a huge unsigned number, so one comparison rejects both
            // sides. With lower -1024, upper 1024 and 9 levels the shift is 8: v = -700 gives d =
            // 324 and bin 1, which covers -768 to -513.
            const unsigned d = static_cast<unsigned>(static_cast<long long>(v) - lower);
            return d < span ? static_cast<int>(d >> shift) : -1;
        });
    } else {
        // The table is complete before the threads start, and they only read it; the pointer is at
        // its middle, so negative v index it directly.
        const int* binOf = binOfValue(nLevels, lower, upper);
        countRows(src, counts.data(), nBins, [=](short v) { return binOf[v]; });
    }
    // Each hist[c] must have room for nBins counts.
    for (int c = 0; c < cn; ++c)
        std::copy(counts.begin() + static_cast<long>(c) * nBins, counts.begin() + static_cast<long>(c + 1) * nBins,
                  hist[c]);
}

} // namespace prim
