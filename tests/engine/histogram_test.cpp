/*
 * Checks the drawn histogram picture for its size and colours, and the text form of the colour
 * histogram by loading it back and by building the same histogram by hand. Both work on a
 * synthetic image whose channels are ramps in different directions.
 */
#include "engine/histogram.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/resampling.h"
#include "pixora/masks/MHist.h"

#include <gtest/gtest.h>

#include <QImage>

#include <set>
#include <vector>

namespace {

TPImage colourImage(int w, int h)
{
    cv::Mat r(h, w, CV_16UC1), g(h, w, CV_16UC1), b(h, w, CV_16UC1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Dividing by w keeps the ramp below full scale: at w = 37 the last column is 36 *
            // 65535 / 37 = 63763.
            r.at<ushort>(y, x) = static_cast<ushort>(x * 65535 / w);
            g.at<ushort>(y, x) = static_cast<ushort>(y * 65535 / h);
            b.at<ushort>(y, x) = static_cast<ushort>((x + y) * 30000 / (w + h));
        }
    }
    unsigned short* planes[3] = {r.ptr<ushort>(), g.ptr<ushort>(), b.ptr<ushort>()};
    TPImage im(0, 0);
    im.convertFrompRGB(planes, w, h, 0);
    return im;
}

} // namespace

TEST(Histogram, PictureHasTheAskedSizeWhateverTheImage)
{
    // One image smaller than the 256 x 192 picture and one larger in both directions.
    for (const cv::Size s : {cv::Size(37, 21), cv::Size(300, 200)}) {
        TPImage im = colourImage(s.width, s.height);
        const QImage pic = getHistogram(im, 256, 192);
        ASSERT_EQ(pic.size(), QSize(256, 192));
        EXPECT_EQ(pic.format(), QImage::Format_RGB32);
        std::set<int> values;
        for (int y = 0; y < pic.height(); ++y) {
            for (int x = 0; x < pic.width(); ++x) {
                const QRgb p = pic.pixel(x, y);
                values.insert(qRed(p));
                values.insert(qGreen(p));
                values.insert(qBlue(p));
            }
        }
        // Each channel of each pixel is either 50 or 200, and both values occur.
        EXPECT_EQ(values, (std::set<int>{50, 200}));
    }
    TPImage im = colourImage(8, 8);
    EXPECT_TRUE(getHistogram(im, 0, 192).isNull());
}

TEST(Histogram, ColourHistogramTextReadsBack)
{
    TPImage im = colourImage(40, 30);
    im.m_halfY = cv::Mat(im.m_Dr.size(), CV_16UC1);
    // Random values unlike the full luma, so the last check can tell which of the two was used.
    cv::randu(im.m_halfY, 0, 65535);
    // The earlier content must be replaced, or the text saved after loading would differ.
    std::string text = "old";
    ASSERT_TRUE(getCMHistogram(im, text));
    MHist back;
    ASSERT_EQ(back.load(text), 1);
    std::string again;
    back.save(again);
    EXPECT_EQ(again, text);

    // Without half luma the full luma, halved, stands in.
    TPImage full = colourImage(40, 30);
    std::string fromFull;
    ASSERT_TRUE(getCMHistogram(full, fromFull));
    cv::Mat half(full.m_Dr.size(), CV_16UC1);
    downSize2X(full.m_Y, half, 2);
    MHist direct;
    direct.compute(std::vector<cv::Mat>{half, full.m_Dr, full.m_Db});
    std::string expected;
    direct.save(expected);
    EXPECT_EQ(fromFull, expected);
    EXPECT_NE(fromFull, text);
}
