/*
 * Saves a histogram object as XML text and loads it back, then feeds load documents that are cut
 * short, mistyped or hold impossible counts. A good document returns 1 and clears m_bEmpty; a bad
 * one returns 0 and must leave the object as it was, so load has to check the content before it
 * assigns any of it. The odd documents are written with cv::FileStorage under the same node names.
 */
#include "pixora/masks/MHist.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <limits>
#include <string>

namespace {

// 9 x 13 gives 117 pixels, the total that the crafted documents below use as the true count.
MHist filledHist()
{
    std::vector<cv::Mat> planes(3);
    cv::RNG rng(11);
    for (cv::Mat& p : planes) {
        p.create(9, 13, CV_16UC1);
        rng.fill(p, cv::RNG::UNIFORM, 0, 65536);
    }
    MHist h;
    h.compute(planes);
    return h;
}

// A document in save's format with whatever nodes write puts in.
std::string document(const std::function<void(cv::FileStorage&)>& write)
{
    // MEMORY keeps the output in a string, and the file name merely selects the XML format;
    // releaseAndGetString closes the document, so its end is written too.
    cv::FileStorage fs(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    write(fs);
    return fs.releaseAndGetString();
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type come first because cv::norm throws on matrices that differ in either.
    return a.size == b.size && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

} // namespace

TEST(MHistText, WritesTheSixNodesInOrder)
{
    MHist h = filledHist();
    std::string text = "old text that must go";
    EXPECT_EQ(h.save(text), 1);
    EXPECT_EQ(text.find("old text"), std::string::npos);
    size_t at = 0;
    for (const char* key : {"<Hist", "<MaxVal", "<MinVal", "<Step", "<TotalPixels", "<HistMax"}) {
        // Each search starts past the previous hit, which enforces the order. Hist is also a
        // prefix of HistMax, but a first hit on that last node would leave no MaxVal to find after
        // it.
        const size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found + 1;
    }
}

TEST(MHistText, SaveThenLoadRoundTrips)
{
    MHist h = filledHist();
    std::string text;
    h.save(text);
    MHist back;
    // The clip level is not part of the text, so load must leave the 7 alone.
    back.m_clipLevel = 7.0f;
    EXPECT_EQ(back.load(text), 1);
    EXPECT_FALSE(back.m_bEmpty);
    EXPECT_EQ(back.m_clipLevel, 7.0f);
    EXPECT_TRUE(same(back.m_hist, h.m_hist));
    EXPECT_TRUE(same(back.m_maxVal, h.m_maxVal));
    EXPECT_TRUE(same(back.m_minVal, h.m_minVal));
    EXPECT_TRUE(same(back.m_step, h.m_step));
    EXPECT_EQ(back.m_totalPixels, h.m_totalPixels);
    EXPECT_EQ(back.m_histMax, h.m_histMax);
}

TEST(MHistText, FloatNodesFollowTheNumberRule)
{
    const MHist h = filledHist();
    auto matrices = [&](cv::FileStorage& fs) {
        fs << "Hist" << h.m_hist << "MaxVal" << h.m_maxVal << "MinVal" << h.m_minVal << "Step" << h.m_step;
    };
    struct Case {
        const char* name;
        std::function<void(cv::FileStorage&)> floats;
        float total, max;
    } cases[] = {
        {"missing HistMax", [](cv::FileStorage& fs) { fs << "TotalPixels" << 117.0f; }, 117.0f, 0.0f},
        {"integers", [](cv::FileStorage& fs) { fs << "TotalPixels" << 5 << "HistMax" << 3; }, 5.0f, 3.0f},
    };
    for (const Case& c : cases) {
        MHist back;
        // A missing HistMax has to load as 0 and not keep this 99.
        back.m_histMax = 99.0f;
        ASSERT_EQ(back.load(document([&](cv::FileStorage& fs) {
                      matrices(fs);
                      c.floats(fs);
                  })),
                  1)
            << c.name;
        EXPECT_EQ(back.m_totalPixels, c.total) << c.name;
        EXPECT_EQ(back.m_histMax, c.max) << c.name;
    }
}

TEST(MHistText, CountsNoPictureCanProduceAreRefused)
{
    const MHist source = filledHist();
    // total is generic so that a case can write text where a number belongs.
    auto crafted = [&](const cv::Mat& hist, const cv::FileNode*, auto total) {
        return document([&](cv::FileStorage& fs) {
            fs << "Hist" << hist << "MaxVal" << source.m_maxVal << "MinVal" << source.m_minVal << "Step"
               << source.m_step << "TotalPixels" << total << "HistMax" << 1.0f;
        });
    };
    // 1.1e9 fits an int, but the sum of two such bins, 2.2e9, does not.
    const cv::Mat huge(12, 3072, CV_32SC1, cv::Scalar(1100000000));
    // The clone keeps the -1 out of source, whose pixels a plain cv::Mat copy would share.
    cv::Mat negative = source.m_hist.clone();
    negative.at<int>(3, 7) = -1;
    struct Case {
        const char* name;
        std::string text;
        int loaded;
    } cases[] = {
        {"bins of 1.1e9, 1e30 pixels", crafted(huge, nullptr, 1.0e30f), 0},
        {"bins above the pixel count", crafted(huge, nullptr, 1.0e9f), 0},
        {"a negative bin", crafted(negative, nullptr, 117.0f), 0},
        {"pixel count as text (1e30)", crafted(source.m_hist, nullptr, std::string("many")), 0},
        {"pixel count not finite", crafted(source.m_hist, nullptr, std::numeric_limits<float>::infinity()), 0},
        {"negative pixel count", crafted(source.m_hist, nullptr, -117.0f), 0},
        {"2^40 pixels", crafted(source.m_hist, nullptr, 1099511627776.0f), 1},
        {"the picture's own counts", crafted(source.m_hist, nullptr, 117.0f), 1},
    };
    // A bin may neither be negative nor exceed the pixel count, and the count must be a finite,
    // non-negative number; 2^40 pixels still pass.
    for (const Case& c : cases) {
        MHist h;
        h.m_totalPixels = 43.0f;
        EXPECT_EQ(h.load(c.text), c.loaded) << c.name;
        EXPECT_EQ(h.m_bEmpty, c.loaded == 0) << c.name;
        if (!c.loaded) {
            EXPECT_EQ(h.m_totalPixels, 43.0f) << c.name;
        }
    }
}

TEST(MHistText, HugeButPlausibleCountsSmoothWithoutWrapping)
{
    // Bins near the int limit, as a picture of two billion pixels gives: the
    // pair sums of the smoothing must not wrap.
    std::vector<int> bins(MHist::kBins, 2000000000);
    // Two such bins add up to 4e9, past the int limit of 2147483647. A flat histogram should stay
    // almost flat, with a small loss allowed and no gain.
    MHist().filterHist(bins.data(), 0.5f);
    for (int v : bins) {
        EXPECT_GT(v, 1900000000);
        EXPECT_LE(v, 2000000000);
    }
}

TEST(MHistText, ABrokenOrIncompleteDocumentLeavesTheObjectUnchanged)
{
    const MHist source = filledHist();
    std::string good;
    MHist(source).save(good);
    // Each matrix breaks one property: a column short, float instead of int, one channel instead
    // of three.
    const cv::Mat hist31(12, 3071, CV_32SC1, cv::Scalar(1));
    const cv::Mat histF(12, 3072, CV_32FC1, cv::Scalar(1));
    const cv::Mat range1(12, 1, CV_32SC1, cv::Scalar(1));
    // The number nodes are still written, so the missing matrix is the sole reason for refusal.
    auto without = [&](const char* skip) {
        return document([&](cv::FileStorage& fs) {
            const std::pair<const char*, cv::Mat> nodes[] = {
                {"Hist", source.m_hist}, {"MaxVal", source.m_maxVal}, {"MinVal", source.m_minVal}, {"Step", source.m_step}};
            for (const auto& n : nodes)
                if (std::string(n.first) != skip)
                    fs << n.first << n.second;
            fs << "TotalPixels" << 1.0f << "HistMax" << 1.0f;
        });
    };
    // Only Hist and MaxVal can be swapped; another key would leave the source's matrices in place.
    auto replaced = [&](const char* key, const cv::Mat& m) {
        return document([&](cv::FileStorage& fs) {
            fs << "Hist" << (std::string(key) == "Hist" ? m : source.m_hist);
            fs << "MaxVal" << (std::string(key) == "MaxVal" ? m : source.m_maxVal);
            fs << "MinVal" << source.m_minVal << "Step" << source.m_step;
        });
    };
    const std::pair<const char*, std::string> texts[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"malformed", "<?xml version=\"1.0\"?>\n<opencv_storage>\n<Hist type_id=\"opencv-matrix\"><rows>12</rows"},
        {"not a document", "just words"},
        {"no keys", document([](cv::FileStorage& fs) { fs << "Other" << 1; })},
        {"no Step", without("Step")},
        {"no Hist", without("Hist")},
        {"narrow Hist", replaced("Hist", hist31)},
        {"float Hist", replaced("Hist", histF)},
        {"one-channel MaxVal", replaced("MaxVal", range1)},
        {"Hist as text", document([&](cv::FileStorage& fs) {
             fs << "Hist" << "none" << "MaxVal" << source.m_maxVal << "MinVal" << source.m_minVal << "Step" << source.m_step;
         })},
    };
    for (const auto& t : texts) {
        MHist h;
        h.m_histMax = 42.0f;
        h.m_totalPixels = 43.0f;
        // The same pointer after load shows that the buffer was not replaced, even by one with
        // equal contents.
        const uchar* data = h.m_hist.data;
        EXPECT_EQ(h.load(t.second), 0) << t.first;
        EXPECT_TRUE(h.m_bEmpty) << t.first;
        EXPECT_EQ(h.m_hist.data, data) << t.first;
        EXPECT_EQ(h.m_hist.cols, 3072) << t.first;
        EXPECT_EQ(h.m_maxVal.type(), CV_32SC3) << t.first;
        EXPECT_EQ(h.m_histMax, 42.0f) << t.first;
        EXPECT_EQ(h.m_totalPixels, 43.0f) << t.first;
    }
}

TEST(MHistText, ShowDoesNothing)
{
    MHist h;
    // show reports 1 even with no data loaded, and the object stays empty.
    EXPECT_EQ(h.show("name", 3), 1);
    EXPECT_TRUE(h.m_bEmpty);
}
