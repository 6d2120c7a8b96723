/*
 * Dilates or erodes an image region using the real pixels around it in the parent plane. Both
 * entry points share one helper that checks the input, widens the region by the mask's reach,
 * filters into a temporary and copies the centre to dst.
 */
#include "pixora/primitives/maskmorph.h"

#include <opencv2/imgproc.hpp>

namespace prim {

namespace {

void morph(int op, const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask, cv::Point anchor, const char* err)
{
    if ((src.type() != CV_8UC1 && src.type() != CV_16UC1) || mask.type() != CV_8UC1 || mask.empty() ||
        anchor.x < 0 || anchor.y < 0 || anchor.x >= mask.cols || anchor.y >= mask.rows || cv::countNonZero(mask) == 0)
        throw err;
    dst.create(src.size(), src.type());
    if (src.empty())
        return;
    // A mask 5 columns wide with anchor.x = 1 needs 1 column on the left and 3 on the right.
    const int top = anchor.y, bottom = mask.rows - 1 - anchor.y;
    const int left = anchor.x, right = mask.cols - 1 - anchor.x;
    cv::Mat wide = src;
    // adjustROI stops at the parent's edges, so a size smaller than asked for below means that
    // border pixels are missing.
    wide.adjustROI(top, bottom, left, right);
    if (wide.rows != src.rows + top + bottom || wide.cols != src.cols + left + right)
        throw err;
    // Only results whose mask lies wholly inside `wide` are kept, so the border
    // mode of the OpenCV call never shows.
    cv::Mat out;
    cv::morphologyEx(wide, out, op, mask, anchor, 1, cv::BORDER_REPLICATE);
    out(cv::Rect(left, top, src.cols, src.rows)).copyTo(dst);
}

} // namespace

void dilate(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask, cv::Point anchor)
{
    morph(cv::MORPH_DILATE, src, dst, mask, anchor, "ERROR - prim::dilate - bad type, mask or missing border");
}

void erode(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask, cv::Point anchor)
{
    morph(cv::MORPH_ERODE, src, dst, mask, anchor, "ERROR - prim::erode - bad type, mask or missing border");
}

} // namespace prim
