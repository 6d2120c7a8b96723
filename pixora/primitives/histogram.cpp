#include "pixora/primitives/histogram.h"

#include <omp.h>

#include <algorithm>
#include <vector>

namespace prim {

void evenLevels(int* levels, int nLevels, int lower, int upper)
{
    const long long span = static_cast<long long>(upper) - lower;
    for (int k = 0; k < nLevels; ++k) {
        long long num = span * k;
        // Floor division, also for a negative span.
        long long q = num / (nLevels - 1);
        if (num % (nLevels - 1) != 0 && num < 0)
            --q;
        levels[k] = static_cast<int>(lower + q);
    }
}

namespace {

// Bin of every 16-bit value (index v + 32768), -1 where it is not counted.
std::vector<int> binOfValue(int nLevels, int lower, int upper)
{
    std::vector<int> levels(static_cast<size_t>(nLevels));
    evenLevels(levels.data(), nLevels, lower, upper);
    std::vector<int> bin(65536, -1);
    for (int k = 0; k + 1 < nLevels; ++k) {
        const int b = std::max(levels[static_cast<size_t>(k)], -32768);
        const int e = std::min(levels[static_cast<size_t>(k) + 1], 32768);
        for (int v = b; v < e; ++v)
            bin[static_cast<size_t>(v + 32768)] = k;
    }
    return bin;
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
    const std::vector<int> bin = binOfValue(nLevels, lower, upper);
    const int* binOf = bin.data() + 32768;

    const int teams = std::max(1, std::min(omp_in_parallel() ? 1 : omp_get_max_threads(), src.rows / 16));
    const size_t perTeam = static_cast<size_t>(cn) * nBins;
    std::vector<int> local(perTeam * teams, 0);
#pragma omp parallel num_threads(teams)
    {
        int* own = local.data() + perTeam * omp_get_thread_num();
#pragma omp for schedule(static)
        for (int y = 0; y < src.rows; ++y) {
            const short* p = src.ptr<short>(y);
            for (int x = 0; x < src.cols; ++x)
                for (int c = 0; c < cn; ++c) {
                    const int k = binOf[p[x * cn + c]];
                    if (k >= 0)
                        ++own[c * nBins + k];
                }
        }
    }
    for (int c = 0; c < cn; ++c)
        for (int k = 0; k < nBins; ++k) {
            int sum = 0;
            for (int t = 0; t < teams; ++t)
                sum += local[perTeam * t + static_cast<size_t>(c) * nBins + k];
            hist[c][k] = sum;
        }
}

} // namespace prim
