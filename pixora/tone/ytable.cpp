/*
 * Spreads coarse luminance samples over a full 16-bit table and maps a plane through such a table.
 * Samples are written to the per-thread scratch, then up-sampled into the caller's table, which is
 * finally applied.
 */
#include "pixora/tone/ytable.h"

#include "pixora/primitives/palette.h"
#include "pixora/primitives/resize.h"
#include "pixora/primitives/scratch.h"

namespace {
struct LumaGridTag;
}

uint16_t* lumaGridSamples()
{
    return prim::threadScratch<uint16_t, LumaGridTag>(4096);
}

void upsampleLumaGrid(const uint16_t* samples, uint16_t* table)
{
    // The cast only satisfies the cv::Mat constructor; src is const and serves as the input.
    const cv::Mat src(1, 4096, CV_16UC1, const_cast<uint16_t*>(samples));
    cv::Mat dst(1, 65536, CV_16UC1, table);
    // The factor 16 is 65536 / 4096.
    prim::resizeExact(src, dst, 16.0, 1.0, prim::kInterpLinear);
}

void applyLumaTable(const uint16_t* table, const cv::Mat& inY, cv::Mat& outY)
{
    if (table == nullptr)
        throw "ERROR - TLutYDrDb::applyYLUT - !m_lutY_p";
    if (inY.type() != CV_16UC1 || inY.dims > 2)
        throw "ERROR -  TLutYDrDb::applyYLUT(const Mat &inY, Mat &outY) - inY.type() != CV_16UC1";
    if (outY.dims > 2 || outY.rows != inY.rows || outY.cols != inY.cols || outY.type() != CV_16UC1
        || outY.data == nullptr)
        outY.create(inY.rows, inY.cols, CV_16UC1);
    prim::lutPalette16u(inY, outY, table);
}
