#include "pixora/image/TPImage.h"
#include "pixora/image/viewcut.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>

namespace {

bool same(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    cv::Mat diff;
    cv::compare(a, b, diff, cv::CMP_NE);
    return cv::countNonZero(diff.reshape(1)) == 0;
}

// Noise over a ramp, so every pass and every rounding shows.
cv::Mat plane(int rows, int cols, int type)
{
    cv::Mat noise(rows, cols, CV_32FC1);
    cv::RNG rng(rows * 131 + cols);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat m(rows, cols, CV_32FC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<float>(y, x) = 0.6f * noise.at<float>(y, x) + 0.4f * static_cast<float>(x + y) / (rows + cols);
    const double scale = type == CV_8UC1 ? 255.0 : type == CV_16UC1 ? 65535.0 : 1.0;
    cv::Mat out;
    m.convertTo(out, type, scale);
    return out;
}

struct Region {
    int x, y, w, h;
};

} // namespace

// The fast cut gives the plain cut's bytes for every decimation, plane type,
// smoothing and half flag, over regions inside, at and past the border.
TEST(ViewCut, FastCutMatchesPlainCut)
{
    const int rows = 97, cols = 131;
    // Full-range noise, and on the left white dots in two-pixel squares every
    // four pixels, where the cubic taps overshoot the range and clamp.
    cv::Mat noise(rows, cols, CV_16UC1);
    cv::randu(noise, 0, 65536);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols / 2; ++x)
            noise.at<uint16_t>(y, x) = (x % 4 == 1 || x % 4 == 2) && (y % 4 == 1 || y % 4 == 2) ? 65535 : 0;
    const cv::Mat sources[] = {plane(rows, cols, CV_8UC1), plane(rows, cols, CV_16UC1), plane(rows, cols, CV_32FC1),
                               noise};
    for (const cv::Mat& src : sources) {
        const int type = src.type();
        for (int dec = 1; dec <= 32; ++dec) {
            const Region regions[] = {
                {0, 0, (cols + dec - 1) / dec, (rows + dec - 1) / dec}, // whole plane, last sample clipped
                {0, 0, 1, 1},
                {cols - 1, rows - 1, 1, 1},                             // last pixel only
                {5, 3, 7, 5},                                           // inside, odd sizes
                {cols - 9, 11, 9, 3},                                   // touching the right border
                {13, rows - 2, 4, 6},                                   // running past the bottom
                {1, 1, cols / dec + 3, rows / dec + 3},                 // larger than the plane
            };
            for (const Region& r : regions) {
                for (int flags = 0; flags < 4; ++flags) {
                    const bool half = flags & 1, smooth = flags & 2;
                    const cv::Mat& s = src;
                    const cv::Mat want = viewcut::plainCut(s, r.x, r.y, r.w, r.h, dec, half, smooth);
                    const cv::Mat got = TPImage::MatRoi(s, r.x, r.y, r.w, r.h, dec, half, smooth);
                    EXPECT_TRUE(same(got, want)) << "type " << type << " dec " << dec << " region " << r.x << ","
                                                 << r.y << " " << r.w << "x" << r.h << " half " << half
                                                 << " smooth " << smooth;
                }
            }
        }
    }
}

// A plane tall enough for several row strips: each strip recomputes the
// rows its passes read across the strip borders.
TEST(ViewCut, RowStripsMatchPlainCut)
{
    const int threads = omp_get_max_threads();
    omp_set_num_threads(4);
    for (int type : {CV_8UC1, CV_16UC1}) {
        const cv::Mat src = plane(613, 37, type);
        for (int dec : {2, 3, 4, 5, 8, 11, 16, 17, 32}) {
            const Region regions[] = {{0, 0, (37 + dec - 1) / dec, (613 + dec - 1) / dec}, {3, 70, 5, 400 / dec}};
            for (const Region& r : regions) {
                const cv::Mat want = viewcut::plainCut(src, r.x, r.y, r.w, r.h, dec, false, true);
                const cv::Mat got = TPImage::MatRoi(src, r.x, r.y, r.w, r.h, dec, false, true);
                EXPECT_TRUE(same(got, want)) << "type " << type << " dec " << dec << " region " << r.x << "," << r.y;
            }
        }
    }
    omp_set_num_threads(threads);
}

// Cuts through kept smoothed rows give the plain cut's bytes along a pan: the
// rows one region made are read by the next wherever its passes do not reach
// an edge of the region inside the plane. The regions run in an order that
// reuses rows at shifted sample grids, near and away from every border, at
// shapes changed by the region's size, and past the plane (not kept).
TEST(ViewCut, KeptCutsMatchPlainCutAlongAPan)
{
    const int rows = 150, cols = 211;
    for (int type : {CV_8UC1, CV_16UC1, CV_32FC1}) {
        const cv::Mat src = plane(rows, cols, type);
        for (int dec = 2; dec <= 32; ++dec) {
            const long long keeper = viewcut::newKeeper();
            const int fw = cols / dec, fh = rows / dec;
            const Region pan[] = {
                {0, 0, fw, fh},                                  // the whole plane
                {6, 4, (cols - 6) / dec, (rows - 4) / dec},      // moved by a few samples
                {dec, 2 * dec, fw / 2 + 1, fh / 2 + 1},          // inside, grid kept
                {7, 5, fw / 2, fh / 2},                          // inside, odd origin
                {cols - dec * (fw / 3) - 3, rows - dec * (fh / 3), fw / 3, fh / 3}, // at the far corner
                {0, 0, fw, fh},                                  // back again
                {cols / 2, rows / 2, 1, 1},
                {2, 3, 2, 2},
                {1, 1, fw + 2, fh + 2},                          // past the plane
            };
            for (const Region& r : pan) {
                if (r.w < 1 || r.h < 1)
                    continue;
                for (bool half : {false, true}) {
                    const cv::Mat want = viewcut::plainCut(src, r.x, r.y, r.w, r.h, dec, half, true);
                    const cv::Mat got = viewcut::keptCut(keeper, 1, src, r.x, r.y, r.w, r.h, dec, half, true);
                    EXPECT_TRUE(same(got, want)) << "type " << type << " dec " << dec << " region " << r.x << ","
                                                 << r.y << " " << r.w << "x" << r.h << " half " << half;
                }
            }
        }
    }
}

// Kept rows made in row strips, and rows belonging to other content: a new
// stamp or another keeper never reads them.
TEST(ViewCut, KeptRowsFollowStampAndKeeper)
{
    const int threads = omp_get_max_threads();
    omp_set_num_threads(4);
    cv::Mat src = plane(613, 90, CV_16UC1);
    const long long keeper = viewcut::newKeeper();
    for (int dec : {4, 6, 16}) {
        const Region regions[] = {{0, 0, 90 / dec, 613 / dec}, {10, 70, 4, 400 / dec}, {4, 64, 5, 500 / dec}};
        for (const Region& r : regions) {
            const cv::Mat want = viewcut::plainCut(src, r.x, r.y, r.w, r.h, dec, false, true);
            const cv::Mat got = viewcut::keptCut(keeper, 1, src, r.x, r.y, r.w, r.h, dec, false, true);
            EXPECT_TRUE(same(got, want)) << "dec " << dec << " region " << r.x << "," << r.y;
        }
    }
    omp_set_num_threads(threads);
    const cv::Mat before = viewcut::keptCut(keeper, 1, src, 10, 70, 4, 100, 4, false, true);
    cv::subtract(cv::Scalar::all(65535), src, src);
    const cv::Mat want = viewcut::plainCut(src, 10, 70, 4, 100, 4, false, true);
    EXPECT_FALSE(same(before, want));
    EXPECT_TRUE(same(viewcut::keptCut(keeper, 2, src, 10, 70, 4, 100, 4, false, true), want));
    EXPECT_TRUE(same(viewcut::keptCut(viewcut::newKeeper(), 1, src, 10, 70, 4, 100, 4, false, true), want));
}

TEST(ViewCut, DroppedRowsAreMadeAgain)
{
    cv::Mat src = plane(300, 90, CV_16UC1);
    const long long keeper = viewcut::newKeeper();
    const cv::Mat want = viewcut::plainCut(src, 0, 0, 22, 75, 4, false, true);
    EXPECT_TRUE(same(viewcut::keptCut(keeper, 1, src, 0, 0, 22, 75, 4, false, true), want));
    viewcut::dropKept(keeper);
    viewcut::dropKept(viewcut::newKeeper());
    EXPECT_TRUE(same(viewcut::keptCut(keeper, 1, src, 0, 0, 22, 75, 4, false, true), want));
}

// A second, smaller cut reuses the kept buffers: nothing of the first one may
// leak into it, and the result must not share those buffers.
TEST(ViewCut, KeptBuffersLeaveNoTrace)
{
    const cv::Mat big = plane(120, 140, CV_16UC1);
    const cv::Mat small = plane(31, 17, CV_16UC1);
    const cv::Mat first = TPImage::MatRoi(big, 0, 0, 20, 17, 7, false, true);
    const cv::Mat firstCopy = first.clone();
    const cv::Mat second = TPImage::MatRoi(small, 2, 1, 3, 4, 7, false, true);
    EXPECT_TRUE(same(second, viewcut::plainCut(small, 2, 1, 3, 4, 7, false, true)));
    EXPECT_TRUE(same(first, firstCopy));
}

// The fast cut keeps the plain cut's errors.
TEST(ViewCut, ErrorsAsBefore)
{
    const cv::Mat rgb(10, 10, CV_16UC3, cv::Scalar::all(1));
    std::string text;
    try {
        TPImage::MatRoi(rgb, 0, 0, 5, 5, 6, false, true);
    } catch (const char* s) {
        text = s;
    }
    EXPECT_EQ(text, "ERROR TPImage::MatRoi - input type");
}
