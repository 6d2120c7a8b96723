/*
 * Checks a set of seven component images: its empty start, its assignment, and how updateCIms cuts
 * a decimated region out of the full image in slot 0 into another slot. Expected pixels come from
 * TPImage::MatRoi called directly with the same region and smoothing. Stamps tell the tests what
 * happened: a repeated request keeps the view's stamp, while emptying a view renews it. A changed
 * full image needs updateUid before the next cut, or rows kept from older cuts could be taken for
 * current ones.
 */
#include "engine/TFxCommonData.h"
#include "engine/TIm.h"
#include "engine/TRoi.h"
#include "fakes.h"

#include <gtest/gtest.h>

namespace {

bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

} // namespace

TEST(TIm, StartsWithSevenEmptyComponentImages)
{
    TIm im;
    ASSERT_EQ(im.m_cims.size(), 7);
    for (int i = 0; i < 7; ++i) {
        const TIm::CImId cid = static_cast<TIm::CImId>(i);
        EXPECT_TRUE(im.bEmpty(cid));
        EXPECT_EQ(im.width(cid), 0);
        EXPECT_FALSE(im.dirty(cid));
    }
    const int stamp = im.m_cims[3]->m_uid->id();
    // THUMBNAIL is slot 3, and even an empty image gets a new stamp value.
    im.updateUid(TIm::THUMBNAIL);
    EXPECT_NE(im.m_cims[3]->m_uid->id(), stamp);
}

TEST(TIm, AssignmentSharesPlanesButNotStamps)
{
    TraceCapture trace;
    TFxCommonData cd;
    fillSource(cd, 40, 30);
    TIm copy;
    copy = *cd.m_im_p;
    // Assigning the set to itself must lose neither planes nor stamps.
    copy = copy;
    TPImage& mine = *copy.m_cims[0];
    const TPImage& theirs = *cd.m_im_p->m_cims[0];
    EXPECT_EQ(mine.m_Y.data, theirs.m_Y.data);
    EXPECT_EQ(mine.m_uid->id(), theirs.m_uid->id());
    // Both sides had equal stamp values but separate stamp objects, so renewing one leaves the
    // other alone.
    copy.updateUid(TIm::FULLIMAGE);
    EXPECT_NE(mine.m_uid->id(), theirs.m_uid->id());

    EXPECT_EQ(copy.getMat(TIm::MAT_DR, TIm::FULLIMAGE).data, theirs.m_Dr.data);
    EXPECT_EQ(copy.getMat(TIm::MAT_ALPHA, TIm::FULLIMAGE).type(), CV_8UC1);
    // An id outside the known planes falls back to the luma, returned by reference, and leaves a
    // trace line.
    EXPECT_EQ(&copy.getMat(static_cast<TIm::MatId>(9), TIm::FULLIMAGE), &mine.m_Y);
    EXPECT_TRUE(trace.has("invalid id"));
}

TEST(TIm, UpdateCImsCutsEachRegionOnce)
{
    TraceCapture trace;
    TFxCommonData cd;
    fillSource(cd, 120, 80);
    TIm& im = *cd.m_im_p;
    const TPImage& full = *im.m_cims[0];
    // The origin is brought down to a multiple of the decimation: with 2, x = 11 becomes 10 and y
    // = 6 stays.
    const TRoi roi(30, 20, 11, 6, 2);
    ASSERT_TRUE(im.updateCIms(TIm::PREVIEWROI, roi));
    const TPImage& view = *im.m_cims[TIm::PREVIEWROI];
    EXPECT_EQ(view.m_Y.cols, 30);
    EXPECT_EQ(view.m_Y.rows, 20);
    EXPECT_EQ(view.m_roiX, 10);
    EXPECT_EQ(view.m_roiY, 6);
    EXPECT_EQ(view.m_dec, 2);
    // Class 1 picture: every decimation above 1 smooths.
    EXPECT_TRUE(samePixels(view.m_Y, TPImage::MatRoi(full.m_Y, 10, 6, 30, 20, 2, false, true)));
    // Chroma is cut from the same region but without smoothing, the last argument.
    EXPECT_TRUE(samePixels(view.m_Dr, TPImage::MatRoi(full.m_Dr, 10, 6, 30, 20, 2, true, false)));
    EXPECT_TRUE(trace.has("CIm updated cid, roi -  4 10 6 2"));

    const int stamp = view.m_uid->id();
    // The same unrounded region again: x = 11 has to be compared after rounding, or it would never
    // equal the stored 10.
    ASSERT_TRUE(im.updateCIms(TIm::PREVIEWROI, roi));
    EXPECT_EQ(view.m_uid->id(), stamp);
    EXPECT_TRUE(trace.has(" Nochange: cid, roi"));

    const int fullStamp = full.m_uid->id();
    const uchar* fullData = full.m_Y.data;
    // Slot 0 is the source of the other cuts, so a request for it succeeds without touching it,
    // whatever the region says.
    ASSERT_TRUE(im.updateCIms(TIm::FULLIMAGE, TRoi(10, 10, 0, 0, 4)));
    EXPECT_EQ(full.m_uid->id(), fullStamp);
    EXPECT_EQ(full.m_Y.data, fullData);
    EXPECT_EQ(full.m_Y.cols, 120);
}

TEST(TIm, RegionsWithoutPixelsGiveEmptyViews)
{
    TraceCapture trace;
    TFxCommonData cd;
    fillSource(cd, 60, 40);
    TIm& im = *cd.m_im_p;
    const TPImage& view = *im.m_cims[TIm::LOUPEROI];
    // makeInside can leave the origin on the far edge and a size of 0.
    const TRoi outside[] = {TRoi(10, 10, 60, 0, 2), TRoi(0, 10, 0, 0, 2), TRoi(10, 10, -2, 0, 1),
                            TRoi(10, 10, 0, 40, 1), TRoi(10, 10, 0, 0, 0)};
    for (const TRoi& r : outside) {
        // Fills the view first, so that each bad region has something to empty.
        ASSERT_TRUE(im.updateCIms(TIm::LOUPEROI, TRoi(8, 8, 4, 4, 2)));
        const int stamp = view.m_uid->id();
        EXPECT_FALSE(im.updateCIms(TIm::LOUPEROI, r)) << r.x << " " << r.w << " " << r.dec;
        EXPECT_TRUE(im.bEmpty(TIm::LOUPEROI));
        // Emptying is a change and renews the stamp. Asking again for the same region finds the
        // view empty already and keeps it.
        EXPECT_NE(view.m_uid->id(), stamp);
        const int emptied = view.m_uid->id();
        EXPECT_FALSE(im.updateCIms(TIm::LOUPEROI, r));
        EXPECT_EQ(view.m_uid->id(), emptied);
    }
    EXPECT_TRUE(trace.has("region outside the picture: cid, roi"));

    // A set with no picture at all refuses even a region that would otherwise be valid.
    TFxCommonData none;
    EXPECT_FALSE(none.m_im_p->updateCIms(TIm::THUMBNAIL, TRoi(10, 10, 0, 0, 1)));
}

TEST(TIm, SmoothsOnlyAboveThePictureSizeClass)
{
    // Smoothing starts when the decimation exceeds the class: for class 2, 2 stays plain and 3
    // smooths; for class 1, 2 smooths and 1 stays plain.
    struct Case {
        int width;
        int dec;
        bool smooth;
    };
    // Larger side 3200 is class 2, 2000 is class 1.
    const Case cases[] = {{3200, 2, false}, {3200, 3, true}, {2000, 2, true}, {2000, 1, false}};
    for (const Case& c : cases) {
        TraceCapture trace;
        TFxCommonData cd;
        fillSource(cd, c.width, 12);
        TIm& im = *cd.m_im_p;
        ASSERT_TRUE(im.updateCIms(TIm::LOUPEROI, TRoi(40, 3, 100, 0, c.dec)));
        const cv::Mat expected = TPImage::MatRoi(im.m_cims[0]->m_Y, 100, 0, 40, 3, c.dec, false, c.smooth);
        EXPECT_TRUE(samePixels(im.m_cims[TIm::LOUPEROI]->m_Y, expected)) << c.width << " dec " << c.dec;
        const cv::Mat other = TPImage::MatRoi(im.m_cims[0]->m_Y, 100, 0, 40, 3, c.dec, false, !c.smooth);
        // Above decimation 1 the two settings must give different pixels, or the comparison before
        // this could not tell which one was used.
        if (c.dec > 1) {
            EXPECT_FALSE(samePixels(expected, other));
        }
    }
}

// Panning a view at one decimation reads smoothed rows kept from the earlier
// cuts; once the picture changes (new stamp) none of them is read again.
TEST(TIm, PannedViewsEqualFreshCutsUntilThePictureChanges)
{
    TraceCapture trace;
    TFxCommonData cd;
    fillSource(cd, 300, 200);
    TIm& im = *cd.m_im_p;
    TPImage& full = *im.m_cims[0];
    const TPImage& view = *im.m_cims[TIm::PREVIEWROI];
    auto check = [&](int x, int y) {
        // 40 x 30 at decimation 5 spans 200 x 150 source pixels, so a start at x = 150 runs past
        // the width of 300. The comparison therefore uses the region as makeInside left it.
        TRoi roi(40, 30, x, y, 5);
        roi.makeInside(300, 200);
        ASSERT_TRUE(im.updateCIms(TIm::PREVIEWROI, roi));
        const cv::Mat fresh = TPImage::MatRoi(full.m_Y, roi.x, roi.y, roi.w, roi.h, 5, false, true);
        EXPECT_TRUE(samePixels(view.m_Y, fresh)) << x << "," << y;
    };
    // Jumps forwards and back, so that a cut overlaps rows of earlier ones in part and needs new
    // rows for the rest.
    for (int x : {0, 64, 10, 2, 150})
        check(x, x / 2);
    // Inverts the picture in the same buffer, so the address gives no hint of the change and the
    // new stamp has to.
    cv::subtract(cv::Scalar::all(65535), full.m_Y, full.m_Y);
    im.updateUid(TIm::FULLIMAGE);
    // This place was cut before the inversion, so old smoothed rows would show up here if they
    // were read again.
    check(64, 32);
}
