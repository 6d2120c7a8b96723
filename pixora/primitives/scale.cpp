/*
 * Converts four-channel pixels between 8 and 16 bits, treating a row as cols * 4 independent
 * samples. Both directions check the source type, create dst, then convert rows in parallel; no
 * row reads another's result.
 */
#include "pixora/primitives/scale.h"

#include <cstdint>

namespace prim {

namespace {

// Throws the pointer itself, so what must outlive the unwinding, as a string literal does.
void requireType(const cv::Mat& m, int type, const char* what)
{
    if (m.type() != type)
        throw what;
}

} // namespace

void scale8u16uC4(const cv::Mat& src, cv::Mat& dst)
{
    requireType(src, CV_8UC4, "ERROR - prim::scale8u16uC4 - src must be CV_8UC4");
    // src and dst must be different Mat objects, since create would replace src's samples before
    // they are read.
    dst.create(src.size(), CV_16UC4);
    const int rows = src.rows;
    const int n = src.cols * 4;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src.ptr<uint8_t>(y);
        uint16_t* d = dst.ptr<uint16_t>(y);
        for (int i = 0; i < n; ++i)
            d[i] = static_cast<uint16_t>(s[i] * 257);
    }
}

void scale16u8uC4(const cv::Mat& src, cv::Mat& dst)
{
    requireType(src, CV_16UC4, "ERROR - prim::scale16u8uC4 - src must be CV_16UC4");
    dst.create(src.size(), CV_8UC4);
    const int rows = src.rows;
    const int n = src.cols * 4;
#pragma omp parallel for schedule(static)
    // The sum is unsigned int, so 65535 + 128 cannot wrap: 65663 / 257 gives 255. Sample 128 goes
    // to 0, 129 to 1.
    for (int y = 0; y < rows; ++y) {
        const uint16_t* s = src.ptr<uint16_t>(y);
        uint8_t* d = dst.ptr<uint8_t>(y);
        // v / 257 never lands on a half, so adding 128 before the division rounds to nearest.
        for (int i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>((s[i] + 128u) / 257u);
    }
}

} // namespace prim
