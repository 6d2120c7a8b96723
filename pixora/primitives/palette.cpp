/*
 * Replaces each 16-bit sample by its entry in the caller's table, giving 8-bit or 16-bit output.
 * Both functions check source and table before touching dst, then split the rows among threads
 * that share the table read-only. Sample values are not range-checked, so the table must hold all
 * 65536 entries.
 */
#include "pixora/primitives/palette.h"

#include "pixora/primitives/threads.h"

#include <cstdint>

namespace prim {

void lutPalette16u8u(const cv::Mat& src, cv::Mat& dst, const uchar* table)
{
    if (src.type() != CV_16UC1 || src.dims > 2)
        throw "ERROR - prim::lutPalette16u8u - 16-bit one-channel source expected";
    if (table == nullptr)
        throw "ERROR - prim::lutPalette16u8u - null table";
    // A dst that already fits keeps its buffer, so the results land in memory the caller holds.
    if (dst.dims > 2 || dst.type() != CV_8UC1 || dst.size() != src.size() || dst.data == nullptr)
        dst.create(src.size(), CV_8UC1);
    const int rows = src.rows, cols = src.cols;
    parallelRows(rows, [&](int b, int e) {
        for (int y = b; y < e; ++y) {
            const uint16_t* s = src.ptr<uint16_t>(y);
            uchar* d = dst.ptr<uchar>(y);
            for (int x = 0; x < cols; ++x)
                d[x] = table[s[x]];
        }
    });
}

void lutPalette16u(const cv::Mat& src, cv::Mat& dst, const uint16_t* table)
{
    if (src.type() != CV_16UC1 || src.dims > 2)
        throw "ERROR - prim::lutPalette16u - 16-bit one-channel source expected";
    if (table == nullptr)
        throw "ERROR - prim::lutPalette16u - null table";
    // With dst as src nothing is reallocated here, and in-place use works because each result
    // depends only on the sample at its own position.
    if (dst.dims > 2 || dst.type() != CV_16UC1 || dst.size() != src.size() || dst.data == nullptr)
        dst.create(src.size(), CV_16UC1);
    const int rows = src.rows, cols = src.cols;
    // Gathers are memory-bound: only big planes wake the team, in dynamic
    // chunks of rows so that a thread slowed by other work holds up no one.
#pragma omp parallel for schedule(dynamic, 32) if (worthThreads(static_cast<long long>(rows) * cols * 4))
    for (int y = 0; y < rows; ++y) {
        const uint16_t* s = src.ptr<uint16_t>(y);
        uint16_t* d = dst.ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x)
            d[x] = table[s[x]];
    }
}

} // namespace prim
