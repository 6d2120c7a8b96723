/*
 * Checks how BlockProcessor cuts an image into overlapping blocks, hands them out for processing
 * and merges them into the output. After initialize, a caller alternates getBlockImage and
 * writeBackBlock until the former returns false, and the walk helper does this for most tests.
 * Expected pixels are worked out here from block starts and overlap widths, or by a second
 * write-back route that assembles whole strips. The remaining tests cover size planning, margin
 * replication, refused arguments and a write-back made out of turn.
 */
#include "pixora/smoothing/BlockProcessor.h"

#include "common/thrown.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using Rect4 = std::vector<int>;

// Walks every block, handing each to `process` with its index, and returns the rectangles.
std::vector<Rect4> walk(BlockProcessor& bp, const std::function<void(int, std::vector<cv::Mat>&)>& process)
{
    // Rectangles are stored as x, y, width and height. The count so far serves as the block index,
    // so process has to run before the push. It must also run before writeBackBlock, which merges
    // the changed pixels.
    std::vector<Rect4> rects;
    int rect[4];
    std::vector<cv::Mat> blocks;
    while (bp.getBlockImage(rect, blocks)) {
        process(static_cast<int>(rects.size()), blocks);
        rects.push_back({rect[0], rect[1], rect[2], rect[3]});
        bp.writeBackBlock();
    }
    return rects;
}

void noChange(int, std::vector<cv::Mat>&)
{
}

// Fills the image with random 16-bit values from a fixed seed, so two calls with the same
// arguments return identical pixels.
cv::Mat ramp(int rows, int cols, int type = CV_16UC1)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(11);
    rng.fill(m, cv::RNG::UNIFORM, 0, 65536);
    return m;
}

} // namespace

TEST(BlockProcessorPlan, SevenWalksOfOneDimension)
{
    // The last block is moved back to end exactly at the image edge: 3000 - 1032 gives 1968, not
    // twice the step of 985. With length 2048, three blocks of 682 cover 2046 columns, so a fourth
    // starts at 1366.
    struct Case { int length, overlap; int blockSize; std::vector<int> starts; };
    const Case cases[] = {
        {1000, 32, 1008, {0}},
        {1024, 32, 1040, {0}},
        {3000, 32, 1032, {0, 985, 1968}},
        {3000, 0, 1000, {0, 1000, 2000}},
        {1500, 32, 784, {0, 716}},
        {1500, 0, 752, {0, 748}},
        {2048, 0, 682, {0, 682, 1364, 1366}},
    };
    for (const Case& c : cases) {
        cv::Mat in(8, c.length, CV_16UC1, cv::Scalar(1)), out(8, c.length, CV_16UC1);
        BlockProcessor bp;
        // The maximum of 1024 isn't a strict limit on the block size when overlap is added, as the
        // expected 1040 and 1032 show.
        bp.initialize({in}, {out}, 1024, 1024, true, c.overlap, 0, EDGE_TAPER_LINEAR);
        EXPECT_EQ(bp.m_blockW, c.blockSize) << c.length << "/" << c.overlap;
        std::vector<int> starts;
        for (const Rect4& r : walk(bp, noChange))
            starts.push_back(r[0]);
        EXPECT_EQ(starts, c.starts) << c.length << "/" << c.overlap;
    }
    BlockProcessor bp;
    int bs = 0, step = 0;
    // Returns a block count and passes size and step back through the references. The count is 3
    // here although the walk above takes four blocks to reach the end.
    EXPECT_EQ(bp.calculateBlockSizeInOneDimension(2048, 1024, 0, bs, step, true), 3);
    EXPECT_EQ(bs, 682);
    EXPECT_EQ(step, 682);
    EXPECT_EQ(bp.calculateBlockSizeInOneDimension(3000, 1024, 32, bs, step, true), 3);
    EXPECT_EQ(step, 985);
    // With the last argument false the block keeps the full 1000. Four blocks then advance by
    // (3000 - 1000) / 3, rounded up to 667.
    EXPECT_EQ(bp.calculateBlockSizeInOneDimension(3000, 1000, 100, bs, step, false), 4);
    EXPECT_EQ(bs, 1000);
    EXPECT_EQ(step, 667);
    EXPECT_EQ(bp.estimateNumOfBlocks(3000, 1040, 0.03125f), 3);
}

TEST(BlockProcessorWalk, SingleBlockReplicatesBeyondTheImageAndCopiesBackExactly)
{
    cv::Mat in = ramp(700, 1000), out(700, 1000, CV_16UC1, cv::Scalar(0));
    BlockProcessor bp;
    bp.initialize({in}, {out}, 1024, 1024, true, 32, 0, EDGE_TAPER_LINEAR);
    // A failing ASSERT inside the lambda leaves only the lambda, and the walk goes on with the
    // next block.
    const auto rects = walk(bp, [&](int, std::vector<cv::Mat>& blocks) {
        ASSERT_EQ(blocks.size(), 1u);
        const cv::Mat& b = blocks[0];
        // The block is larger than the image by 8 columns and 4 rows, which repeat the last column
        // and row. The rectangle checked below still covers just the 1000 by 700 image pixels.
        ASSERT_EQ(b.size(), cv::Size(1008, 704));
        EXPECT_EQ(cv::norm(b(cv::Rect(0, 0, 1000, 700)), in, cv::NORM_INF), 0.0);
        EXPECT_EQ(b.at<ushort>(100, 1007), in.at<ushort>(100, 999));
        EXPECT_EQ(b.at<ushort>(703, 17), in.at<ushort>(699, 17));
        EXPECT_EQ(b.at<ushort>(703, 1007), in.at<ushort>(699, 999));
    });
    ASSERT_EQ(rects, (std::vector<Rect4>{{0, 0, 1000, 700}}));
    EXPECT_EQ(cv::norm(in, out, cv::NORM_INF), 0.0);
    // Once the walk has ended, further calls keep returning false and leave both output arguments
    // as they were.
    int rect[4] = {-1, -1, -1, -1};
    std::vector<cv::Mat> blocks;
    EXPECT_FALSE(bp.getBlockImage(rect, blocks));
    EXPECT_FALSE(bp.getBlockImage(rect, blocks));
    EXPECT_EQ(rect[0], -1);
    EXPECT_TRUE(blocks.empty());
}

TEST(BlockProcessorWalk, CrossFadesColumnsWithGrowingWeights)
{
    // Every block is painted with its own constant; the overlaps show the ramp.
    const int width = 3000;
    cv::Mat in(4, width, CV_16UC1, cv::Scalar(0)), out(4, width, CV_16UC1, cv::Scalar(0));
    BlockProcessor bp;
    bp.initialize({in}, {out}, 1024, 1024, true, 32, 0, EDGE_TAPER_LINEAR);
    const float value[] = {10000.0f, 40000.0f, 20000.0f};
    // setTo writes into the existing pixels of the block, which is how the change reaches
    // writeBackBlock.
    walk(bp, [&](int i, std::vector<cv::Mat>& blocks) { blocks[0].setTo(value[i]); });

    std::vector<float> want(width, 0.0f);
    const int starts[] = {0, 985, 1968};
    int prevEnd = 0;
    for (int b = 0; b < 3; ++b) {
        // Number of columns shared with the previous block: 0 for the first, then 1032 - 985 = 47
        // and 2017 - 1968 = 49.
        const int n = prevEnd - starts[b];
        const float inv = 1.0f / static_cast<float>(n + 1);
        for (int x = starts[b]; x < std::min(width, starts[b] + 1032); ++x) {
            const int k = x - starts[b];
            if (k < n) {
                // The weight of the new block rises from 1 / (n + 1) to n / (n + 1) and reaches
                // neither 0 nor 1. At column 985 this gives 40000 / 48 + 10000 * 47 / 48 = 10625.
                const float w = static_cast<float>(k + 1) * inv;
                // The blend is cut to an integer, not rounded, and later blends start from that
                // stored value. The float operations keep this order because the comparison below
                // is exact.
                want[x] = static_cast<float>(static_cast<int>(w * value[b] + (1.0f - w) * want[x]));
            } else {
                want[x] = value[b];
            }
        }
        prevEnd = std::min(width, starts[b] + 1032);
    }
    EXPECT_EQ(prevEnd, width);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(out.at<ushort>(y, x), want[x]) << x;
    // Overlaps of 47 and 49 columns: the first new column leans to the old block.
    EXPECT_LT(out.at<ushort>(0, 985), 11000);
    EXPECT_GT(out.at<ushort>(0, 1031), 39000);
    EXPECT_EQ(out.at<ushort>(0, 1032), 40000);
    EXPECT_EQ(out.at<ushort>(0, 2017), 20000);
}

TEST(BlockProcessorWalk, CrossFadesStripsAndKeepTaperKeepsEarlierBlocks)
{
    // Height 1500, overlap 32: block rows at 0 and 716, overlapping 68 rows.
    for (EDGE_TAPER_TYPE taper : {EDGE_TAPER_LINEAR, EDGE_TAPER_KEEP}) {
        cv::Mat in(1500, 8, CV_16UC1, cv::Scalar(0)), out(1500, 8, CV_16UC1, cv::Scalar(0));
        BlockProcessor bp;
        bp.initialize({in}, {out}, 1024, 1024, true, 32, 0, taper);
        // The image is one block wide, so index 0 is the upper block and index 1 the lower one.
        const auto rects = walk(bp, [&](int i, std::vector<cv::Mat>& b) { b[0].setTo(i == 0 ? 1000 : 9000); });
        ASSERT_EQ(rects, (std::vector<Rect4>{{0, 0, 8, 784}, {0, 716, 8, 784}}));
        const float inv = 1.0f / 69.0f;
        for (int y = 0; y < 1500; ++y) {
            int want = y < 716 ? 1000 : 9000;
            if (y >= 716 && y < 784) {
                const float w = static_cast<float>(y - 716 + 1) * inv;
                // KEEP leaves the earlier block's rows alone throughout the overlap. LINEAR starts
                // at row 716 with (9000 + 68 * 1000) / 69 = 1115.9, stored as 1115.
                want = taper == EDGE_TAPER_KEEP ? 1000 : static_cast<int>(w * 9000.0f + (1.0f - w) * 1000.0f);
            }
            ASSERT_EQ(out.at<ushort>(y, 3), want) << y;
        }
    }
}

TEST(BlockProcessorWalk, ManyPlanesAndInterleavedImagesRoundTripWithKeepTaper)
{
    // With taper 2 an unchanged block writes back exactly what it read.
    cv::Mat a = ramp(300, 600), b = ramp(300, 600) / 3;
    cv::Mat oa(a.size(), CV_16UC1), ob(a.size(), CV_16UC1);
    BlockProcessor bp;
    // KEEP matters for an exact round trip: the linear blend cuts off fractions, so even equal
    // values could come back one lower.
    bp.initialize({a, b}, {oa, ob}, 256, 256, true, 32, 0, EDGE_TAPER_KEEP);
    EXPECT_EQ(walk(bp, [](int, std::vector<cv::Mat>& blocks) { ASSERT_EQ(blocks.size(), 2u); }).size(), 6u);
    EXPECT_EQ(cv::norm(a, oa, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(b, ob, cv::NORM_INF), 0.0);

    for (int type : {CV_16UC3, CV_16UC4}) {
        cv::Mat img = ramp(200, 400, type), out(img.size(), type, cv::Scalar::all(0));
        // The same object is initialised again for another pixel layout, so nothing from the
        // previous walk may carry over.
        bp.initialize({img}, {out}, 256, 256, true, 32, 0, EDGE_TAPER_KEEP);
        EXPECT_EQ(bp.m_layout, type == CV_16UC4 ? 1 : 2);
        EXPECT_EQ(walk(bp, [&](int, std::vector<cv::Mat>& blocks) {
                      ASSERT_EQ(blocks.size(), 1u);
                      ASSERT_EQ(blocks[0].type(), type);
                  }).size(), 2u);
        EXPECT_EQ(cv::norm(img, out, cv::NORM_INF), 0.0);
    }
}

TEST(BlockProcessorWalk, ReinitialisingRestartsAtTheTopLeftAndInPlaceWorks)
{
    cv::Mat p = ramp(40, 3000);
    const cv::Mat orig = p.clone();
    BlockProcessor bp;
    // Input and output are headers over the same pixels, so a write-back changes the image that
    // later blocks are read from.
    bp.initialize({p}, {p}, 1024, 1024, true, 32, 0, EDGE_TAPER_KEEP);
    int rect[4];
    std::vector<cv::Mat> blocks;
    ASSERT_TRUE(bp.getBlockImage(rect, blocks));
    bp.writeBackBlock();
    ASSERT_TRUE(bp.getBlockImage(rect, blocks));
    EXPECT_EQ(rect[0], 985);
    // The second block is still waiting for its write-back when the walk is restarted. The new
    // walk must forget it and begin at 0, 0 with the sizes for overlap 0.
    bp.initialize({p}, {p}, 1024, 1024, true, 0, 0, EDGE_TAPER_KEEP);
    EXPECT_EQ(walk(bp, noChange).front(), (Rect4{0, 0, 1000, 40}));
    EXPECT_EQ(cv::norm(p, orig, cv::NORM_INF), 0.0);
}

TEST(BlockProcessorWalk, BorderAddsReplicatedMarginsAroundEveryBlock)
{
    cv::Mat in = ramp(50, 60), out(50, 60, CV_16UC1);
    BlockProcessor bp;
    bp.initialize({in}, {out}, 40, 40, true, 4, 3, EDGE_TAPER_KEEP);
    const auto rects = walk(bp, [&](int, std::vector<cv::Mat>& b) {
        // The border of 3 adds 6 to the width and height handed out, while m_x and m_y still give
        // the block's corner without the border.
        ASSERT_EQ(b[0].size(), cv::Size(bp.m_blockW + 6, bp.m_blockH + 6));
        const cv::Mat& blk = b[0];
        for (int y = 0; y < blk.rows; ++y)
            for (int x = 0; x < blk.cols; ++x) {
                // Clamping to the image repeats its edge pixels outside it. Where a border falls
                // inside the image, it holds the real neighbouring pixels.
                const int sy = std::min(std::max(bp.m_y - 3 + y, 0), 49);
                const int sx = std::min(std::max(bp.m_x - 3 + x, 0), 59);
                ASSERT_EQ(blk.at<ushort>(y, x), in.at<ushort>(sy, sx)) << x << "," << y;
            }
    });
    EXPECT_GT(rects.size(), 1u);
    EXPECT_EQ(cv::norm(in, out, cv::NORM_INF), 0.0);
}

namespace {

// Write-back the plain way, through whole strips and the public steps.
void stripWriteBack(BlockProcessor& bp)
{
    const int n = bp.m_prevEndX - bp.m_x;
    const int bw = std::min(bp.m_blockW, bp.m_width - bp.m_x);
    const int bh = std::min(bp.m_blockH, bp.m_height - bp.m_y);
    // Fills k rising weights and a closing 1. For k = 3 they are 0.25, 0.5, 0.75 and 1, and for k
    // = 0 just the 1.
    auto weights = [&](int k) {
        for (int i = 0; i < k; ++i)
            bp.m_weights_p[i] = static_cast<float>(i + 1) * (1.0f / static_cast<float>(k + 1));
        bp.m_weights_p[k] = 1.0f;
    };
    // Blending in x has to be finished before the strip step, because both directions use the same
    // weight buffer and it is refilled for the rows.
    if (n > 0) {
        weights(n);
        bp.doEdgeTaperInX(n, bh);
    }
    bp.writeBlockToStrip(bw, bh);
    if (bp.m_x + bp.m_blockW >= bp.m_width) {
        const int r = bp.m_prevEndY - bp.m_y;
        weights(r);
        bp.writeStripToOutput(r, bh);
    }
    // The next block's overlap is counted from this end, so it must be updated last, after n has
    // been used.
    bp.m_prevEndX = std::min(bp.m_width, bp.m_x + bw);
}

// A neighbourhood operation, so a block's interior depends on its border.
void alter(int index, std::vector<cv::Mat>& blocks)
{
    for (cv::Mat& b : blocks) {
        cv::Mat blurred;
        cv::blur(b, blurred, cv::Size(7, 7));
        // The offset differs between successive blocks, so overlaps hold different values and a
        // wrong blend shows. At most 32768 + 12000 is reached, so nothing saturates. The size and
        // type stay the same, so convertTo writes into the block's own buffer.
        blurred.convertTo(b, -1, 0.5, 2000.0 * (index % 7));
    }
}

} // namespace

TEST(BlockProcessorWalk, WritingThroughEqualsAssemblingWholeStrips)
{
    struct Case { int type, planes, maxBlock, overlap, border; bool inPlace; EDGE_TAPER_TYPE taper; };
    const Case cases[] = {
        {CV_16UC1, 2, 32, 8, 0, false, EDGE_TAPER_LINEAR},
        {CV_16UC1, 2, 32, 8, 0, true, EDGE_TAPER_LINEAR},
        {CV_16UC1, 1, 40, 6, 3, true, EDGE_TAPER_LINEAR},
        {CV_16UC1, 1, 60, 20, 12, true, EDGE_TAPER_LINEAR},  // border wider than a step
        {CV_16UC1, 1, 48, 0, 0, true, EDGE_TAPER_KEEP},
        {CV_16UC4, 1, 32, 10, 2, true, EDGE_TAPER_LINEAR},
        {CV_16UC3, 1, 36, 12, 0, false, EDGE_TAPER_KEEP},
    };
    for (const Case& c : cases) {
        std::vector<cv::Mat> inA, outA, inB, outB;
        for (int p = 0; p < c.planes; ++p) {
            // Both processors get their own clone, since an in-place run would otherwise change
            // the other's input.
            const cv::Mat src = ramp(70, 95, c.type);
            inA.push_back(src.clone());
            inB.push_back(src.clone());
            // In place, the output is a second header over the input's pixels; otherwise it is a
            // separate zeroed image.
            outA.push_back(c.inPlace ? inA.back() : cv::Mat(src.size(), c.type, cv::Scalar::all(0)));
            outB.push_back(c.inPlace ? inB.back() : cv::Mat(src.size(), c.type, cv::Scalar::all(0)));
        }
        BlockProcessor a, b;
        a.initialize(inA, outA, c.maxBlock, c.maxBlock, true, c.overlap, c.border, c.taper);
        b.initialize(inB, outB, c.maxBlock, c.maxBlock, true, c.overlap, c.border, c.taper);
        const size_t blocks = walk(a, alter).size();
        int rect[4];
        std::vector<cv::Mat> bl;
        size_t count = 0;
        while (b.getBlockImage(rect, bl)) {
            alter(static_cast<int>(count++), bl);
            stripWriteBack(b);
        }
        // Makes sure a case really splits the image, as a single block would have no overlap to
        // compare.
        EXPECT_GT(blocks, 3u);
        EXPECT_EQ(blocks, count);
        for (int p = 0; p < c.planes; ++p)
            EXPECT_EQ(cv::norm(outA[static_cast<size_t>(p)], outB[static_cast<size_t>(p)], cv::NORM_INF), 0.0)
                << "block " << c.maxBlock << " overlap " << c.overlap << " border " << c.border;
    }
}

TEST(BlockProcessorExtend, RepeatsEdgePixelsIntoTheFourMargins)
{
    cv::Mat m(5, 6, CV_16UC3, cv::Scalar::all(0));
    // Only rows 1 to 2 and columns 2 to 3 hold data. The margins passed below are 2 on the left
    // and 1 at the top, with 2 on each of the other sides.
    m.at<cv::Vec3w>(1, 2) = {1, 2, 3};
    m.at<cv::Vec3w>(1, 3) = {4, 5, 6};
    m.at<cv::Vec3w>(2, 2) = {7, 8, 9};
    m.at<cv::Vec3w>(2, 3) = {10, 11, 12};
    BlockProcessor bp;
    bp.imageExtendBorder(m, 2, 1, 2, 2);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const int sy = std::min(std::max(y, 1), 2), sx = std::min(std::max(x, 2), 3);
            ASSERT_EQ(m.at<cv::Vec3w>(y, x), m.at<cv::Vec3w>(sy, sx)) << x << "," << y;
        }
    EXPECT_EQ(m.at<cv::Vec3w>(4, 5), cv::Vec3w(10, 11, 12));
    cv::Mat bytes(3, 3, CV_8UC1, cv::Scalar(5));
    bp.imageExtendBorder(bytes, 1, 1, 1, 1);
    // A left margin of 6 covers the whole width and leaves no column to copy from, so the image
    // must stay as it is.
    bp.imageExtendBorder(m, 6, 0, 0, 0);
    EXPECT_EQ(m.at<cv::Vec3w>(0, 0), cv::Vec3w(1, 2, 3));
}

TEST(BlockProcessorInit, RejectsInvalidPlanesAndOverlaps)
{
    const cv::Mat p16(30, 40, CV_16UC1, cv::Scalar(0)), q16(30, 40, CV_16UC1);
    const cv::Mat c3(30, 40, CV_16UC3), c3out(30, 40, CV_16UC3);
    struct Case { std::vector<cv::Mat> in, out; int overlap, border; std::string text; };
    // The block size is 16 for all of these. An overlap of 16 is already refused, not just 20,
    // because a block must advance by at least one pixel. A border of 8 takes 8 + 8 and leaves
    // nothing of the 16.
    const Case cases[] = {
        {{}, {q16}, 0, 0, "BlockProcessor::initialize - input or output is empty."},
        {{p16}, {}, 0, 0, "BlockProcessor::initialize - input or output is empty."},
        {{cv::Mat(30, 40, CV_8UC1)}, {q16}, 0, 0, "BlockProcessor::initialize - input type is not correct."},
        {{cv::Mat(30, 40, CV_32FC1)}, {q16}, 0, 0, "BlockProcessor::initialize - input type is not correct."},
        {{p16}, {cv::Mat(30, 41, CV_16UC1)}, 0, 0, "input size doesn't match with output size!"},
        {{c3}, {cv::Mat(31, 40, CV_16UC3)}, 0, 0, "input size doesn't match with output size!"},
        {{c3, c3}, {c3out, c3out}, 0, 0, "not supported input is given in BlockProcessor::init"},
        {{p16, p16}, {q16}, 0, 0, "BlockProcessor::initialize - fewer output planes than input planes."},
        {{p16}, {cv::Mat()}, 0, 0, "BlockProcessor::initialize - output plane is not allocated."},
        {{p16, p16}, {q16, cv::Mat()}, 0, 0, "BlockProcessor::initialize - output plane is not allocated."},
        {{p16}, {cv::Mat(30, 40, CV_8UC1)}, 0, 0, "BlockProcessor::initialize - output type doesn't match input type."},
        {{p16, cv::Mat(30, 39, CV_16UC1)}, {q16, q16}, 0, 0,
         "BlockProcessor::initialize - input planes differ in type or size."},
        {{cv::Mat(0, 40, CV_16UC1)}, {q16}, 0, 0, "BlockProcessor::initialize - input plane is empty."},
        {{p16}, {q16}, -1, 0, "BlockProcessor::initialize - overlap or border < 0."},
        {{p16}, {q16}, 0, -2, "BlockProcessor::initialize - overlap or border < 0."},
        {{p16}, {q16}, 16, 0, "BlockProcessor::initialize - overlap too large for the block size."},
        {{p16}, {q16}, 20, 0, "BlockProcessor::initialize - overlap too large for the block size."},
        {{p16}, {q16}, 0, 8, "BlockProcessor::initialize - block size too small."},
    };
    for (const Case& c : cases) {
        BlockProcessor bp;
        EXPECT_EQ(thrownBy([&] { bp.initialize(c.in, c.out, 16, 16, true, c.overlap, c.border, EDGE_TAPER_LINEAR); }),
                  c.text);
    }
    // Outputs beyond the inputs' count are ignored.
    BlockProcessor bp;
    // thrownBy yields an empty text when nothing is thrown. The second output is unallocated, but
    // with one input it is never needed.
    EXPECT_EQ(thrownBy([&] { bp.initialize({p16}, {q16, cv::Mat()}, 16, 16, true, 4, 0, EDGE_TAPER_LINEAR); }), "");
}

TEST(BlockProcessorInit, WriteBackOutOfOrderThrows)
{
    cv::Mat in(8, 3000, CV_16UC1, cv::Scalar(0)), out = in.clone();
    BlockProcessor bp;
    bp.initialize({in}, {out}, 1024, 1024, true, 32, 0, EDGE_TAPER_LINEAR);
    int rect[4];
    std::vector<cv::Mat> blocks;
    ASSERT_TRUE(bp.getBlockImage(rect, blocks));
    bp.writeBackBlock();
    // The two calls move the position from 0 past 985 to 1968 with no write-back between them. The
    // last written block ended at column 1032, so the overlap would be 1032 - 1968 = -936, and the
    // blocks no longer join.
    ASSERT_TRUE(bp.hasNextBlock());
    ASSERT_TRUE(bp.hasNextBlock());
    EXPECT_EQ(thrownBy([&] { bp.writeBackBlock(); }), "in BlockProcessor::copyOneBlock, overlapX<0");
}
