/*
 * Tests a repeated box blur on images by rebuilding its result with OpenCV calls and comparing
 * within one grey level. Small radii are filtered at full size; a large radius goes through a
 * reduced copy that is scaled back up. A radius or pass count of zero turns the call into a copy,
 * which takes image types the filter itself refuses. The progress callback can stop the work, and
 * refused calls must leave the output as it was.
 */
#include "pixora/tone/tFilterBox.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

TImage picture16(int w, int h, int seed)
{
    TImage img(TImage::Y, TSize{w, h});
    // The matrix refers to the image's own pixels, so the fill and the in-place blur end up in
    // img. The fixed seed makes the picture repeatable.
    cv::Mat m = img.toMat(0);
    cv::RNG(static_cast<uint64_t>(seed)).fill(m, cv::RNG::UNIFORM, 0, 65536);
    cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
    return img;
}

struct Counter {
    int calls = 0;
    int stopAt = -1;
    // Static, so it can be passed as a plain function pointer; the counter itself travels through
    // the user pointer.
    static bool report(int, void* user)
    {
        Counter* c = static_cast<Counter*>(user);
        ++c->calls;
        // Returns false on call number stopAt. The default -1 is never reached, because calls
        // counts up from 1.
        return c->calls != c->stopAt;
    }
};

} // namespace

TEST(TFilterBox, RadiusOrPassesBelowOneCopies)
{
    for (TImage::IMTYPE type : {TImage::Y, TImage::C, TImage::M, TImage::RGBA8U, TImage::RGBA16U}) {
        // The output starts at another size on purpose: the copy path resizes it, while the filter
        // path throws on a size mismatch.
        TImage in(type, TSize{7, 5}), out(type, TSize{2, 2});
        for (int p = 0; p < (type == TImage::C ? 2 : 1); ++p)
            cv::randu(in.toMat(p), 0, 200);
        // The first pair has radius 0 with three passes, the second radius 4 with none; either
        // zero is enough to select the copy.
        for (auto rp : {std::pair<int, int>{0, 3}, {4, 0}}) {
            EXPECT_TRUE(tFilterBox(&in, &out, rp.first, rp.second, nullptr));
            ASSERT_EQ(out.size(), in.size());
            for (int p = 0; p < (type == TImage::C ? 2 : 1); ++p)
                EXPECT_EQ(maxAbsDiff(out.toMat(p), in.toMat(p)), 0.0) << type;
        }
        // The same image stays intact.
        const cv::Mat before = in.toMat(0).clone();
        EXPECT_TRUE(tFilterBox(&in, &in, 0, 0, nullptr));
        EXPECT_EQ(maxAbsDiff(in.toMat(0), before), 0.0);
    }
}

TEST(TFilterBox, MeanOverReflectedBordersAndReducedScale)
{
    // Radius 3: plain box means over a reflected border, twice.
    TImage in = picture16(40, 30, 1), out(TImage::Y, TSize{40, 30});
    // Radius 3 means a box of 2 * 3 + 1 = 7 pixels a side.
    ASSERT_TRUE(tFilterBox(&in, &out, 3, 2, nullptr));
    cv::Mat ref;
    cv::boxFilter(in.toMat(0), ref, -1, cv::Size(7, 7), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    // The second pass reads the already rounded 16-bit result of the first.
    cv::boxFilter(ref, ref, -1, cv::Size(7, 7), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    EXPECT_LE(maxAbsDiff(out.toMat(0), ref), 1.0);

    // Radius 54 on 100 x 60: k = 2, filtered at 50 x 30 with r = 27 (box 55).
    TImage big = picture16(100, 60, 2), bigOut(TImage::Y, TSize{100, 60});
    ASSERT_TRUE(tFilterBox(&big, &bigOut, 54, 1, nullptr));
    cv::Mat small, full;
    // Reduce, blur, enlarge: the radius shrinks with the picture, 54 / 2 = 27, so the box is 55
    // wide.
    cv::resize(big.toMat(0), small, cv::Size(50, 30), 0, 0, cv::INTER_LINEAR);
    cv::boxFilter(small, small, -1, cv::Size(55, 55), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    cv::resize(small, full, cv::Size(100, 60), 0, 0, cv::INTER_LINEAR);
    EXPECT_LE(maxAbsDiff(bigOut.toMat(0), full), 1.0);

    // A constant stays constant; both planes of a chroma image are filtered,
    // also in place.
    TImage c(TImage::C, TSize{20, 12});
    c.toMat(0).setTo(77);
    cv::randu(c.toMat(1), 0, 256);
    // Has to be cloned before the call, which overwrites the plane it reads.
    const cv::Mat plane1 = c.toMat(1).clone();
    ASSERT_TRUE(tFilterBox(&c, &c, 3, 2, nullptr));
    EXPECT_EQ(cv::countNonZero(c.toMat(0) != 77), 0);
    cv::Mat ref1;
    cv::boxFilter(plane1, ref1, -1, cv::Size(7, 7), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    cv::boxFilter(ref1, ref1, -1, cv::Size(7, 7), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    EXPECT_LE(maxAbsDiff(c.toMat(1), ref1), 1.0);
}

TEST(TFilterBox, ProgressStepsAndStop)
{
    TImage in = picture16(16, 16, 3), out(TImage::Y, TSize{16, 16});
    Counter go;
    TProgress p(&Counter::report, &go);
    EXPECT_TRUE(tFilterBox(&in, &out, 2, 3, &p));
    EXPECT_EQ(go.calls, 4);  // one per pass and one at the end
    Counter stop;
    stop.stopAt = 2;
    TProgress q(&Counter::report, &stop);
    EXPECT_FALSE(tFilterBox(&in, &out, 2, 3, &q));
    // After a false answer the callback is not called again.
    EXPECT_EQ(stop.calls, 2);
    Counter copy;
    copy.stopAt = 1;
    TProgress r(&Counter::report, &copy);
    // The copy path reports progress too, so a stop on its first call makes it return false.
    EXPECT_FALSE(tFilterBox(&in, &out, 0, 3, &r));
}

TEST(TFilterBox, RefusalsLeaveTheOutputUnchanged)
{
    TImage y = picture16(30, 20, 4), m(TImage::M, TSize{30, 20}), wrong(TImage::Y, TSize{29, 20});
    TImage tiny = picture16(3, 3, 5), tinyOut(TImage::Y, TSize{3, 3});
    wrong.toMat(0).setTo(5);
    tinyOut.toMat(0).setTo(6);
    // Radius 0 with unequal types still throws, so the type check comes before the shortcut to the
    // copy. In the last case, radius 200 needs a reduction too strong for a 3 x 3 image.
    struct Case {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { tFilterBox(&m, &m, 5, 1, nullptr); }, "tFilterBox - type not supported"},
        {[&] { tFilterBox(&y, &m, 5, 1, nullptr); }, "tFilterBox - in_p->type() != out_p->type()"},
        {[&] { tFilterBox(&y, &m, 0, 0, nullptr); }, "tFilterBox - in_p->type() != out_p->type()"},
        {[&] { tFilterBox(&y, &wrong, 5, 1, nullptr); }, "ERROR - TImage::copyFrom - size is not equal"},
        {[&] { tFilterBox(&tiny, &tinyOut, 200, 1, nullptr); }, "ERROR - tFilterBox - image smaller than the scale factor"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownText(c.call), c.text);
    // The values 5 and 6 were set beforehand, so any pixel written before the throw would be
    // counted.
    EXPECT_EQ(cv::countNonZero(wrong.toMat(0) != 5), 0);
    EXPECT_EQ(cv::countNonZero(tinyOut.toMat(0) != 6), 0);
}
