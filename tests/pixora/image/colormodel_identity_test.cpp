/*
 * Runs each tuned row converter and its reference twin on the same inputs and demands identical
 * bytes, with no tolerance. Seeded random planes from samples() go into both, and same() compares
 * what comes out. The first part covers colour to Y, Dr, Db and back; the second covers the
 * packing of display pixels and reuses the widths and helpers of the first. The width is streamed
 * into each failure message, since a mismatch may appear only at certain row lengths.
 */
#include "colormodel_reference.h"
#include "pixora/image/colormodel.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <vector>

namespace {

// Widths around the vector lengths (8, 16, 32 samples) and a long row; the
// inputs cover the whole range, extremes included.
const int kWidths[] = {1, 3, 7, 15, 16, 17, 31, 33, 65, 6001};

// Draws n repeatable values from lo up to, but not including, hi, then forces both ends in: with 0
// and 65536 the first is 0 and the last 65535. n must be at least 1, because the end writes index
// the vector without a check.
template <class T>
std::vector<T> samples(int n, unsigned seed, double lo, double hi)
{
    cv::Mat m(1, n, cv::DataType<T>::type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    std::vector<T> v(m.ptr<T>(), m.ptr<T>() + n);
    // For n = 1 both writes hit the same element and the upper extreme stays.
    v[0] = static_cast<T>(lo);
    v[static_cast<size_t>(n) - 1] = static_cast<T>(hi - 1);
    return v;
}

// Compares bits rather than values, so for floats 0.0 and -0.0 count as different. The length
// comes from a alone; b must be at least as long.
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b)
{
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

using U16 = std::vector<uint16_t>;

TEST(ColourRowsIdentity, ForwardRowsMatchTheReference)
{
    for (int n : kWidths) {
        const U16 r = samples<uint16_t>(n, 1, 0, 65536), g = samples<uint16_t>(n, 2, 0, 65536),
                  b = samples<uint16_t>(n, 3, 0, 65536);
        U16 y(n), dr(n), db(n), y2(n), dr2(n), db2(n);
        colormodel::rowF16(r.data(), g.data(), b.data(), y.data(), dr.data(), db.data(), n);
        colourref::rowF16(r.data(), g.data(), b.data(), y2.data(), dr2.data(), db2.data(), n);
        EXPECT_TRUE(same(y, y2) && same(dr, dr2) && same(db, db2)) << "F16 " << n;

        colormodel::rowF15Luma(r.data(), g.data(), b.data(), y.data(), n);
        colourref::rowF15Luma(r.data(), g.data(), b.data(), y2.data(), n);
        EXPECT_TRUE(same(y, y2)) << "F15 luma " << n;
        colormodel::rowF16Luma(r.data(), g.data(), b.data(), y.data(), n);
        colourref::rowF16Luma(r.data(), g.data(), b.data(), y2.data(), n);
        EXPECT_TRUE(same(y, y2)) << "F16 luma " << n;

        // The difference rows work in place, replacing the colour samples in c, so each side needs
        // its own copy. Both read the same y, the 16-bit luma left by the call above, so a
        // difference here comes from this step alone.
        U16 c = r, c2 = r;
        colormodel::rowF15Diff(c.data(), y.data(), n);
        colourref::rowF15Diff(c2.data(), y.data(), n);
        EXPECT_TRUE(same(c, c2)) << "F15 diff " << n;
        c = b;
        c2 = b;
        colormodel::rowF16Diff(c.data(), y.data(), n);
        colourref::rowF16Diff(c2.data(), y.data(), n);
        EXPECT_TRUE(same(c, c2)) << "F16 diff " << n;

        // The range -1 to 2 goes past 0 to 1 on both sides, so the handling of floats that do not
        // fit 16 bits is compared too.
        const std::vector<float> rf = samples<float>(n, 4, -1, 2), gf = samples<float>(n, 5, -1, 2),
                                 bf = samples<float>(n, 6, -1, 2);
        colormodel::rowF32(rf.data(), gf.data(), bf.data(), y.data(), dr.data(), db.data(), n);
        colourref::rowF32(rf.data(), gf.data(), bf.data(), y2.data(), dr2.data(), db2.data(), n);
        EXPECT_TRUE(same(y, y2) && same(dr, dr2) && same(db, db2)) << "F32 " << n;
    }
}

TEST(ColourRowsIdentity, BackwardRowsMatchTheReference)
{
    for (int n : kWidths) {
        // The planes are drawn independently, so many triples match no real colour. The forced
        // ends are such cases: 0, 0, 0 puts red at 0 + 2 * 0 - 65536, far below zero, which
        // exercises the clamps.
        const U16 y = samples<uint16_t>(n, 7, 0, 65536), dr = samples<uint16_t>(n, 8, 0, 65536),
                  db = samples<uint16_t>(n, 9, 0, 65536);
        U16 r(n), g(n), b(n), r2(n), g2(n), b2(n);
        colormodel::rowI16(y.data(), dr.data(), db.data(), r.data(), g.data(), b.data(), n);
        colourref::rowI16(y.data(), dr.data(), db.data(), r2.data(), g2.data(), b2.data(), n);
        EXPECT_TRUE(same(r, r2) && same(g, g2) && same(b, b2)) << "I16 " << n;
        colormodel::rowI15(y.data(), dr.data(), db.data(), r.data(), g.data(), b.data(), n);
        colourref::rowI15(y.data(), dr.data(), db.data(), r2.data(), g2.data(), b2.data(), n);
        EXPECT_TRUE(same(r, r2) && same(g, g2) && same(b, b2)) << "I15 " << n;

        std::vector<uint8_t> r8(n), g8(n), b8(n), r82(n), g82(n), b82(n);
        colormodel::rowI8(y.data(), dr.data(), db.data(), r8.data(), g8.data(), b8.data(), n);
        colourref::rowI8(y.data(), dr.data(), db.data(), r82.data(), g82.data(), b82.data(), n);
        EXPECT_TRUE(same(r8, r82) && same(g8, g82) && same(b8, b82)) << "I8 " << n;

        std::vector<float> rf(n), gf(n), bf(n), rf2(n), gf2(n), bf2(n);
        colormodel::rowI32(y.data(), dr.data(), db.data(), rf.data(), gf.data(), bf.data(), n);
        colourref::rowI32(y.data(), dr.data(), db.data(), rf2.data(), gf2.data(), bf2.data(), n);
        EXPECT_TRUE(same(rf, rf2) && same(gf, gf2) && same(bf, bf2)) << "I32 " << n;
        colormodel::rowI32H(y.data(), dr.data(), db.data(), rf.data(), gf.data(), bf.data(), n);
        colourref::rowI32H(y.data(), dr.data(), db.data(), rf2.data(), gf2.data(), bf2.data(), n);
        EXPECT_TRUE(same(rf, rf2) && same(gf, gf2) && same(bf, bf2)) << "I32H " << n;
    }
}

} // namespace

#include "displayconv_reference.h"
#include "pixora/image/displayconv.h"

namespace {

TEST(DisplayRowsIdentity, PackedRowsMatchTheReference)
{
    for (int n : kWidths) {
        const U16 y = samples<uint16_t>(n, 10, 0, 65536), dr = samples<uint16_t>(n, 11, 0, 65536),
                  db = samples<uint16_t>(n, 12, 0, 65536);
        // Four output bytes per pixel; the sizes are computed as size_t before allocation.
        std::vector<uint8_t> ours(4 * static_cast<size_t>(n)), ref(ours.size());
        displayconv::packRow(y.data(), dr.data(), db.data(), ours.data(), n);
        displayref::packRow(y.data(), dr.data(), db.data(), ref.data(), n);
        EXPECT_TRUE(same(ours, ref)) << "Y Dr Db " << n;

        // Interleaved input needs three samples per pixel, while the n passed to packRow still
        // counts pixels.
        const U16 c16 = samples<uint16_t>(3 * n, 13, 0, 65536);
        displayconv::packRow(c16.data(), ours.data(), n);
        displayref::packRow(c16.data(), ref.data(), n);
        EXPECT_TRUE(same(ours, ref)) << "16-bit " << n;
        const std::vector<uint8_t> c8 = samples<uint8_t>(3 * n, 14, 0, 256);
        displayconv::packRow(c8.data(), ours.data(), n);
        displayref::packRow(c8.data(), ref.data(), n);
        EXPECT_TRUE(same(ours, ref)) << "8-bit " << n;
    }
}

} // namespace
