/*
 * Checks how TImage owns, wraps, resizes and copies its planes, and how it converts between RGBA
 * pixels and the Y, C and M images. The conversion tests either pin hand-worked numbers or
 * recompute the expected block with referenceBlock, which works from the pixels without calling
 * the code under test. Y is kept at full size, while C and M hold one sample for a block of 2 x 2
 * pixels, so odd sizes come up repeatedly. Errors reach the tests in two forms: a thrown text,
 * read with thrownBy, and a thrown int, read with thrownInt.
 */
#include "pixora/image/TImage.h"

#include "common/thrown.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

// Fills an owning RGBA16U image with one colour.
TImage solid16(TSize size, uint16_t r, uint16_t g, uint16_t b, uint16_t a)
{
    // The Mat from toMat is a header over the image's own plane, so setTo fills the image itself
    // and nothing has to be copied back.
    TImage im(TImage::RGBA16U, size);
    im.toMat(0).setTo(cv::Scalar(r, g, b, a));
    return im;
}

// Runs f and returns the int it throws, or -1 when it returns normally. The tests expect a thrown
// 0, so -1 keeps "nothing thrown" distinct from it. An exception of another type passes through
// and fails the test.
int thrownInt(const std::function<void()>& f)
{
    try {
        f();
    } catch (int v) {
        return v;
    }
    return -1;
}

// One block's chroma and mask from the definition, with edge pixels repeated.
struct Block {
    int c0, c1, m;
};

// Sums the block's four pixels and scales the sums down to 8 bits. In the last column or row of an
// odd size, std::min makes the second index equal the first, so that pixel counts twice, or four
// times in the corner. With 5 columns and i = 2, both column indices are 4.
Block referenceBlock(const cv::Mat& rgba, int i, int j)
{
    int sY = 0, sR = 0, sB = 0, sA = 0;
    for (int r : {2 * j, std::min(2 * j + 1, rgba.rows - 1)})
        for (int c : {2 * i, std::min(2 * i + 1, rgba.cols - 1)}) {
            const cv::Vec4w p = rgba.at<cv::Vec4w>(r, c);
            const long l = std::lrint(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
            // Luminance is rounded per pixel before summing, as in the Y plane; rounding the sum
            // instead could shift a chroma value. The cap keeps a rounded result inside 16 bits.
            sY += static_cast<int>(std::min(l, 65535L));
            sR += p[0];
            sB += p[2];
            sA += p[3];
        }
    // For four pure red pixels sR is 262140 and sY is 4 * 19595 = 78380, so c0 = 183760 / 2048 +
    // 128 = 89 + 128 = 217. For c1, -78380 / 2048 truncates towards zero to -38, giving 90; a
    // right shift would round down and give 89. Full alpha gives 262140 >> 10 = 255.
    return {cv::saturate_cast<uchar>((sR - sY) / 2048 + 128), cv::saturate_cast<uchar>((sB - sY) / 2048 + 128),
            sA >> 10};
}

} // namespace

TEST(TImage, HalfSizesRoundUp)
{
    struct Case { TSize in, out; };
    // Halving rounds up, so 5 x 3 becomes 3 x 2 and a single pixel still gets a sample. An empty
    // size stays empty.
    const Case cases[] = {{{5, 3}, {3, 2}}, {{4, 4}, {2, 2}}, {{1, 1}, {1, 1}}, {{0, 0}, {0, 0}}, {{7, 2}, {4, 1}}};
    for (const Case& c : cases)
        EXPECT_EQ(TImage::dec2Size(c.in), c.out) << c.in.width << "x" << c.in.height;
}

TEST(TImage, OwningImagesAllocateResizeAndCopy)
{
    static_assert(!std::is_copy_assignable<TImage>::value, "a copy assignment would share planes");
    struct Case { TImage::IMTYPE type; int bpp, planes; };
    // Bytes per pixel count one plane: C has two planes of one byte each, while RGBA16U packs four
    // 16-bit channels into a single plane.
    const Case cases[] = {{TImage::Y, 2, 1}, {TImage::C, 1, 2}, {TImage::M, 1, 1}, {TImage::RGBA8U, 4, 1},
                          {TImage::RGBA16U, 8, 1}};
    for (const Case& c : cases) {
        TImage im(c.type, {13, 5});
        EXPECT_TRUE(im.m_ownsData);
        EXPECT_EQ(im.m_bytesPerPixel, c.bpp);
        // The step may exceed width times pixel size because rows can be padded, so code that
        // walks rows must use m_step and not the width.
        EXPECT_GE(im.m_step, 13 * c.bpp);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(im.m_planes_p[0]) % 32, 0u);
        EXPECT_EQ(im.m_planes_p[1] != nullptr, c.planes == 2);
        EXPECT_EQ(im.m_planes_p[2], nullptr);
        EXPECT_EQ(im.m_reserved[2], 1);
        EXPECT_EQ(im.m_versionExtra[0], 0);
        // The planes get different values, 3 and 4, so a copy that mixed up the two C planes would
        // be noticed.
        for (int p = 0; p < c.planes; ++p)
            im.toMat(p).setTo(cv::Scalar::all(p + 3));

        const TImage copy(im);
        EXPECT_NE(copy.m_planes_p[0], im.m_planes_p[0]);
        for (int p = 0; p < c.planes; ++p)
            EXPECT_EQ(cv::norm(copy.toMat(p), im.toMat(p), cv::NORM_INF), 0.0);

        // Resizing to the present size has to leave the stamp alone, so that unchanged storage
        // does not look new to whoever compares stamps.
        const int stamp = im.m_stamp;
        im.resize({13, 5});
        EXPECT_EQ(im.m_stamp, stamp);
        // Resizing to nothing drops the planes and zeroes m_bytesPerPixel but keeps the type. The
        // later resize to 2 x 2 depends on that, since it passes a size and no type.
        im.resize({0, 0});
        EXPECT_EQ(im.type(), c.type);
        EXPECT_EQ(im.size(), (TSize{0, 0}));
        EXPECT_EQ(im.m_planes_p[0], nullptr);
        EXPECT_EQ(im.m_bytesPerPixel, 0);
        im.resize({2, 2});
        EXPECT_EQ(im.size(), (TSize{2, 2}));
        im.free();
        EXPECT_EQ(im.size(), (TSize{0, 0}));
    }
}

TEST(TImage, CopyFromReplacesTypeAndSizeAndIgnoresItself)
{
    TImage src(TImage::C, {6, 4});
    src.toMat(0).setTo(7);
    src.toMat(1).setTo(9);
    TImage dst(TImage::Y, {100, 100});
    // Taken before the copy, because copyFrom replaces the planes and must leave a different stamp
    // behind.
    const int stamp = dst.m_stamp;
    dst.copyFrom(src);
    EXPECT_EQ(dst.type(), TImage::C);
    EXPECT_EQ(dst.size(), (TSize{6, 4}));
    EXPECT_NE(dst.m_stamp, stamp);
    EXPECT_EQ(dst.toMat(1).at<uchar>(3, 5), 9);
    // Copying an image onto itself must not release the planes before reading them; the 7 checked
    // next would be lost if it did.
    dst.copyFrom(dst);
    EXPECT_EQ(dst.toMat(0).at<uchar>(0, 0), 7);
}

TEST(TImage, WrappedBuffersAreNeverResizedOrCopiedInto)
{
    std::vector<unsigned char> buf = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        // The final true asks for red and blue to be exchanged, and that happens in the caller's
        // buffer: 1, 2, 3, 4 becomes 3, 2, 1, 4. The step of 8 is two pixels of four bytes.
        TImage w({2, 1}, buf.data(), 8, true);
        EXPECT_FALSE(w.m_ownsData);
        EXPECT_EQ(w.type(), TImage::RGBA8U);
        EXPECT_EQ(buf, (std::vector<unsigned char>{3, 2, 1, 4, 7, 6, 5, 8}));
        // For a wrapped buffer resize, copyFrom and free leave size, type and pointer as they
        // were. The image does not own the memory and cannot replace it.
        w.resize({5, 5});
        EXPECT_EQ(w.size(), (TSize{2, 1}));
        w.copyFrom(TImage(TImage::Y, {3, 3}));
        EXPECT_EQ(w.type(), TImage::RGBA8U);
        w.free();
        EXPECT_EQ(w.m_planes_p[0], buf.data());
        // Copy construction is the way to get independent pixels from a wrapped buffer: the new
        // image owns its planes.
        const TImage deep(w);
        EXPECT_TRUE(deep.m_ownsData);
        EXPECT_EQ(deep.toMat(0).at<cv::Vec4b>(0, 1), cv::Vec4b(7, 6, 5, 8));
    }
    // The wrapper is gone here, and the buffer is still readable and still swapped: destruction
    // neither releases it nor undoes the exchange.
    EXPECT_EQ(buf[0], 3);
    std::vector<unsigned short> wide = {1, 2, 3, 4};
    // The pointer's element type selects the pixel type, so unsigned short data gives RGBA16U. The
    // step stays in bytes, 8 for one pixel.
    TImage w16({1, 1}, wide.data(), 8, true);
    EXPECT_EQ(w16.type(), TImage::RGBA16U);
    EXPECT_EQ(wide, (std::vector<unsigned short>{3, 2, 1, 4}));
}

TEST(TImage, AllocationFailureThrows)
{
    // INT_MAX / 4 + 1 is 536870912 pixels, and at 4 bytes each a row takes 2147483648 bytes, one
    // more than an int can hold.
    EXPECT_EQ(thrownBy([] { TImage im(TImage::RGBA8U, {INT_MAX / 4 + 1, 1}); }),
              "ERROR - TImage::resize - cannot allocate the planes");
    TImage im(TImage::RGBA16U, {4, 4});
    // Again one byte past INT_MAX per row, now at 8 bytes per pixel and on an image that already
    // has planes. After the failure the image is empty, not still 4 x 4, but its type survives for
    // a later resize.
    EXPECT_FALSE(thrownBy([&] { im.resize({INT_MAX / 8 + 1, 2}); }).empty());
    EXPECT_EQ(im.size(), (TSize{0, 0}));
    EXPECT_EQ(im.type(), TImage::RGBA16U);
}

TEST(TImage, RedBlockGivesThePinnedTriple)
{
    struct Case { cv::Vec4w px; int y, c0, c1, m; };
    // Red alone gives 0.299 * 65535, rounded to 19595. In a grey pixel red and blue equal the
    // luminance, so both chroma values rest at the neutral 128. Zero alpha gives a zero mask
    // without affecting Y or C.
    const Case cases[] = {
        {{65535, 0, 0, 65535}, 19595, 217, 90, 255},
        {{32896, 32896, 32896, 65535}, 32896, 128, 128, 255},
        {{1000, 1000, 1000, 0}, 1000, 128, 128, 0},
    };
    for (const Case& c : cases) {
        const TImage rgba = solid16({2, 2}, c.px[0], c.px[1], c.px[2], c.px[3]);
        // The outputs start empty, so the conversion has to give them their sizes: Y that of the
        // picture, C and M the half size.
        TImage Y(TImage::Y, {0, 0}), C(TImage::C, {0, 0}), M(TImage::M, {0, 0});
        TImage::rgba16uToYCM(rgba, Y, C, M);
        ASSERT_EQ(C.size(), (TSize{1, 1}));
        EXPECT_EQ(cv::countNonZero(Y.toMat(0) != c.y), 0);
        EXPECT_EQ(C.toMat(0).at<uchar>(0, 0), c.c0);
        EXPECT_EQ(C.toMat(1).at<uchar>(0, 0), c.c1);
        EXPECT_EQ(M.toMat(0).at<uchar>(0, 0), c.m);
    }
}

TEST(TImage, TripleGoesBackToThePinnedPixels)
{
    struct Case { int y, cr, cb, m; cv::Vec4w want; };
    // First case: red is 19595 + (217 - 128) * 512 = 65163 and blue is 19595 + (90 - 128) * 512 =
    // 139. Green is what remains of the luminance, (19595 - 0.299 * 65163 - 0.114 * 139) / 0.587,
    // about 163. A full mask of 255 returns as 65279, not 65535.
    const Case cases[] = {
        {19595, 217, 90, 255, {65163, 163, 139, 65279}},
        {32896, 128, 128, 255, {32896, 32896, 32896, 65279}},
        {500, 128, 128, 0, {500, 500, 500, 0}},
        // Green comes from the unclamped red and blue.
        {65535, 255, 255, 128, {65535, 19786, 65535, 32768}},
    };
    for (const Case& c : cases) {
        // A 3 x 3 picture needs 2 x 2 half samples, so the last row and column check that a sample
        // at an odd edge serves the one pixel left there.
        TImage Y(TImage::Y, {3, 3}), C(TImage::C, {2, 2}), M(TImage::M, {2, 2}), out(TImage::RGBA16U, {0, 0});
        Y.toMat(0).setTo(c.y);
        C.toMat(0).setTo(c.cr);
        C.toMat(1).setTo(c.cb);
        M.toMat(0).setTo(c.m);
        TImage::YCMToRgba16u(Y, C, M, out);
        ASSERT_EQ(out.size(), (TSize{3, 3}));
        for (int r = 0; r < 3; ++r)
            for (int x = 0; x < 3; ++x)
                ASSERT_EQ(out.toMat(0).at<cv::Vec4w>(r, x), c.want) << c.y;
    }
}

TEST(TImage, OddSizesFillEveryHalfSampleFromRepeatedEdgePixels)
{
    const TSize size{5, 3};
    TImage rgba(TImage::RGBA16U, size);
    cv::RNG rng(4);
    rng.fill(rgba.toMat(0), cv::RNG::UNIFORM, 0, 65536);
    TImage Y(TImage::Y, size), C(TImage::C, {3, 2}), M(TImage::M, {3, 2});
    // The outputs already have the right sizes and a known filling, so a half sample skipped at
    // the odd edge would keep 0xAB and stand out against the reference.
    Y.toMat(0).setTo(0xABAB);
    C.toMat(0).setTo(0xAB);
    C.toMat(1).setTo(0xAB);
    M.toMat(0).setTo(0xAB);
    TImage::rgba16uToYCM(rgba, Y, C, M);
    const cv::Mat px = rgba.toMat(0);
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 5; ++x) {
            const cv::Vec4w p = px.at<cv::Vec4w>(r, x);
            EXPECT_EQ(Y.toMat(0).at<ushort>(r, x), std::lrint(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]));
        }
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            const Block b = referenceBlock(px, i, j);
            EXPECT_EQ(C.toMat(0).at<uchar>(j, i), b.c0) << i << "," << j;
            EXPECT_EQ(C.toMat(1).at<uchar>(j, i), b.c1) << i << "," << j;
            EXPECT_EQ(M.toMat(0).at<uchar>(j, i), b.m) << i << "," << j;
        }

    // halfY8U repeats the edge likewise.
    TImage y(TImage::Y, {3, 3});
    cv::Mat yPlane = y.toMat(0);
    // Column 2 and row 2 have no partner in a 3 x 3 plane, so they count twice. The expected
    // values are 12288 >> 10 = 12, 8192 >> 10 = 8, 133118 >> 10 = 129 and 12000 >> 10 = 11; the
    // shift truncates, since 133118 is just below 130 * 1024.
    cv::Mat_<ushort>({3, 3}, {1024, 2048, 4096, 8192, 1024, 0, 65535, 1024, 3000}).copyTo(yPlane);
    const cv::Mat h = y.halfY8U();
    ASSERT_EQ(h.size(), cv::Size(2, 2));
    EXPECT_EQ(h.at<uchar>(0, 0), (1024 + 2048 + 8192 + 1024) >> 10);
    EXPECT_EQ(h.at<uchar>(0, 1), (4096 * 2 + 0 * 2) >> 10);
    EXPECT_EQ(h.at<uchar>(1, 0), (65535 * 2 + 1024 * 2) >> 10);
    EXPECT_EQ(h.at<uchar>(1, 1), (3000 * 4) >> 10);
    // halfY8U needs a Y image and reports another type by throwing the int 0, not a text.
    EXPECT_EQ(thrownInt([] { TImage(TImage::C, {2, 2}).halfY8U(); }), 0);
}

TEST(TImage, EightBitScalingAndRoundTrip)
{
    TImage in8(TImage::RGBA8U, {7, 3}), wide(TImage::RGBA16U, {0, 0}), back(TImage::RGBA8U, {1, 1});
    cv::RNG rng(2);
    rng.fill(in8.toMat(0), cv::RNG::UNIFORM, 0, 256);
    TImage::rgba8uTo16u(in8, wide);
    cv::Mat expect;
    // 257 is 65535 / 255, so 255 widens to exactly 65535 and the way back loses nothing.
    in8.toMat(0).convertTo(expect, CV_16UC4, 257.0);
    EXPECT_EQ(cv::norm(wide.toMat(0), expect, cv::NORM_INF), 0.0);
    TImage::rgba16uTo8u(wide, back);
    EXPECT_EQ(cv::norm(back.toMat(0), in8.toMat(0), cv::NORM_INF), 0.0);

    // A smooth picture survives the YCM round trip closely.
    TImage pic(TImage::RGBA8U, {9, 7});
    // Neighbouring pixels differ by at most one level per channel, so sharing chroma over 2 x 2
    // pixels costs little and the limit of 3 mostly allows for rounding.
    for (int r = 0; r < 7; ++r)
        for (int x = 0; x < 9; ++x)
            pic.toMat(0).at<cv::Vec4b>(r, x) = cv::Vec4b(120 + x, 100 + r, 90, 255);
    TImage Y(TImage::Y, {0, 0}), C(TImage::C, {0, 0}), M(TImage::M, {0, 0}), out(TImage::RGBA8U, {0, 0});
    TImage::rgba8uToYCM(pic, Y, C, M);
    TImage::YCMToRgba8u(Y, C, M, out);
    EXPECT_LE(cv::norm(out.toMat(0), pic.toMat(0), cv::NORM_INF), 3.0);
    // The 16-bit image is passed where an 8-bit input is required, and the type check has to
    // refuse it.
    EXPECT_EQ(thrownBy([&] { TImage::rgba8uTo16u(wide, back); }), "ERROR - TImage::rgba8uTo16u - in type");
}

TEST(TImage, DisplayBuffersAreReadWithoutBeingWritten)
{
    // Five pixels take 20 bytes, so a step of 24 leaves 4 padding bytes in each row. They are
    // filled too, and comparing the whole buffer shows that neither pixels nor padding are
    // written.
    const int w = 5, h = 3, step = 24;
    std::vector<unsigned char> bgra(static_cast<size_t>(step * h), 0);
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = static_cast<unsigned char>(i * 37 + 11);
    const std::vector<unsigned char> before = bgra;
    TImage Y(TImage::Y, {0, 0}), C(TImage::C, {0, 0}), M(TImage::M, {0, 0});
    TImage::bgra8uToTImage(bgra.data(), step, w, h, Y, C, M);
    EXPECT_EQ(bgra, before);

    // The same as converting the buffer with its red and blue exchanged.
    std::vector<unsigned char> rgba = bgra;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            std::swap(rgba[static_cast<size_t>(r * step + 4 * x)], rgba[static_cast<size_t>(r * step + 4 * x + 2)]);
    TImage Y2(TImage::Y, {0, 0}), C2(TImage::C, {0, 0}), M2(TImage::M, {0, 0});
    // The false keeps the wrapper from exchanging red and blue again, as the loop above has
    // already done so.
    TImage::rgba8uToYCM(TImage({w, h}, rgba.data(), step, false), Y2, C2, M2);
    EXPECT_EQ(cv::norm(Y.toMat(0), Y2.toMat(0), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(C.toMat(1), C2.toMat(1), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(M.toMat(0), M2.toMat(0), cv::NORM_INF), 0.0);

    // Back out: a red picture comes back with red in the third byte.
    std::vector<unsigned char> red(16 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 0;
        red[i + 1] = 0;
        red[i + 2] = 255;
        red[i + 3] = 255;
    }
    TImage::bgra8uToTImage(red.data(), 16, 4, 4, Y, C, M);
    std::vector<unsigned char> out(red.size(), 1);
    TImage::timageToBgra8u(Y, C, M, out.data(), 16);
    EXPECT_LE(out[0], 2);
    EXPECT_GE(out[2], 252);
    // Opaque alpha comes back one level low, in keeping with the 65279 that a full mask gives in
    // 16 bits: 65279 / 257 is about 254.
    EXPECT_EQ(out[3], 254);

    // A width of 0 must empty the outputs, which still hold the 4 x 4 picture, so stale planes
    // cannot pass for a result.
    TImage::bgra8uToTImage(red.data(), 16, 0, 4, Y, C, M);
    EXPECT_EQ(Y.size(), (TSize{0, 0}));
    EXPECT_EQ(C.size(), (TSize{0, 0}));
    EXPECT_EQ(M.m_planes_p[0], nullptr);
}

TEST(TImage, ChromaFollowsALuminanceChange)
{
    const TSize half{86, 86};
    TImage Y(TImage::Y, {172, 172}), C(TImage::C, half), out(TImage::C, half);
    cv::RNG rng(3);
    rng.fill(Y.toMat(0), cv::RNG::UNIFORM, 0, 65536);
    for (int j = 0; j < 86; ++j)
        for (int i = 0; i < 86; ++i) {
            // With 86 samples the ramp ends at 85 * 3 = 255, so it spans the 8-bit range without
            // wrapping. One plane varies along x and the other along y, which would reveal swapped
            // planes.
            C.toMat(0).at<uchar>(j, i) = static_cast<uchar>(i * 3);
            C.toMat(1).at<uchar>(j, i) = static_cast<uchar>(j * 3);
        }
    // Unchanged luminance keeps the chroma.
    TImage::updateCfromYChange(Y, C, Y, out, 0.5f);
    EXPECT_EQ(cv::norm(out.toMat(0), C.toMat(0), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(out.toMat(1), C.toMat(1), cv::NORM_INF), 0.0);

    // Strength 0 over black: no 0 / 0, the chroma stays.
    TImage black(TImage::Y, {4, 4}), c2(TImage::C, {2, 2}), o2(TImage::C, {2, 2});
    black.toMat(0).setTo(0);
    c2.toMat(0).setTo(200);
    c2.toMat(1).setTo(40);
    TImage::updateCfromYChange(black, c2, black, o2, 0.0f);
    EXPECT_EQ(o2.toMat(0).at<uchar>(1, 1), 200);
    EXPECT_EQ(o2.toMat(1).at<uchar>(0, 0), 40);

    // Doubling the luminance doubles the colour difference; in place works.
    TImage dim(TImage::Y, {4, 4}), bright(TImage::Y, {4, 4});
    // Luminance goes from 25600 to 51200. The chroma 150 lies 22 above neutral, so the result
    // should be near 128 + 44 = 172; c2 is both input and output.
    dim.toMat(0).setTo(100 * 256);
    bright.toMat(0).setTo(200 * 256);
    c2.toMat(0).setTo(150);
    TImage::updateCfromYChange(dim, c2, bright, c2, 0.0f);
    EXPECT_NEAR(c2.toMat(0).at<uchar>(0, 0), 128 + 2 * 22 * 1.003, 1.0);
    // This function has two kinds of error: a wrong image type throws the int 0, while mismatched
    // sizes throw a text.
    EXPECT_EQ(thrownInt([&] { TImage::updateCfromYChange(c2, c2, dim, c2, 1.0f); }), 0);
    EXPECT_EQ(thrownBy([&] { TImage::updateCfromYChange(dim, c2, Y, c2, 1.0f); }),
              "ERROR - TImage::updateCfromYChange - size");
}

TEST(TImage, PlaneHeadersAndPlaneCopies)
{
    TImage c(TImage::C, {10, 12});
    // C has planes 0 and 1, and the index 5 yields plane 1 instead of failing.
    cv::Mat p1 = c.toMat(5);
    EXPECT_EQ(p1.data, c.m_planes_p[1]);
    EXPECT_EQ(p1.step, static_cast<size_t>(c.m_step));
    EXPECT_EQ(p1.size(), cv::Size(10, 12));
    // cv::Mat takes rows first and TSize takes width first, so a 12 x 10 Mat fits an image of {10,
    // 12}. The byte at m_step * 11 + 9 is then the last pixel.
    c.fromMat(cv::Mat(12, 10, CV_8UC1, cv::Scalar(42)), 1);
    EXPECT_EQ(c.m_planes_p[1][c.m_step * 11 + 9], 42);
    TImage y(TImage::Y, {10, 12});
    EXPECT_EQ(thrownBy([&] { y.fromMat(cv::Mat(10, 10, CV_16UC1), 0); }),
              "ERROR - TImage::copyFrom - size is not equal");
    EXPECT_EQ(thrownBy([&] { y.fromMat(cv::Mat(12, 10, CV_8UC1), 0); }), "ERROR - TImage::copyFrom - type not match");
    EXPECT_EQ(thrownBy([&] { c.fromMat(cv::Mat(12, 10, CV_16UC1), 0); }), "ERROR - TImage::copyFrom - type not match");
    EXPECT_EQ(y.toMat(0).type(), CV_16UC1);
    EXPECT_EQ(TImage(TImage::RGBA16U, {2, 2}).toMat(0).type(), CV_16UC4);
}

TEST(TImage, ChannelSwapAndSizeChecks)
{
    TImage empty(TImage::Y, {0, 0});
    // An empty image is accepted whatever its type; the type is refused once there are pixels, as
    // the next check shows.
    empty.swapC4RBCannel();
    TImage y(TImage::Y, {2, 2});
    EXPECT_EQ(thrownBy([&] { y.swapC4RBCannel(); }), "ERROR -  TImage::swapC4RBCannel() - wrong type");
    TImage px = solid16({3, 1}, 1, 2, 3, 4);
    px.swapC4RBCannel();
    EXPECT_EQ(px.toMat(0).at<cv::Vec4w>(0, 2), cv::Vec4w(3, 2, 1, 4));

    // The mask is one row short of the 2 x 2 half size, which alone must trigger the size error.
    TImage Y(TImage::Y, {4, 4}), C(TImage::C, {2, 2}), M(TImage::M, {2, 1}), out(TImage::RGBA16U, {0, 0});
    const char* msg = "TImage::YCMToRgba16u - imY.size()!=out.size() || TImage::dec2Size(imY.size()) != "
                      "imC.size() || imC.size() != mask.size()";
    EXPECT_EQ(thrownBy([&] { TImage::YCMToRgba16u(Y, C, M, out); }), msg);
    std::vector<unsigned char> small(4 * 4 * 3);
    TImage M2(TImage::M, {2, 2});
    // Y is 4 x 4 but the output wraps 3 x 3 pixels. A wrapped buffer cannot grow, so the
    // conversion must throw instead of writing past it.
    TImage wrapped({3, 3}, small.data(), 12, false);
    EXPECT_EQ(thrownBy([&] { TImage::YCMToRgba8u(Y, C, M2, wrapped); }), "ERROR - TImage::rgba16uTo8u - out size");
}
