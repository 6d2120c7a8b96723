/*
 * Runs ColorTransfer on small random 16-bit pictures and checks the conversion to signed codes,
 * the colour shift and independence from earlier calls. updateF takes the reference histogram
 * first and the source histogram second; the transfer tests call it before proc, which writes
 * three new planes. Fixed seeds make the pictures repeatable.
 */
#include "pixora/masks/ColorTransfer.h"

#include <gtest/gtest.h>

namespace {

// Values run from lo up to but not including hi, so 0 and 65536 cover the full 16-bit range.
std::vector<cv::Mat> randomPlanes(cv::Size size, int seed, int lo, int hi)
{
    cv::RNG rng(static_cast<uint64_t>(seed));
    std::vector<cv::Mat> planes(3);
    for (cv::Mat& p : planes) {
        p.create(size, CV_16UC1);
        rng.fill(p, cv::RNG::UNIFORM, lo, hi);
    }
    return planes;
}

MHist histOf(const std::vector<cv::Mat>& planes)
{
    MHist h;
    h.compute(planes);
    return h;
}

double meanOf(const std::vector<cv::Mat>& planes)
{
    return (cv::mean(planes[0])[0] + cv::mean(planes[1])[0] + cv::mean(planes[2])[0]) / 3.0;
}

} // namespace

TEST(ColorTransferConversions, CentreOnTheMiddleCodeAndComeBack)
{
    const unsigned short in[] = {0, 32767, 65535};
    // The matrix wraps the array without copying, and cv::Mat takes a non-const pointer, hence the
    // const_cast; nothing may write through plane.
    cv::Mat plane(1, 3, CV_16UC1, const_cast<unsigned short*>(in));
    cv::Mat image;
    ColorTransfer::toSigned({plane, plane, plane}, image);
    const short expectSigned[] = {-15206, 0, 15207};
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(image.at<cv::Vec3s>(0, x), cv::Vec3s(expectSigned[x], expectSigned[x], expectSigned[x]));

    std::vector<cv::Mat> back;
    ColorTransfer::toPlanes(image, back);
    ASSERT_EQ(back.size(), 3u);
    // 65536 codes are squeezed into the 30414 values from -15206 to 15207, about 2.15 codes to a
    // value, so the trip back is not exact: 0 returns as 1.
    const unsigned short expectBack[] = {1, 32767, 65535};
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(back[static_cast<size_t>(c)].at<unsigned short>(0, x), expectBack[x]);
}

TEST(ColorTransferProc, ItsOwnDistributionLeavesTheImageClose)
{
    const std::vector<cv::Mat> in = randomPlanes(cv::Size(40, 30), 1, 10000, 50000);
    const cv::Mat keep = in[0].clone();
    const MHist h = histOf(in);
    ColorTransfer ct;
    // Reference and source are the same, so the map should be near the identity; the check below
    // allows each channel's mean to drift by less than 800 codes.
    ct.updateF(h, h);
    std::vector<cv::Mat> out;
    EXPECT_EQ(ct.proc(in, out), 1);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(cv::norm(in[0], keep, cv::NORM_INF), 0.0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out[static_cast<size_t>(c)].type(), CV_16UC1);
        EXPECT_EQ(out[static_cast<size_t>(c)].size(), in[0].size());
        EXPECT_NE(out[static_cast<size_t>(c)].data, in[static_cast<size_t>(c)].data);
        EXPECT_LT(std::abs(cv::mean(out[static_cast<size_t>(c)])[0] - cv::mean(in[static_cast<size_t>(c)])[0]), 800.0);
    }
}

TEST(ColorTransferProc, MovesTheColoursTowardTheReference)
{
    const std::vector<cv::Mat> dark = randomPlanes(cv::Size(32, 24), 2, 5000, 20000);
    const std::vector<cv::Mat> bright = randomPlanes(cv::Size(20, 20), 3, 40000, 60000);
    ColorTransfer ct;
    // Codes of 5000 to 19999 are to move into the bright picture's 40000 to 59999, so the overall
    // mean has to land between those bounds.
    ct.updateF(histOf(bright), histOf(dark));
    std::vector<cv::Mat> out;
    ct.proc(dark, out);
    EXPECT_GT(meanOf(out), 40000.0);
    EXPECT_LT(meanOf(out), 60000.0);
    for (int r = 0; r < MHist::kBases; ++r)
        for (int ch = 0; ch < 3; ++ch) {
            // The end levels are pinned to the limits of a short, whatever range the picture
            // covered.
            EXPECT_EQ(ct.m_levels[r][ch][1], -32768);
            EXPECT_EQ(ct.m_levels[r][ch][1025], 32767);
        }
}

TEST(ColorTransferProc, OneInputGivesOneOutputWhateverCameBefore)
{
    const std::vector<cv::Mat> peaky = randomPlanes(cv::Size(16, 16), 4, 30000, 30100);
    const std::vector<cv::Mat> image = randomPlanes(cv::Size(24, 20), 5, 0, 65536);
    const MHist reference = histOf(randomPlanes(cv::Size(20, 20), 6, 20000, 45000));
    const MHist source = histOf(image);

    ColorTransfer fresh, used;
    fresh.updateF(reference, source);
    used.updateF(reference, source);
    std::vector<cv::Mat> a, b, ignored;
    // A narrow picture goes through used first; if proc let its histogram or clip level carry
    // over, the next result could differ from fresh's.
    used.proc(peaky, ignored);
    used.proc(image, b);
    fresh.proc(image, a);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(cv::norm(a[static_cast<size_t>(c)], b[static_cast<size_t>(c)], cv::NORM_INF), 0.0) << c;
    EXPECT_EQ(fresh.m_srcHist.m_clipLevel, used.m_srcHist.m_clipLevel);
}

TEST(ColorTransferProc, LeavesTheCallersSourceHistogramAlone)
{
    const std::vector<cv::Mat> image = randomPlanes(cv::Size(24, 20), 7, 0, 65536);
    const MHist source = histOf(randomPlanes(cv::Size(10, 10), 8, 0, 30000));
    // Copying a cv::Mat shares its pixels, so a clone is needed to show a later change.
    const cv::Mat before = source.m_hist.clone();
    ColorTransfer ct;
    ct.updateF(histOf(image), source);
    std::vector<cv::Mat> out;
    ct.proc(image, out);
    EXPECT_EQ(cv::norm(source.m_hist, before, cv::NORM_INF), 0.0);
    EXPECT_NE(ct.m_srcHist.m_hist.data, source.m_hist.data);
}

TEST(ColorTransferProc, RejectsBadPlanes)
{
    ColorTransfer ct;
    std::vector<cv::Mat> out;
    std::vector<cv::Mat> two = randomPlanes(cv::Size(4, 4), 9, 0, 100);
    two.pop_back();
    EXPECT_THROW(ct.proc(two, out), const char*);
    std::vector<cv::Mat> mixed = randomPlanes(cv::Size(4, 4), 9, 0, 100);
    // A size mismatch surfaces as cv::Exception, whereas a wrong plane count or depth throws a
    // text.
    mixed[1] = cv::Mat(5, 4, CV_16UC1, cv::Scalar(0));
    EXPECT_THROW(ct.proc(mixed, out), cv::Exception);
    mixed[1] = cv::Mat(4, 4, CV_8UC1, cv::Scalar(0));
    EXPECT_THROW(ct.proc(mixed, out), const char*);
}
