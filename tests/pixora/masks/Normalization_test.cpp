/*
 * Checks how two chroma planes follow a change of brightness. normalizeDBDR compares the plane
 * before with the plane after, turns the change and the scale into a gain, and rewrites db and dr
 * in place by moving their samples about a centre near 32768. Flat planes are used, so one
 * expected number describes a whole result.
 */
#include "pixora/masks/Normalization.h"

#include <gtest/gtest.h>

TEST(NormalizeDBDR, MovesChromaAboutTheCentreByTheClampedGain)
{
    struct Case {
        float scale;
        int before, after, db, dr, dbOut, drOut;
    } cases[] = {
        {0.0f, 123, 45678, 0, 65535, 32769, 32769},
        {1.0f, 0, 0, 0, 65535, 32, 65503},
        {1.0f, 1000, 1000, 32768, 32769, 32768, 32769},
        {1.0f, 0, 65535, 65535, 0, 65535, 0},
        {1.0f, 65535, 0, 0, 65535, 16384, 49152},
        {1.0f, 20000, 40000, 32768, 40000, 32767, 46878},
    };
    for (const Case& c : cases) {
        const cv::Mat before(3, 5, CV_16UC1, cv::Scalar(c.before)), after(3, 5, CV_16UC1, cv::Scalar(c.after));
        cv::Mat db(3, 5, CV_16UC1, cv::Scalar(c.db)), dr(3, 5, CV_16UC1, cv::Scalar(c.dr));
        // In the last case brightness doubles and dr's distance from 32768 grows from 7232 to
        // 14110, about 1.95 times. In the fifth, brightness falls to 0, yet the distance is halved
        // rather than removed: 65535 ends at 49152.
        Normalization::normalizeDBDR(before, after, db, dr, c.scale);
        EXPECT_EQ(cv::countNonZero(db != c.dbOut), 0) << c.scale << " " << c.before << " " << c.after << " db " << c.db;
        EXPECT_EQ(cv::countNonZero(dr != c.drOut), 0) << c.scale << " " << c.before << " " << c.after << " dr " << c.dr;
    }
}

TEST(NormalizeDBDR, WorksInDbsExtentOnRegionsOfLargerPlanes)
{
    cv::Mat bigBefore(10, 12, CV_16UC1, cv::Scalar(7)), bigAfter(10, 12, CV_16UC1, cv::Scalar(9));
    // The frame around the regions holds 7 and 9, so stepping by the region's width instead of the
    // plane's stride would mix in samples with another gain.
    bigBefore(cv::Rect(2, 1, 6, 4)).setTo(20000);
    bigAfter(cv::Rect(2, 1, 6, 4)).setTo(40000);
    cv::Mat db(4, 6, CV_16UC1, cv::Scalar(32768));
    cv::Mat dr(6, 9, CV_16UC1, cv::Scalar(40000));
    Normalization::normalizeDBDR(bigBefore(cv::Rect(2, 1, 6, 4)), bigAfter(cv::Rect(2, 1, 6, 4)), db, dr, 1.0f);
    EXPECT_EQ(cv::countNonZero(db != 32767), 0);
    EXPECT_EQ(cv::countNonZero(dr(cv::Rect(0, 0, 6, 4)) != 46878), 0);
    // Outside db's rows and columns dr keeps its samples.
    EXPECT_EQ(cv::countNonZero(dr(cv::Rect(6, 0, 3, 6)) != 40000), 0);
    EXPECT_EQ(cv::countNonZero(dr(cv::Rect(0, 4, 9, 2)) != 40000), 0);
}

TEST(NormalizeDBDR, RejectsPlanesOfTheWrongTypeOrTooSmall)
{
    const cv::Mat ok(4, 4, CV_16UC1, cv::Scalar(1));
    cv::Mat db(4, 4, CV_16UC1, cv::Scalar(1)), dr(4, 4, CV_16UC1, cv::Scalar(1));
    cv::Mat small(3, 4, CV_16UC1, cv::Scalar(1)), narrow(4, 3, CV_16UC1, cv::Scalar(1));
    cv::Mat eight(4, 4, CV_8UC1, cv::Scalar(1));
    EXPECT_THROW(Normalization::normalizeDBDR(small, ok, db, dr, 1.0f), const char*);
    EXPECT_THROW(Normalization::normalizeDBDR(ok, narrow, db, dr, 1.0f), const char*);
    EXPECT_THROW(Normalization::normalizeDBDR(ok, ok, db, small, 1.0f), const char*);
    EXPECT_THROW(Normalization::normalizeDBDR(ok, ok, eight, dr, 1.0f), const char*);
    EXPECT_THROW(Normalization::normalizeDBDR(eight, ok, db, dr, 1.0f), const char*);
    cv::Mat none;
    EXPECT_THROW(Normalization::normalizeDBDR(ok, ok, none, dr, 1.0f), const char*);
    // The planes are checked before anything is written: after the refused calls db still holds
    // its 1s.
    EXPECT_EQ(cv::countNonZero(db != 1), 0);
}
