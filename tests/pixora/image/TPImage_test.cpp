/*
 * Checks TPImage, a 16-bit Y plane with half-size Dr, Db and alpha planes, an optional half-size
 * luma and a stamp held in a TUid. The first tests follow that state through construction, create,
 * copy, clone and assignment, where it matters which planes are shared and who owns the stamp. The
 * MatRoi tests then compare cutting, smoothing and reducing a region with the same steps built
 * from downSizeNX and the box filter. Comparisons between planes are exact.
 */
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/image/resampling.h"
#include "pixora/primitives/boxfilter.h"
#include "pixora/primitives/border.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Values are distinct within a plane as long as it is narrower than 300 columns, so a crop shifted
// by one pixel cannot compare equal. At 100 x 100 the largest value is 99 * 300 + 99 * 7 = 30393,
// well within 16 bits.
cv::Mat ramp16(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_16UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<uint16_t>(y, x) = static_cast<uint16_t>(y * 300 + x * 7);
    return m;
}

// Size and type are tested first because cv::norm raises an error on planes that do not match;
// here a mismatch should just be false.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Returns the text of a thrown string literal, or an empty string if f returns. Other exception
// types are not caught.
std::string thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* s) {
        return s;
    }
    return "";
}

// n passes of a centred (2m+1) box with the border replicated before each.
cv::Mat boxPasses(const cv::Mat& region, int m, int n)
{
    cv::Mat cur = region.clone();
    for (int i = 0; i < n; ++i) {
        cv::Mat work, out;
        prim::copyReplicateBorder(cur, work, m, m, m, m);
        // The box gets the inner view of the widened plane, so the m replicated pixels lie around
        // it on each side. The border is rebuilt in each pass from the latest result, not from the
        // original region.
        prim::boxMean(work(cv::Rect(m, m, cur.cols, cur.rows)), out, cv::Size(2 * m + 1, 2 * m + 1), cv::Point(m, m));
        cur = out;
    }
    return cur;
}

} // namespace

TEST(TPImage, SizedConstructionAndEmptyImage)
{
    // The count is compared with its value on entry, not with zero, since other images may be
    // alive. It must return to that value once both images here are destroyed.
    const int before = TPImage::m_count;
    {
        TPImage im(5, 3);
        EXPECT_EQ(TPImage::m_count, before + 1);
        EXPECT_EQ(im.m_Y.size(), cv::Size(5, 3));
        EXPECT_EQ(im.m_Y.type(), CV_16UC1);
        for (const cv::Mat* p : {&im.m_Dr, &im.m_Db})
            EXPECT_TRUE(p->size() == cv::Size(3, 2) && p->type() == CV_16UC1);
        EXPECT_TRUE(im.m_alpha.size() == cv::Size(3, 2) && im.m_alpha.type() == CV_8UC1);
        EXPECT_TRUE(im.m_halfY.empty());
        EXPECT_EQ(im.m_scaleFactor, 1.0f);
        EXPECT_EQ(im.m_roiX + im.m_roiY, 0);
        EXPECT_EQ(im.m_dec, 1);
        EXPECT_FALSE(im.m_uidBorrowed);
        EXPECT_EQ(im.m_depends.size(), 0);

        TPImage empty(0, 0);
        empty.create(0, 0, false);
        for (const cv::Mat* p : {&empty.m_Y, &empty.m_halfY, &empty.m_Dr, &empty.m_Db, &empty.m_alpha})
            EXPECT_TRUE(p->empty());
    }
    EXPECT_EQ(TPImage::m_count, before);
}

TEST(TPImage, CreateKeepsPlanesOfTheSameSize)
{
    TPImage im(5, 5);
    im.m_halfY = cv::Mat(3, 3, CV_16UC1, cv::Scalar(9));
    im.m_Dr.setTo(1234);
    im.m_scaleFactor = 2.0f;
    im.m_roiX = 4;
    im.m_dec = 3;
    const uchar* y = im.m_Y.data;
    im.create(5, 5, true);
    // At an unchanged size the buffers and the half luma stay, but scale factor, region origin and
    // decimation go back to their defaults.
    EXPECT_EQ(im.m_Y.data, y);
    EXPECT_FALSE(im.m_halfY.empty());
    EXPECT_EQ(im.m_scaleFactor, 1.0f);
    EXPECT_EQ(im.m_roiX, 0);
    EXPECT_EQ(im.m_dec, 1);

    // Full sizes 5 and 6 both halve to 3, so the chroma planes still fit: they keep their buffer
    // and old contents while Y is replaced. A caller must not expect create to clear them.
    const uchar* dr = im.m_Dr.data;
    im.create(6, 6, false);
    EXPECT_EQ(im.m_Y.size(), cv::Size(6, 6));
    EXPECT_TRUE(im.m_halfY.empty());
    EXPECT_EQ(im.m_Dr.data, dr);
    EXPECT_EQ(im.m_Dr.at<uint16_t>(2, 2), 1234);
}

TEST(TPImage, CopySharesCloneCopiesBothCarryTheStamp)
{
    TUid dep(nullptr);
    TPImage src(4, 4);
    src.m_Y.setTo(10);
    src.m_depends.addDepedentUid(&dep);
    src.m_uid->update();

    TPImage copy(src);
    TPImage deep = src.clone();
    // Written after both duplicates exist: the plain copy shares its planes with src, so src sees
    // 77, while the clone keeps 10.
    copy.m_Y.at<uint16_t>(1, 1) = 77;
    EXPECT_EQ(src.m_Y.at<uint16_t>(1, 1), 77);
    EXPECT_EQ(deep.m_Y.at<uint16_t>(1, 1), 10);
    for (const TPImage* im : {&copy, &deep}) {
        EXPECT_EQ(im->m_uid->id(), src.m_uid->id());
        // The id is equal but the TUid object is not: each image has its own, so updating one does
        // not change the other. Dependencies are not carried over.
        EXPECT_NE(im->m_uid, src.m_uid);
        EXPECT_FALSE(im->m_uidBorrowed);
        EXPECT_EQ(im->m_depends.size(), 0);
    }
}

TEST(TPImage, AssignmentThroughABorrowedStampAndToItself)
{
    TUid owned(nullptr);
    const int before = TUid::m_globalUid;
    {
        TPImage target(2, 2);
        // From here the image uses a stamp it does not own. Assigning to the image writes the new
        // id into that object, and destroying the image must leave it alive.
        target.setUid(&owned);
        TPImage src(3, 3);
        src.m_uid->set(4242);
        target = src;
        EXPECT_EQ(owned.id(), 4242);
        EXPECT_EQ(target.m_Y.data, src.m_Y.data);
        const uchar* y = target.m_Y.data;
        target = target;
        EXPECT_EQ(target.m_Y.data, y);
        EXPECT_EQ(owned.id(), 4242);
    }
    EXPECT_EQ(owned.id(), 4242);  // still alive after the image went
    // Two images are built in the block and the counter may move by two in total, so an extra id
    // drawn by the assignments would show here.
    EXPECT_EQ(TUid::m_globalUid, before + 2);
}

TEST(TPImage, FullLumaFromHalfLuma)
{
    TPImage im(5, 3);
    im.m_Y.setTo(5);
    // Without a half luma the result shares the Y plane. Once a half luma is set, getfY enlarges
    // it into a separate plane and leaves m_Y untouched.
    EXPECT_EQ(im.getfY().data, im.m_Y.data);

    im.m_halfY = ramp16(2, 3);
    const cv::Mat f = im.getfY();
    EXPECT_NE(f.data, im.m_Y.data);
    cv::Mat want(3, 5, CV_16UC1);
    upSize2X(im.m_halfY, want, 4);
    EXPECT_TRUE(same(f, want));
    EXPECT_EQ(cv::countNonZero(im.m_Y != 5), 0);
}

TEST(TPImageMatRoi, CopiesAndReductions)
{
    const cv::Mat src = ramp16(100, 100);
    const cv::Mat a = TPImage::MatRoi(src, 10, 20, 30, 40, 1, false, false);
    EXPECT_TRUE(same(a, src(cv::Rect(10, 20, 30, 40))));
    // 20 rows down and 10 pixels of 2 bytes across is where the region starts in the source; a
    // different address shows that the result is a copy.
    EXPECT_NE(a.data, src.data + src.step * 20 + 20);

    // 30 columns at decimation 2 need 60 source columns, but only 10 remain from x = 90. They give
    // 5 output columns, and columns 5 to 29 repeat column 4.
    const cv::Mat b = TPImage::MatRoi(src, 90, 20, 30, 40, 2, false, false);
    ASSERT_EQ(b.size(), cv::Size(30, 40));
    cv::Mat five(40, 5, CV_16UC1);
    downSizeNX(src(cv::Rect(90, 20, 10, 80)), five, 2, 4);
    EXPECT_TRUE(same(b.colRange(0, 5), five));
    for (int c = 5; c < 30; ++c)
        EXPECT_TRUE(same(b.col(c), b.col(4))) << c;

    const cv::Mat half = ramp16(50, 50);
    const cv::Mat h = TPImage::MatRoi(half, 7, 5, 9, 3, 1, true, false);
    // With the half-plane flag set, coordinates are still given in full-size pixels: the origin 7,
    // 5 rounds down to 3, 2 and the size 9 x 3 rounds up to 5 x 2.
    EXPECT_TRUE(same(h, half(cv::Rect(3, 2, 5, 2))));
}

TEST(TPImageMatRoi, SmoothingPassesPerDecimation)
{
    cv::Mat src(100, 100, CV_16UC1);
    cv::randu(src, 0, 65535);
    struct Case { int dec, m, n; };
    // The window is 2m + 1 wide and is applied n times, so decimation 16 means three passes of an
    // 11 x 11 box. Decimation 1 is still smoothed.
    const Case cases[] = {{1, 1, 1}, {2, 1, 1}, {4, 1, 2}, {8, 3, 1}, {16, 5, 3}};
    for (const Case& c : cases) {
        const int w = 100 / c.dec, h = 100 / c.dec;
        const cv::Mat got = TPImage::MatRoi(src, 0, 0, w, h, c.dec, false, true);
        // The region is cut out before smoothing. At decimation 8 it is 12 * 8 = 96 pixels wide,
        // and the last four source columns must not influence the edge.
        const cv::Mat smooth = boxPasses(src(cv::Rect(0, 0, std::min(100, w * c.dec), std::min(100, h * c.dec))), c.m, c.n);
        cv::Mat want = smooth;
        if (c.dec > 1) {
            // want shares its buffer with smooth until here. The reduced size differs, so create
            // allocates a new buffer and downSizeNX does not overwrite its own input.
            want.create(h, w, CV_16UC1);
            downSizeNX(smooth, want, c.dec, 4);
        }
        EXPECT_TRUE(same(got, want)) << "dec " << c.dec;
    }
}

TEST(TPImageMatRoi, Errors)
{
    const cv::Mat src = ramp16(10, 10);
    const cv::Mat rgb(10, 10, CV_16UC3, cv::Scalar::all(1));
    EXPECT_EQ(thrown([&] { TPImage::MatRoi(rgb, 0, 0, 5, 5, 2, false, true); }), "ERROR TPImage::MatRoi - input type");
    EXPECT_EQ(thrown([&] { TPImage::MatRoi(src, 0, 0, 5, 5, 0, false, false); }), "ERROR TPImage::MatRoi - decimation below 1");
    // The origin must lie inside the plane, so x = 10 is already too far for 10 columns, although
    // a region may run past the far edge.
    EXPECT_EQ(thrown([&] { TPImage::MatRoi(src, 10, 0, 5, 5, 1, false, false); }), "ERROR TPImage::MatRoi - origin outside the plane");
    EXPECT_EQ(thrown([&] { TPImage::MatRoi(src, 0, -1, 5, 5, 1, false, false); }), "ERROR TPImage::MatRoi - origin outside the plane");
}
