#include "pixora/smoothing/gridordering.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <vector>

namespace {

// The five-point upper triangle of a width x height grid, 1-based, with the
// wrap links a row-major layout stores.
struct Pattern {
    std::vector<int> ia, ja;
};

Pattern fivePoint(int width, int height)
{
    const int n = width * height;
    Pattern p;
    for (int k = 0; k < n; ++k) {
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
        p.ja.push_back(k + 1);
        if (k + 1 < n && width > 1)
            p.ja.push_back(k + 2);
        if (k + width < n)
            p.ja.push_back(k + width + 1);
    }
    p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
    return p;
}

} // namespace

TEST(GridOrdering, DetectsTheWidthOfFivePointPatternsOnly)
{
    struct Case {
        int width, height, expected;
    };
    // A one-pixel-wide column is a band, seen as one row of n pixels.
    const Case grids[] = {{4, 3, 4}, {1000, 2, 1000}, {7, 1, 7}, {1, 9, 9}, {1, 1, 1}, {2, 2, 2}};
    for (const Case& c : grids) {
        const Pattern p = fivePoint(c.width, c.height);
        EXPECT_EQ(gridordering::detectWidth(c.width * c.height, p.ia.data(), p.ja.data()), c.expected)
            << c.width << "x" << c.height;
    }

    // Fewer links than the full stencil still fit the grid.
    {
        int ia[] = {1, 3, 4, 6, 7, 8, 9};
        int ja[] = {1, 4, 2, 3, 6, 4, 5, 6};
        EXPECT_EQ(gridordering::detectWidth(6, ia, ja), 3);
    }
    // A second long offset, a row without its diagonal, a width that does
    // not divide n: no grid.
    {
        int ia[] = {1, 3, 5, 6, 7, 8};
        int ja[] = {1, 3, 2, 5, 3, 4, 5};
        EXPECT_EQ(gridordering::detectWidth(5, ia, ja), 0);
    }
    {
        int ia[] = {1, 2, 3, 4};
        int ja[] = {2, 2, 3};
        EXPECT_EQ(gridordering::detectWidth(3, ia, ja), 0);
    }
    {
        int ia[] = {1, 3, 4, 5, 6, 7};
        int ja[] = {1, 4, 2, 3, 4, 5};
        EXPECT_EQ(gridordering::detectWidth(5, ia, ja), 0);
    }
    EXPECT_TRUE(gridordering::isWrapLink(3, 4, 4));
    EXPECT_FALSE(gridordering::isWrapLink(2, 3, 4));
    EXPECT_FALSE(gridordering::isWrapLink(3, 7, 4));
}

TEST(GridOrdering, DissectionIsAPermutationForEveryShape)
{
    const int sizes[][2] = {{1, 1}, {1, 50}, {50, 1}, {2, 2}, {3, 5}, {17, 13}, {64, 64}, {4000, 3}, {3, 4000}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1], n = w * h;
        for (int leaf : {1, 16}) {
            const auto order = gridordering::dissect(w, h, leaf);
            ASSERT_EQ(static_cast<int>(order.size()), n) << w << "x" << h;
            std::vector<int> rank(static_cast<size_t>(n), -1);
            for (int i = 0; i < n; ++i) {
                const int node = order[static_cast<size_t>(i)];
                ASSERT_TRUE(node >= 0 && node < n && rank[static_cast<size_t>(node)] < 0) << w << "x" << h;
                rank[static_cast<size_t>(node)] = i;
            }
        }
    }
    EXPECT_TRUE(gridordering::dissect(0, 5, 16).empty());
}

TEST(GridOrdering, DissectionDoesNotDependOnTheThreads)
{
    // Large enough for the sides of the first cuts to run as tasks.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    const auto one = gridordering::dissect(400, 300, 16);
    omp_set_num_threads(4);
    const auto four = gridordering::dissect(400, 300, 16);
    omp_set_num_threads(saved);
    EXPECT_TRUE(one == four);
}
