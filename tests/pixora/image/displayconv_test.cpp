#include "pixora/image/TPImage.h"

#include "common/planetest.h"
#include "displayconv_reference.h"
#include "pixora/image/chromaup.h"
#include "pixora/primitives/threads.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Pixel = std::array<int, 4>;

TPImage flatImage(int w, int h, int y, int dr = 32768, int db = 32768)
{
    TPImage im(w, h);
    im.m_Y.setTo(y);
    im.m_Dr.setTo(dr);
    im.m_Db.setTo(db);
    return im;
}

// A flat image written with convertTo: every pixel alike, the first returned.
Pixel displayOf(int y, int dr, int db, int w = 5, int h = 3)
{
    const TPImage im = flatImage(w, h, y, dr, db);
    std::vector<unsigned char> pic(static_cast<size_t>(w * h * 4), 7);
    im.convertTo(pic.data(), w * 4);
    for (size_t i = 4; i < pic.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(pic[i + c], pic[c]);
    return {pic[0], pic[1], pic[2], pic[3]};
}

} // namespace

TEST(DisplayConversion, PackedRuleValues)
{
    struct Case {
        int y, dr, db;
        Pixel bgra;
    } cases[] = {
        {65280, 32768, 32768, {255, 255, 255, 255}},
        {0, 32768, 32768, {0, 0, 0, 255}},
        {32768, 32768, 32768, {128, 128, 128, 255}},
        // Green from the unclamped r = b = -65536.
        {0, 0, 0, {0, 180, 0, 255}},
        {19595, 55738, 22971, {0, 0, 255, 255}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayOf(c.y, c.dr, c.db), c.bgra) << c.y << " " << c.dr << " " << c.db;
}

TEST(DisplayConversion, StrideAndWrongTypes)
{
    // Stride wider than a row: the padding stays as it was.
    const TPImage im = flatImage(3, 2, 32768);
    std::vector<unsigned char> pic(2 * 16, 9);
    im.convertTo(pic.data(), 16);
    EXPECT_EQ(pic[12], 9);
    EXPECT_EQ(pic[16], 128);

    std::vector<unsigned char> untouched(pic);
    EXPECT_EQ(thrownText([&] {
                  TPImage::YDRDBToQImage(im.m_Y, im.m_Dr, cv::Mat(1, 2, CV_32FC1), pic.data(), 3, 2, 16);
              }),
              "ERROR TPImage::YDrDbToQImage - input type");
    EXPECT_EQ(thrownText([&] {
                  TPImage::YDRDBToQImage(im.m_Y, im.m_Dr, cv::Mat(1, 2, CV_8UC1), pic.data(), 3, 2, 16);
              }),
              "ERROR TPImage::YDrDbToQImage - input type");
    EXPECT_EQ(pic, untouched);
}

TEST(DisplayConversion, ThreeChannelMatrices)
{
    cv::Mat m16(2, 3, CV_16UC3, cv::Scalar(0x12FF, 0x8000, 0xFFFF));
    std::vector<unsigned char> pic(2 * 3 * 4, 0);
    TPImage::RGBC3ToQImage(m16, pic.data(), 3, 2, 12);
    for (size_t i = 0; i < pic.size(); i += 4)
        EXPECT_EQ((Pixel{pic[i], pic[i + 1], pic[i + 2], pic[i + 3]}), (Pixel{0x12, 0x80, 0xFF, 0xFF}));
    cv::Mat m8(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    TPImage::RGBC3ToQImage(m8, pic.data(), 3, 2, 12);
    EXPECT_EQ((Pixel{pic[20], pic[21], pic[22], pic[23]}), (Pixel{1, 2, 3, 255}));
    const std::vector<unsigned char> before(pic);
    EXPECT_EQ(thrownText([&] { TPImage::RGBC3ToQImage(cv::Mat(2, 3, CV_8UC1), pic.data(), 3, 2, 12); }),
              "TPImage::RGBC3ToQImage - Wrong input data type");
    EXPECT_EQ(pic, before);
}

TEST(DisplayConversion, EightBitPlanes)
{
    for (int y : {65535, 255}) {
        const TPImage im = flatImage(5, 4, y);
        std::vector<unsigned char> planes(3 * 20, 1);
        unsigned char* p[3] = {planes.data(), planes.data() + 20, planes.data() + 40};
        im.convertTopRGB8U(p, 0);
        for (unsigned char v : planes)
            ASSERT_EQ(v, y == 65535 ? 255 : 0) << y;
    }
}

TEST(DisplayConversion, HalfResolutionPreview)
{
    TPImage im = flatImage(5, 3, 65535);
    std::vector<unsigned char> planes(3 * 8, 1);
    unsigned char* p[3] = {planes.data(), planes.data() + 8, planes.data() + 16};
    // Stride 4 leaves one byte between the 3-byte rows.
    im.convertToHalfpRGB(p, 4);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(planes[c * 8 + 2], 255);
        EXPECT_EQ(planes[c * 8 + 3], 1);
        EXPECT_EQ(planes[c * 8 + 6], 255);
    }
    // With a half luma the full luma is not read.
    im.m_halfY = cv::Mat(2, 3, CV_16UC1, cv::Scalar(32768));
    im.convertToHalfpRGB(p, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(planes[i], 128);
}

TEST(DisplayConversion, RowsSharedOutAmongThreadsMatchOneThread)
{
    // Large enough for several chunks per thread; odd sizes, so chunks start
    // on odd and even rows, and noisy chroma, so every guided pick matters.
    const int w = 403, h = 301;
    TPImage im(w, h);
    cv::RNG rng(5);
    rng.fill(im.m_Y, cv::RNG::UNIFORM, 0, 65536);
    rng.fill(im.m_Dr, cv::RNG::UNIFORM, 0, 65536);
    rng.fill(im.m_Db, cv::RNG::UNIFORM, 0, 65536);
    std::vector<unsigned char> team(static_cast<size_t>(w * h * 4), 1), one(team.size(), 2);
    im.convertTo(team.data(), w * 4);
    prim::setThreadPolicy(1, false);
    im.convertTo(one.data(), w * 4);
    prim::setThreadPolicy(0, false);
    EXPECT_TRUE(team == one);
}

namespace {

cv::Mat randomPlane(int rows, int cols, int hi, uint64_t seed)
{
    cv::Mat m(rows, cols, CV_16UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, hi);
    return m;
}

// The picture as the two passes give it: both chroma planes enlarged to
// 16-bit planes, then each row packed by the reference rule.
std::vector<unsigned char> twoPassPicture(const TPImage& im, int stride)
{
    cv::Mat dr, db;
    upSize2XGuidedByYSimple(im.m_Y, im.m_Dr, dr);
    upSize2XGuidedByYSimple(im.m_Y, im.m_Db, db);
    std::vector<unsigned char> pic(static_cast<size_t>(im.m_Y.rows * stride), 0xA5);
    for (int i = 0; i < im.m_Y.rows; ++i)
        displayref::packRow(im.m_Y.ptr<uint16_t>(i), dr.ptr<uint16_t>(i), db.ptr<uint16_t>(i),
                            pic.data() + static_cast<size_t>(i * stride), im.m_Y.cols);
    return pic;
}

} // namespace

TEST(DisplayConversion, FusedRowsMatchTheTwoPassPictureOnEveryShape)
{
    // Heights 1-3 and small ones of both parities, widths around the pair
    // loops' vector lengths (8 and 16 column pairs) and their tails; a small
    // luma range makes ties frequent, so the candidate order matters, and
    // the full range reaches every clamp of the packing. The stride leaves
    // three pixels of padding that must stay untouched. Every instruction
    // set this processor has; the best is restored however the test ends.
    const int heights[] = {1, 2, 3, 4, 5, 6, 9};
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 34, 35, 63, 64, 65, 66, 67, 97};
    struct Restore {
        const int best = chromaup::displayLevel();
        ~Restore() { chromaup::setDisplayLevel(best); }
    } restore;
    const int best = restore.best;
    for (int level = 0; level <= best; ++level) {
        chromaup::setDisplayLevel(level);
        for (int h : heights)
            for (int w : widths)
                for (int hi : {5, 65536}) {
                    const uint64_t seed = static_cast<uint64_t>(h * 1000 + w * 7 + hi);
                    TPImage im(w, h);
                    im.m_Y = randomPlane(h, w, hi, seed);
                    im.m_Dr = randomPlane((h + 1) / 2, (w + 1) / 2, 65536, seed + 1);
                    im.m_Db = randomPlane((h + 1) / 2, (w + 1) / 2, 65536, seed + 2);
                    const int stride = 4 * (w + 3);
                    std::vector<unsigned char> pic(static_cast<size_t>(h * stride), 0xA5);
                    im.convertTo(pic.data(), stride);
                    ASSERT_TRUE(pic == twoPassPicture(im, stride))
                        << h << " x " << w << " luma below " << hi << " level " << level;
                }
    }
}
