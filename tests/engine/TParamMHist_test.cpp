/*
 * Shows that the histogram parameter counts as changed even after clean(), while loading a saved
 * histogram or resetting leaves the id from uid() alone.
 */
#include "engine/TParamMHist.h"
#include "pixora/image/TUid.h"
#include "pixora/masks/MHist.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TParamMHist, AlwaysChangedNeverDefault)
{
    TParamMHist p(nullptr, "ColorHist", "Hist", "", "");
    EXPECT_TRUE(p.dirty(4));
    p.clean(4);
    EXPECT_TRUE(p.dirty(4));
    EXPECT_FALSE(p.bDefault());
    EXPECT_EQ(p.numPresets(), 1);
    const int stamp = p.uid()->id();

    MHist h;
    std::vector<cv::Mat> planes(3, cv::Mat(4, 4, CV_16UC1, cv::Scalar(1000)));
    h.compute(planes);
    std::string text;
    h.save(text);
    // The text was saved from a computed histogram, so setValue() gets input it can accept.
    EXPECT_TRUE(p.setValue(text));
    p.reset();
    EXPECT_EQ(p.uid()->id(), stamp);
}
