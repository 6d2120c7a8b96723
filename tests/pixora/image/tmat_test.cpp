/*
 * Pins down what the ways of copying a TMat share and what they keep apart: pixels, owner pointer,
 * watched stamps and the matrix's own stamp. The copy constructor and assignment from a cv::Mat
 * share pixels, while copyTMat and assignment from a TMat duplicate them.
 */
#include "pixora/image/TMat.h"
#include "pixora/image/TUid.h"

#include <gtest/gtest.h>

namespace {
// The result points at no object; it may be stored and compared but not dereferenced.
TFx* fakeOwner(uintptr_t v) { return reinterpret_cast<TFx*>(v); }
} // namespace

TEST(TMat, StampsAreConsecutiveAndCopiesGetTheirOwn)
{
    TMat a(nullptr);
    TMat b(nullptr, 2, 3, CV_16UC1);
    // 0 is not handed out, so the stamp after -1 is 1.
    EXPECT_EQ(b.m_uid->id(), a.m_uid->id() == -1 ? 1 : a.m_uid->id() + 1);
    TMat c(b);
    EXPECT_NE(c.m_uid->id(), b.m_uid->id());
    EXPECT_EQ(c.data, b.data);  // the copy constructor shares pixels
    EXPECT_EQ(a.parent(), nullptr);
    a.setParent(fakeOwner(0x10));
    EXPECT_EQ(a.parent(), fakeOwner(0x10));
}

TEST(TMat, CopyTMatIsDeepAndCarriesOwnerAndDepends)
{
    TUid watched(nullptr);
    TMat src(fakeOwner(0x20), 2, 2, CV_8UC1);
    src.setTo(9);
    src.m_depends.addDepedentUid(&watched);
    // Marks the entry as seen, so the copy can come out not dirty only if it carries the seen
    // value too.
    src.m_depends.clean(nullptr);

    TMat dst(nullptr);
    const int dstStamp = dst.m_uid->id();
    src.copyTMat(dst);
    EXPECT_NE(dst.data, src.data);
    EXPECT_EQ(dst.at<uchar>(1, 1), 9);
    EXPECT_EQ(dst.parent(), fakeOwner(0x20));
    EXPECT_EQ(dst.m_uid->id(), dstStamp);
    EXPECT_FALSE(dst.m_depends.dirty(nullptr));
    watched.update();
    EXPECT_EQ(dst.m_depends.dirty(nullptr), src.m_depends.dirty(nullptr));
}

TEST(TMat, AssignFromMatSharesDataAndKeepsTheRest)
{
    TUid watched(nullptr);
    TMat t(fakeOwner(0x30), 2, 2, CV_8UC1);
    t.m_depends.addDepedentUid(&watched);
    cv::Mat other(5, 7, CV_32FC1, cv::Scalar(1.5));
    const int stamp = t.m_uid->id();
    t = other;
    EXPECT_EQ(t.data, other.data);
    EXPECT_EQ(t.rows, 5);
    EXPECT_EQ(t.m_depends.size(), 1);
    EXPECT_EQ(t.parent(), fakeOwner(0x30));
    EXPECT_EQ(t.m_uid->id(), stamp);
    // The cast selects the overload taking a cv::Mat, here with the object as its own source.
    t = static_cast<const cv::Mat&>(t);
    EXPECT_EQ(t.data, other.data);
}

TEST(TMat, CopyAssignmentIsDeepWithItsOwnStamp)
{
    TMat a(fakeOwner(0x40), 3, 3, CV_16UC1);
    a.setTo(1000);
    TMat b(nullptr);
    // Kept to show that assignment leaves the stamp object itself in place.
    TUid* before = b.m_uid;
    b = a;
    EXPECT_NE(b.data, a.data);
    EXPECT_EQ(b.at<uint16_t>(2, 2), 1000);
    EXPECT_EQ(b.m_uid, before);
    EXPECT_NE(b.m_uid->id(), a.m_uid->id());
    b = b;  // self-assignment keeps the data
    EXPECT_EQ(b.at<uint16_t>(2, 2), 1000);
}
