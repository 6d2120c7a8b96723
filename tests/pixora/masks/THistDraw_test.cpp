/*
 * Checks the picture of a colour histogram pixel by pixel. setHistSize stores the size of the
 * drawing, then calcHist counts three 8-bit planes and paints one filled curve per channel, 200 on
 * a background of 50. getHistMat does the same for a TPImage and allocates the picture if needed.
 * Flat input planes put the counts in a single bin, so the shape of the curve is known in advance.
 */
#include "pixora/masks/THistDraw.h"

#include "pixora/image/TPImage.h"

#include <gtest/gtest.h>

namespace {

cv::Mat draw(int width, int height, const cv::Mat& red, const cv::Mat& green, const cv::Mat& blue)
{
    THistDraw hd;
    // The bin width comes from this stored size, so it is set before drawing and picture is made
    // to match it.
    hd.setHistSize(width, height);
    // Filled with 1, which is neither the background 50 nor the curve 200, so a pixel left
    // unpainted is noticed.
    cv::Mat picture(height, width, CV_8UC3, cv::Scalar::all(1));
    cv::Mat r = red, g = green, b = blue;
    hd.calcHist(picture, r, g, b);
    return picture;
}

cv::Mat plane(int value)
{
    return cv::Mat(20, 30, CV_8UC1, cv::Scalar(value));
}

const cv::Vec3b kGrey(50, 50, 50), kLight(200, 200, 200);

} // namespace

TEST(THistDraw, BlackImageIsDrawnAtFullHeightOverTheCurve)
{
    const cv::Mat picture = draw(300, 40, plane(0), plane(0), plane(0));
    for (int y = 0; y < 40; ++y) {
        // A width of 300 gives bins one column wide, so the curve ends at column 255 and the other
        // 44 columns stay background.
        for (int x = 0; x <= 255; ++x)
            ASSERT_EQ(picture.at<cv::Vec3b>(y, x), kLight) << x << "," << y;
        for (int x = 256; x < 300; ++x)
            ASSERT_EQ(picture.at<cv::Vec3b>(y, x), kGrey) << x << "," << y;
    }
}

TEST(THistDraw, OneGreyValueMakesATriangle)
{
    const int h = 64;
    const cv::Mat picture = draw(256, h, plane(100), plane(100), plane(100));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 256; ++x) {
            const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
            ASSERT_TRUE(p == kGrey || p == kLight) << x << "," << y;
        }
    // The curve runs straight from bin to bin: empty at 99, full at 100, empty at 101. It is
    // therefore one column wide in the top row and three in the bottom row.
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 100), kLight);
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 99), kGrey);
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 101), kGrey);
    EXPECT_EQ(picture.at<cv::Vec3b>(h - 1, 99), kLight);
    EXPECT_EQ(picture.at<cv::Vec3b>(h - 1, 101), kLight);
    EXPECT_EQ(picture.at<cv::Vec3b>(h - 1, 98), kGrey);
    EXPECT_EQ(picture.at<cv::Vec3b>(h - 1, 102), kGrey);
}

TEST(THistDraw, ChannelsAreBlueGreenRedAndSharedBlackIsRemoved)
{
    // Red 10 everywhere, green and blue 0: no black common to all three.
    cv::Mat picture = draw(256, 32, plane(10), plane(0), plane(0));
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 10), cv::Vec3b(50, 50, 200));
    // Red has no pixel of value 0, so the black shared by the three channels is 0 and the blue and
    // green peaks stay.
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 0), cv::Vec3b(200, 200, 50));

    // A neutral black border around a coloured middle leaves no spike at 0.
    cv::Mat red = plane(0), green = plane(0), blue = plane(0);
    red(cv::Rect(5, 5, 20, 10)).setTo(200);
    green(cv::Rect(5, 5, 20, 10)).setTo(100);
    blue(cv::Rect(5, 5, 20, 10)).setTo(50);
    picture = draw(256, 32, red, green, blue);
    // The border is 600 - 200 = 400 black pixels in each channel, and they are taken off bin 0.
    // Left in, they would be the tallest bin and the peaks of 200 would reach half the height.
    EXPECT_EQ(picture.at<cv::Vec3b>(31, 0), kGrey);
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 200)[2], 200);
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 100)[1], 200);
    EXPECT_EQ(picture.at<cv::Vec3b>(0, 50)[0], 200);
}

TEST(THistDraw, BinWidthFollowsTheStoredWidth)
{
    // 384 gives width 2: the drawing is cut at the right edge.
    cv::Mat wide = draw(384, 16, plane(0), plane(0), plane(0));
    // 384 / 256 = 1.5 is rounded to 2, so the 256 bins would need 512 columns and those from 192
    // on fall outside.
    EXPECT_EQ(wide.at<cv::Vec3b>(8, 383), kLight);
    // 100 gives width 0: everything collapses onto column 0.
    cv::Mat narrow = draw(100, 16, plane(0), plane(0), plane(0));
    EXPECT_EQ(narrow.at<cv::Vec3b>(8, 0), kLight);
    EXPECT_EQ(narrow.at<cv::Vec3b>(8, 1), kGrey);
    // Value 120 at width 2 peaks at column 240.
    cv::Mat cut = draw(384, 16, plane(120), plane(120), plane(120));
    EXPECT_EQ(cut.at<cv::Vec3b>(0, 240), kLight);
    EXPECT_EQ(cut.at<cv::Vec3b>(0, 238), kGrey);
}

TEST(THistDrawGetHistMat, DrawsThePicturesColoursAtTheStoredSize)
{
    // A neutral grey picture: one peak, the same in all three channels.
    cv::Mat bgr(24, 40, CV_8UC4, cv::Scalar::all(128));
    TPImage image(40, 24);
    image.convertFrom(bgr.data, 40, 24, static_cast<int>(bgr.step[0]));
    THistDraw hd;
    hd.setHistSize(256, 48);
    cv::Mat picture(48, 256, CV_8UC3);
    const uchar* kept = picture.data;
    hd.getHistMat(picture, image);
    // A picture that already has the stored size and the right type keeps its buffer.
    EXPECT_EQ(picture.data, kept);

    int peak = -1;
    for (int x = 0; x < 256; ++x) {
        const cv::Vec3b top = picture.at<cv::Vec3b>(0, x);
        ASSERT_TRUE(top == kGrey || top == kLight) << x;
        if (top == kLight)
            peak = x;
    }
    // The conversion into the image's planes and back may shift the grey slightly. If no column
    // reaches the top, peak is still -1 and fails here.
    EXPECT_NEAR(peak, 128, 2);

    cv::Mat fresh;
    hd.setHistSize(300, 20);
    hd.getHistMat(fresh, image);
    EXPECT_EQ(fresh.rows, 20);
    EXPECT_EQ(fresh.cols, 300);
    EXPECT_EQ(fresh.type(), CV_8UC3);
}
