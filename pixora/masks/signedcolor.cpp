/*
 * Converts between three separate unsigned 16-bit planes and one interleaved signed 16-bit image,
 * applying value * a + b on the way. Both directions work row by row through a per-thread buffer,
 * so interleaving and scaling need just one extra row per thread. The caller chooses a and b for
 * each direction; for a round trip the second pair must undo the first.
 */
#include "pixora/masks/signedcolor.h"

#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

namespace signedcolor {

namespace {

struct RowTag;

// One interleaved row per thread: no whole-image temporary.
cv::Mat rowBuffer(int cols)
{
    return cv::Mat(1, cols, CV_16UC3, prim::threadScratch<unsigned short, RowTag>(static_cast<size_t>(cols) * 3));
}

} // namespace

void toSigned(const std::vector<cv::Mat>& planes, cv::Mat& image, double a, double b)
{
    const cv::Size size = planes[0].size();
    if (planes[1].size() != size || planes[2].size() != size)
        CV_Error(cv::Error::StsUnmatchedSizes, "the three planes differ in size");
    image.create(size, CV_16SC3);
    prim::parallelRows(size.height, [&](int begin, int end) {
        // Fetched inside the worker so that each thread gets its own row; one fetched outside
        // would be shared by all of them.
        cv::Mat row = rowBuffer(size.width);
        for (int y = begin; y < end; ++y) {
            const unsigned short* p[3] = {planes[0].ptr<unsigned short>(y), planes[1].ptr<unsigned short>(y),
                                          planes[2].ptr<unsigned short>(y)};
            unsigned short* d = row.ptr<unsigned short>();
            for (int x = 0; x < size.width; ++x, d += 3) {
                d[0] = p[0][x];
                d[1] = p[1][x];
                d[2] = p[2][x];
            }
            // A view into image. Its size and type already match the result, so convertTo writes
            // in place instead of allocating a new row.
            cv::Mat out = image.row(y);
            row.convertTo(out, CV_16S, a, b);
        }
    });
}

void toPlanes(const cv::Mat& image, std::vector<cv::Mat>& planes, double a, double b)
{
    // The results are built apart and moved in at the end, so an exception on the way leaves
    // planes unchanged.
    std::vector<cv::Mat> fresh(3);
    for (cv::Mat& p : fresh)
        p.create(image.size(), CV_16UC1);
    prim::parallelRows(image.rows, [&](int begin, int end) {
        cv::Mat row = rowBuffer(image.cols);
        for (int y = begin; y < end; ++y) {
            image.row(y).convertTo(row, CV_16U, a, b);
            const unsigned short* s = row.ptr<unsigned short>();
            unsigned short* p[3] = {fresh[0].ptr<unsigned short>(y), fresh[1].ptr<unsigned short>(y),
                                    fresh[2].ptr<unsigned short>(y)};
            for (int x = 0; x < image.cols; ++x, s += 3) {
                p[0][x] = s[0];
                p[1][x] = s[1];
                p[2][x] = s[2];
            }
        }
    });
    planes = std::move(fresh);
}

} // namespace signedcolor
