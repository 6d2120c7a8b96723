/*
 * Converts rows and whole images between 16-bit RGB and HLS by running the inline pixel forms over
 * them. Both image functions go through one template that checks the source, prepares dst and
 * gives parallelRows bands of rows to convert.
 */
#include "pixora/primitives/hls.h"

#include "pixora/primitives/threads.h"

namespace prim {

void rgbToHlsRow(const uint16_t* src, uint16_t* dst, int n)
{
    for (int x = 0; x < n; ++x)
        rgbToHlsPixel(src + 3 * x, dst + 3 * x);
}

void hlsToRgbRow(const uint16_t* src, uint16_t* dst, int n)
{
    for (int x = 0; x < n; ++x)
        hlsToRgbPixel(src + 3 * x, dst + 3 * x);
}

namespace {

template <class Row>
void convertImage(const cv::Mat& src, cv::Mat& dst, Row row, const char* error)
{
    if (src.type() != CV_16UC3 || src.dims > 2)
        throw error;
    // When dst is src itself, size and type already match, so create keeps the buffer and the rows
    // are converted in place.
    dst.create(src.rows, src.cols, CV_16UC3);
    parallelRows(src.rows, [&](int b, int e) {
        for (int y = b; y < e; ++y)
            row(src.ptr<uint16_t>(y), dst.ptr<uint16_t>(y), src.cols);
    });
}

} // namespace

void rgbToHls16u(const cv::Mat& src, cv::Mat& dst)
{
    convertImage(src, dst, rgbToHlsRow, "ERROR - prim::rgbToHls16u - source must be a CV_16UC3 image");
}

void hlsToRgb16u(const cv::Mat& src, cv::Mat& dst)
{
    convertImage(src, dst, hlsToRgbRow, "ERROR - prim::hlsToRgb16u - source must be a CV_16UC3 image");
}

} // namespace prim
