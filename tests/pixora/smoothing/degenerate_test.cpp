// Parameters at the edge of meaning: each filter either refuses them with its
// own text or gives a finite result, never NaN reported as success.
#include "common/thrown.h"
#include "pixora/smoothing/AFilter.h"
#include "pixora/smoothing/DTFilter.h"
#include "pixora/smoothing/TGFilter.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <vector>

namespace {

// A repeatable, uneven image with values from 0 to 0.49; x = 1, y = 1 gives 0.01 * 20 = 0.2.
cv::Mat ramp(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_32FC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<float>(y, x) = 0.01f * static_cast<float>((x * 7 + y * 13) % 50);
    return m;
}

} // namespace

TEST(DegenerateParameters, NonPositiveSpatialSigmasAreRefusedBeforeAnythingIsWritten)
{
    const cv::Mat in = ramp(12, 10);
    struct Case {
        const char* text;
        std::function<void(DTFilter&, cv::Mat&)> call;
    };
    const Case cases[] = {
        {"ERROR - DTFilter::CRF - spatial sigma must be positive",
         [&](DTFilter& f, cv::Mat& o) { f.RF(in, o, -5.0f, 0.5f, 3); }},
        {"ERROR - DTFilter::CRF - spatial sigma must be positive",
         [&](DTFilter& f, cv::Mat& o) { f.CRF(in, in, o, 0.0f, 0.5f, 3); }},
        {"ERROR - DTFilter::NCF - spatial sigma must be positive",
         [&](DTFilter& f, cv::Mat& o) { f.NCF(in, o, -1.0f, 0.5f); }},
        {"ERROR - DTFilter::RF - spatial sigma must be positive",
         [&](DTFilter& f, cv::Mat& o) {
             std::vector<cv::Mat> out, guide;
             f.RF(std::vector<cv::Mat>{in}, out, -5.0f, 0.5f, guide);
             // Reached only if the call returns without throwing; a result then replaces o, and
             // the checks on out can see it.
             o = out.empty() ? o : out[0];
         }},
    };
    for (const Case& c : cases) {
        DTFilter f;
        // setup gets a negative sigma too and must accept it, as it runs outside thrownBy; the
        // refusal has to come from the filter call.
        f.setup(-5.0f, 0.5f, 3, DTFilter::METRIC(0));
        // A result for the 12 x 10 input would change this 3 x 3 size, and a write to the first
        // pixel would change the 7.
        cv::Mat out(3, 3, CV_32FC1, cv::Scalar(7));
        EXPECT_EQ(thrownBy([&] { c.call(f, out); }), c.text);
        EXPECT_EQ(out.rows, 3) << c.text;
        EXPECT_EQ(out.at<float>(0, 0), 7.0f) << c.text;
    }
}

// On a flat guide, variance and covariance are 0, so with no regularisation the slope is 0 / 0.
// The result wanted is slope 0, leaving the input's window mean as offset.
TEST(DegenerateParameters, GuidedFilterWithoutRegularisationOnAFlatGuideGivesTheInputsMean)
{
    const cv::Mat in = ramp(20, 24);
    // 0.3 and 0.77 are not exact in float, so the variance may come out as a tiny rounding residue
    // instead of 0.
    for (float level : {0.0f, 0.3f, 0.77f}) {
        const cv::Mat flat(20, 24, CV_32FC1, cv::Scalar(level));
        for (int planes : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "guide " << level << ", planes " << planes);
            const std::vector<cv::Mat> guide(planes, flat);
            TGFilter f;
            f.setup(guide, in, 2, 0.0f);
            for (const cv::Mat* m : {&f.m_meanA0, &f.m_meanB})
                ASSERT_TRUE(cv::checkRange(*m));
            if (planes == 3)
                continue;
            cv::Mat out(in.size(), CV_32FC1);
            f.proc(guide, out);
            ASSERT_TRUE(cv::checkRange(out));
            // Box means of the window means of the input.
            cv::Mat mean;
            cv::blur(in, mean, cv::Size(5, 5));
            cv::blur(mean, mean, cv::Size(5, 5));
            // Two 5 x 5 means reach 4 pixels, and this pixel is farther from each border, so
            // border handling has no effect.
            EXPECT_NEAR(out.at<float>(10, 12), mean.at<float>(10, 12), 1e-3);
        }
    }
}

TEST(DegenerateParameters, AdaptiveManifoldNamesTheWrongPlaneType)
{
    std::vector<cv::Mat> src(3, cv::Mat(16, 16, CV_16UC1, cv::Scalar(100))), guide, out;
    AFilter f;
    EXPECT_EQ(thrownBy([&] { f.build(src, 25.0f, 0.5f, 0, guide, 0, out); }),
              "ERROR - AFilter::build - source planes must be 32-bit float");
}
