/*
 * Checks an edge-preserving smoothing filter and the sparse solver beneath it against independent
 * arithmetic. The filter tests give Proc an image that it overwrites with its solution, then
 * rebuild the equations from the guide to measure a residual, or read the matrix arrays Proc
 * leaves in the filter. The solver tests run hand-made matrices, or those same arrays, through the
 * pardisoSolver functions and compare solutions, failure texts and statistics of the last solve.
 * Where reuse or the thread count must not matter, results are compared for exact equality.
 */
#include "pixora/smoothing/TWLSFilter.h"
#include "pixora/smoothing/sparsesolver.h"

#include "common/thrown.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// The off-diagonal matrix entry joining two neighbours, hence negative. The 1e-4 prevents a
// division by zero for equal guide values and caps the strength: with lambda 1, a difference of 0
// gives -10000 and a difference of 1 about -1.
float linkWeight(float a, float b, float lambda, float alpha)
{
    return -lambda / (std::pow(std::fabs(b - a), alpha) + 1e-4f);
}

// (I + L) u for the five-point system, built from the definition in double.
std::vector<double> applySystem(const std::vector<float>& u, const std::vector<float>& g, int w, int h, float lambda,
                                float alpha)
{
    // The copy of u supplies the identity part; link adds the Laplacian part on top.
    std::vector<double> out(u.begin(), u.end());
    auto link = [&](int p, int q) {
        const double wt = -linkWeight(g[p], g[q], lambda, alpha);
        out[p] += wt * (static_cast<double>(u[p]) - u[q]);
        out[q] += wt * (static_cast<double>(u[q]) - u[p]);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each pixel links only to its right and lower neighbours, so a pair is counted once,
            // and the bounds test keeps the last column from joining the next image row.
            const int k = x + w * y;
            if (x + 1 < w)
                link(k, k + 1);
            if (y + 1 < h)
                link(k, k + w);
        }
    return out;
}

// Euclidean norm of (I + L) u - f, divided by that of f. f must not be all zero, or the quotient
// is undefined.
double relativeResidual(const std::vector<float>& u, const std::vector<float>& f, const std::vector<float>& g, int w,
                        int h, float lambda, float alpha)
{
    const std::vector<double> au = applySystem(u, g, w, h, lambda, alpha);
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < f.size(); ++i) {
        num += (au[i] - f[i]) * (au[i] - f[i]);
        den += static_cast<double>(f[i]) * f[i];
    }
    return std::sqrt(num / den);
}

// The seed fixes the sequence, so equal arguments give the same plane on each call.
std::vector<float> randomPlane(int n, float lo, float hi, int seed)
{
    std::vector<float> v(static_cast<size_t>(n));
    cv::RNG rng(static_cast<uint64_t>(seed));
    for (float& x : v)
        x = rng.uniform(lo, hi);
    return v;
}

// Largest minus smallest value over the half-open range [b, e), which must not be empty: the start
// values alone would give -2e30.
double spread(const std::vector<float>& v, size_t b, size_t e)
{
    double mn = 1e30, mx = -1e30;
    for (size_t i = b; i < e; ++i) {
        mn = std::min(mn, static_cast<double>(v[i]));
        mx = std::max(mx, static_cast<double>(v[i]));
    }
    return mx - mn;
}

} // namespace

TEST(TWLSFilter, SolutionSatisfiesTheSystemForOddShapes)
{
    struct Case { int w, h; float lambda, alpha; };
    // A single column, a single row and a single pixel lose one or both link directions; for 1 x 1
    // the system is just u = f.
    const Case cases[] = {{64, 48, 0.5f, 1.2f}, {1, 17, 0.5f, 1.2f}, {23, 1, 0.5f, 1.2f}, {1, 1, 0.5f, 1.2f},
                          {9, 7, 2.0f, 2.0f}};
    for (const Case& c : cases) {
        const int n = c.w * c.h;
        const std::vector<float> f = randomPlane(n, 0.0f, 1.0f, 3);
        const std::vector<float> g = randomPlane(n, 0.0f, 4.0f, 4);
        std::vector<float> u = f, guide = g;
        TWLSFilter wls;
        ASSERT_TRUE(wls.Proc(u.data(), c.w, c.h, c.lambda, c.alpha, guide.data(), false)) << c.w << "x" << c.h;
        // With the last argument false, the guide must come back unchanged.
        EXPECT_EQ(guide, g);
        EXPECT_LT(relativeResidual(u, f, g, c.w, c.h, c.lambda, c.alpha), 1e-4) << c.w << "x" << c.h;
    }
}

// The upper triangle is stored in compressed rows, 1-based: diagonal, right link, lower link. For
// 4 x 3 that makes 12 diagonals, 11 right entries and 8 lower ones, 31 in all.
TEST(TWLSFilter, MatrixLayoutHasThreeEntriesPerRowAndNoSharedColumns)
{
    TWLSFilter wls;
    std::vector<float> u(12, 1.0f), g(12, 0.0f);
    ASSERT_TRUE(wls.Proc(u.data(), 4, 3, 1.0f, 1.0f, g.data(), false));
    // 3n - width - 1 entries; a flat guide gives every link -lambda / eps.
    EXPECT_EQ(wls.m_csrRowIndex_p[12] - 1, 3 * 12 - 4 - 1);
    EXPECT_EQ(wls.m_csrRowIndex_p[0], 1);
    // Pixel 0 couples to itself, to pixel 1 and to pixel 4 one row down, hence columns 1, 2 and 5.
    EXPECT_EQ(wls.m_csrColumns_p[0], 1);
    EXPECT_EQ(wls.m_csrColumns_p[1], 2);
    EXPECT_EQ(wls.m_csrColumns_p[2], 5);
    EXPECT_FLOAT_EQ(wls.m_csrValues_p[1], -1.0f / 1e-4f);
    // Row 3 (last column of the first image row): explicit zero, then the link below.
    const int r3 = wls.m_csrRowIndex_p[3] - 1;
    // Pixel 3 has no right neighbour, yet its row keeps a slot for column 5, the start of the next
    // image row. The zero keeps the layout regular without coupling the two pixels.
    EXPECT_EQ(wls.m_csrColumns_p[r3 + 1], 5);
    EXPECT_EQ(wls.m_csrValues_p[r3 + 1], 0.0f);
    EXPECT_EQ(wls.m_csrColumns_p[r3 + 2], 8);
    // A constant image has no differences for L to act on, so it is its own solution despite the
    // huge weights.
    for (float v : u)
        EXPECT_NEAR(v, 1.0f, 1e-5f);

    // One pixel wide: diagonal and the link below only.
    std::vector<float> col(5, 1.0f), cg(5, 0.0f);
    ASSERT_TRUE(wls.Proc(col.data(), 1, 5, 1.0f, 1.0f, cg.data(), false));
    EXPECT_EQ(wls.m_csrRowIndex_p[5] - 1, 2 * 5 - 1);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(wls.m_csrRowIndex_p[k + 1] - wls.m_csrRowIndex_p[k], 2);
        // The 1-based row start, used as a 0-based index, lands on the row's second entry. For k =
        // 0 that is index 1, holding column 2.
        EXPECT_EQ(wls.m_csrColumns_p[wls.m_csrRowIndex_p[k]], k + 2);
    }
}

TEST(TWLSFilter, FlatGuideSmoothsAndStepGuideKeepsSidesApart)
{
    const int w = 32, h = 24, n = w * h;
    std::vector<float> f = randomPlane(n, 0.0f, 0.2f, 9);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            f[static_cast<size_t>(x + w * y)] += 1.0f;
    std::vector<float> stepGuide(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        stepGuide[static_cast<size_t>(k)] = (k % w) < w / 2 ? 0.1f : 1.1f;

    TWLSFilter wls;
    std::vector<float> flat = f, flatGuide(static_cast<size_t>(n), 0.5f);
    ASSERT_TRUE(wls.Proc(flat.data(), w, h, 1.0f, 1.2f, flatGuide.data(), false));
    // Equal, strong links everywhere average away the step of 1 that the input contains.
    EXPECT_LT(spread(flat, 0, flat.size()), 0.2);

    std::vector<float> kept = f;
    // With the log flag the step runs from log(0.1001) to log(1.1001), about 2.4. Raised to 1.2 it
    // gives a link of about 0.35 across the step, against 10000 within a side, so the sides hardly
    // mix.
    ASSERT_TRUE(wls.Proc(kept.data(), w, h, 1.0f, 1.2f, stepGuide.data(), true));
    for (int y = 0; y < h; ++y) {
        const float left = kept[static_cast<size_t>(w / 2 - 1 + w * y)];
        const float right = kept[static_cast<size_t>(w / 2 + w * y)];
        EXPECT_GT(right - left, 0.9f) << y;
    }
    // Noise on each side is flattened.
    EXPECT_LT(spread(kept, 0, static_cast<size_t>(w / 2)), 0.02);
}

// Proc writes the logarithm into the caller's own guide, so passing that array to a second such
// call would take the logarithm twice. The 1e-4 keeps a guide value of 0 finite, at about -9.21.
TEST(TWLSFilter, LogGuideIsLeftInTheCallersArray)
{
    const std::vector<float> g = {0.0f, 1.0f, 0.25f, 7.0f, 100.0f, 3.0f};
    std::vector<float> guide = g, img(6, 0.5f);
    TWLSFilter wls;
    ASSERT_TRUE(wls.Proc(img.data(), 3, 2, 0.3f, 1.0f, guide.data(), true));
    for (size_t i = 0; i < g.size(); ++i)
        EXPECT_EQ(guide[i], std::log(g[i] + 1e-4f)) << i;
}

TEST(TWLSFilter, KeepsBuffersForTheSameSizeAndRejectsEmptySizes)
{
    TWLSFilter wls;
    std::vector<float> img(20, 1.0f), g(20, 0.0f);
    ASSERT_TRUE(wls.Proc(img.data(), 5, 4, 1.0f, 1.0f, g.data(), false));
    // Unchanged addresses after the second call show that the arrays were kept.
    const float* values = wls.m_csrValues_p;
    const int* cols = wls.m_csrColumns_p;
    ASSERT_TRUE(wls.Proc(img.data(), 5, 4, 1.0f, 1.0f, g.data(), false));
    EXPECT_EQ(wls.m_csrValues_p, values);
    EXPECT_EQ(wls.m_csrColumns_p, cols);
    // 5 x 4 and 4 x 5 both hold 20 pixels, so the width must be tracked and not just the count.
    // The capacity is three entries per pixel, 60.
    ASSERT_TRUE(wls.Proc(img.data(), 4, 5, 1.0f, 1.0f, g.data(), false));
    EXPECT_EQ(wls.m_width, 4);
    EXPECT_EQ(wls.m_nnzMax, 60);

    // Bad sizes and a null image give a false return, not an exception, and leave the state of the
    // last good call: the width is still 4.
    EXPECT_FALSE(wls.Proc(img.data(), 0, 4, 1.0f, 1.0f, g.data(), false));
    EXPECT_FALSE(wls.Proc(img.data(), 4, -1, 1.0f, 1.0f, g.data(), false));
    EXPECT_FALSE(wls.Proc(nullptr, 4, 5, 1.0f, 1.0f, g.data(), false));
    EXPECT_EQ(wls.m_width, 4);
    wls.freemem();
    EXPECT_EQ(wls.m_csrValues_p, nullptr);
    EXPECT_EQ(wls.m_width, 0);
}

// One 3 x 3 system goes through each entry point. The float calls return the solution in the
// right-hand side array, while the double call leaves that array alone and fills xd.
TEST(SparseSolver, SolvesSmallSystemsInEveryForm)
{
    // [4 1 0; 1 3 1; 0 1 2] x = [1 2 3], upper triangle, 1-based.
    int ia[] = {1, 3, 5, 6};
    int ja[] = {1, 2, 2, 3, 3};
    float af[] = {4, 1, 3, 1, 2};
    double ad[] = {4, 1, 3, 1, 2};
    const double want[] = {2.0 / 9, 1.0 / 9, 13.0 / 9};

    // Two right-hand sides lie one after the other; the second is twice the first, so its solution
    // must be too.
    float bf[] = {1, 2, 3, 2, 4, 6}, xf[6] = {};
    // The last two arguments are the number of right-hand sides and the matrix type: 2 declares
    // symmetric positive definite, -2 symmetric indefinite.
    ASSERT_TRUE(pardisoSolverIC(3, af, ia, ja, bf, xf, 2, 2));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(bf[i], want[i], 1e-6);
        EXPECT_NEAR(bf[3 + i], 2 * want[i], 1e-6);
    }
    double bd[] = {1, 2, 3}, xd[3] = {};
    ASSERT_TRUE(pardisoSolverIC(3, ad, ia, ja, bd, xd, 1, 2));
    EXPECT_EQ(bd[0], 1.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(xd[i], want[i], 1e-14);
    float bo[] = {1, 2, 3};
    ASSERT_TRUE(pardisoSolverOOC(3, af, ia, ja, bo, xf, 1, 2));
    EXPECT_NEAR(bo[2], want[2], 1e-6);
    float bs[] = {1, 2, 3};
    EXPECT_EQ(pardisoSolver(3, af, ia, ja, bs, xf, 1, 2), 0);
    EXPECT_NEAR(bs[1], want[1], 1e-6);
}

// The number in the text is the failed phase: 11 analysis, 22 factorisation, 33 solve. Failures of
// pardisoSolver appear under the pardisoSolverIC name.
TEST(SparseSolver, EachPhaseReportsItsOwnFailure)
{
    int ia[] = {1, 3, 5, 6};
    int ja[] = {1, 2, 2, 3, 3};
    // Row 2 lists column 1, left of the diagonal, and lacks its own diagonal entry, so the
    // structure itself is refused.
    int badJa[] = {1, 2, 1, 3, 3};
    // The structure is valid, but the second pivot is 1 - 2 * 2 / 1 = -3.
    float notSpd[] = {1, 2, 1, 1, 2};
    float af[] = {4, 1, 3, 1, 2};
    double ad[] = {4, 1, 3, 1, 2};
    float x[3];
    double xd[3];
    float b[] = {1, 2, 3};
    EXPECT_EQ(thrownBy([&] { pardisoSolverIC(3, af, ia, badJa, b, x, 1, 2); }), "pardisoSolverIC - 11");
    EXPECT_EQ(thrownBy([&] { pardisoSolverIC(3, af, ia, ja, b, x, 1, 11); }), "pardisoSolverIC - 11");
    EXPECT_EQ(thrownBy([&] { pardisoSolverOOC(0, af, ia, ja, b, x, 1, 2); }), "pardisoSolverOOC - 11");
    EXPECT_EQ(thrownBy([&] { pardisoSolverIC(3, notSpd, ia, ja, b, x, 1, 2); }), "pardisoSolverIC - 22");
    EXPECT_EQ(thrownBy([&] { pardisoSolverOOC(3, notSpd, ia, ja, b, x, 1, 2); }), "pardisoSolverOOC - 22");
    EXPECT_EQ(thrownBy([&] { pardisoSolver(3, notSpd, ia, ja, b, x, 1, 2); }), "pardisoSolverIC - 22");
    // 4 x 4 with a zero pivot: rows 1 and 2 are equal.
    int ia4[] = {1, 3, 4, 5, 6};
    int ja4[] = {1, 2, 2, 3, 4};
    float singular[] = {1, 1, 1, 2, 2};
    float b4[] = {1, 2, 3, 4}, x4[4];
    EXPECT_EQ(thrownBy([&] { pardisoSolverIC(4, singular, ia4, ja4, b4, x4, 1, 2); }), "pardisoSolverIC - 22");
    // The matrix is good, so the first two phases pass and the NaN surfaces only in the solve.
    float nanB[] = {1, NAN, 3};
    EXPECT_EQ(thrownBy([&] { pardisoSolverIC(3, af, ia, ja, nanB, x, 1, 2); }), "pardisoSolverIC - 33");
    double nanBd[] = {1, NAN, 3};
    EXPECT_EQ(thrownBy([&] { pardisoSolverIC(3, ad, ia, ja, nanBd, xd, 1, 2); }), "pardisoSolverIC - 33");
    float nanO[] = {NAN, 1, 3};
    EXPECT_EQ(thrownBy([&] { pardisoSolverOOC(3, af, ia, ja, nanO, x, 1, 2); }), "pardisoSolverOOC - 33");
    // An indefinite matrix is accepted when declared so.
    float indef[] = {1, 2, 1, 0, 2};
    float bi[] = {1, 2, 3};
    EXPECT_TRUE(pardisoSolverIC(3, indef, ia, ja, bi, x, 1, -2));
}

TEST(SparseSolver, RepeatedCallsOnOneFilterGiveTheFreshFiltersResults)
{
    // Large enough for the factor to live in kept mappings between calls.
    const int w = 200, h = 150, n = w * h;
    // The planes come by value, so Proc can write to them freely. EXPECT is used because ASSERT
    // needs a function returning void.
    auto fresh = [&](std::vector<float> img, std::vector<float> guide, int width, int height) {
        TWLSFilter once;
        EXPECT_TRUE(once.Proc(img.data(), width, height, 1.0f, 1.2f, guide.data(), false));
        return img;
    };
    TWLSFilter again;
    for (int seed = 0; seed < 2; ++seed) {
        const std::vector<float> f = randomPlane(n, 0.0f, 1.0f, 20 + seed), g = randomPlane(n, 0.0f, 3.0f, 30 + seed);
        std::vector<float> u = f, guide = g;
        ASSERT_TRUE(again.Proc(u.data(), w, h, 1.0f, 1.2f, guide.data(), false));
        // The first pass is itself a fresh call; from the second on, the filter works with what it
        // kept.
        if (seed > 0) {
            EXPECT_EQ(u, fresh(f, g, w, h));
        }
    }
    // Another size: a new structure, analysed afresh.
    const std::vector<float> f = randomPlane(n, 0.0f, 1.0f, 5), g = randomPlane(n, 0.0f, 3.0f, 6);
    std::vector<float> u = f, guide = g;
    // Swapping w and h keeps n at 30000 but changes the pattern, so the pixel count alone cannot
    // tell the two structures apart.
    ASSERT_TRUE(again.Proc(u.data(), h, w, 1.0f, 1.2f, guide.data(), false));
    EXPECT_EQ(u, fresh(f, g, h, w));
}

TEST(SparseSolver, ReuseKeepsTheAnalysisThroughAFailedFactorisation)
{
    int ia4[] = {1, 3, 4, 5, 6};
    int ja4[] = {1, 2, 2, 3, 4};
    float singular[] = {1, 1, 1, 2, 2};
    // Same pattern as singular with other values; b2 below then has the solution 1, 1, 2, 1.
    float good[] = {2, 1, 2, 2, 2};
    float x4[4];
    SparseSolverReuse reuse;
    {
        SparseSolverReuse::Scope scope(reuse);
        float b[] = {1, 2, 3, 4};
        EXPECT_EQ(thrownBy([&] { pardisoSolverIC(4, singular, ia4, ja4, b, x4, 1, 2); }), "pardisoSolverIC - 22");
        // The failure concerns the values alone. The analysis depends on the pattern and stays
        // usable for the next matrix.
        EXPECT_TRUE(reuse.holdsAnalysis());
        float b2[] = {3, 3, 4, 2};
        ASSERT_TRUE(pardisoSolverIC(4, good, ia4, ja4, b2, x4, 1, 2));
        const float want[] = {1, 1, 2, 1};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(b2[i], want[i], 1e-6) << i;
    }
    reuse.release();
    EXPECT_FALSE(reuse.holdsAnalysis());
    // Outside a scope the object is not used.
    float b3[] = {3, 3, 4, 2};
    ASSERT_TRUE(pardisoSolverIC(4, good, ia4, ja4, b3, x4, 1, 2));
    EXPECT_FALSE(reuse.holdsAnalysis());
}

namespace {

// max |A x - b| / max |b| over an upper triangle in compressed rows, 1-based.
double maxResidual(int n, const std::vector<int>& ia, const std::vector<int>& ja, const std::vector<double>& a,
                   const std::vector<double>& x, const std::vector<double>& b)
{
    std::vector<double> ax(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const int j = ja[k] - 1;
            // A stored off-diagonal entry also stands for its mirror image, so it acts on both
            // rows; the diagonal acts once.
            ax[i] += a[k] * x[j];
            if (j != i)
                ax[j] += a[k] * x[i];
        }
    double r = 0.0, scale = 0.0;
    for (int i = 0; i < n; ++i) {
        r = std::max(r, std::fabs(ax[i] - b[i]));
        scale = std::max(scale, std::fabs(b[i]));
    }
    return r / scale;
}

} // namespace

TEST(SparseSolver, ImageGridsAreOrderedAlongGridLinesOtherMatricesByMetis)
{
    const int w = 120, h = 80, n = w * h;
    const std::vector<float> f = randomPlane(n, 0.0f, 1.0f, 41), g = randomPlane(n, 0.0f, 3.0f, 42);
    std::vector<float> u = f, guide = g;
    TWLSFilter wls;
    ASSERT_TRUE(wls.Proc(u.data(), w, h, 1.0f, 1.2f, guide.data(), false));
    // The statistics describe the latest solve, so they are read before another call replaces
    // them.
    const SparseSolverPhases grid = sparseSolverLastPhases();
    EXPECT_TRUE(grid.gridOrdering);
    EXPECT_GT(grid.factorNonzeros, n);

    const int nnz = wls.m_csrRowIndex_p[n] - 1;
    std::vector<int> ia(wls.m_csrRowIndex_p, wls.m_csrRowIndex_p + n + 1);
    std::vector<int> ja(wls.m_csrColumns_p, wls.m_csrColumns_p + nnz);
    std::vector<float> a(wls.m_csrValues_p, wls.m_csrValues_p + nnz);

    // One more stored zero (first pixel to last): the same system, no longer
    // a grid pattern. Its METIS factor is larger.
    {
        std::vector<int> ia2 = ia, ja2 = ja;
        std::vector<float> a2 = a;
        // Goes in at the end of the first row: column 9600 follows 1, 2 and 121, so the order
        // stays ascending. Each later row start then moves up by one.
        ja2.insert(ja2.begin() + (ia[1] - 1), n);
        a2.insert(a2.begin() + (ia[1] - 1), 0.0f);
        for (int i = 1; i <= n; ++i)
            ++ia2[static_cast<size_t>(i)];
        std::vector<float> v = f, x(static_cast<size_t>(n));
        ASSERT_TRUE(pardisoSolverIC(n, a2.data(), ia2.data(), ja2.data(), v.data(), x.data(), 1, 2));
        const SparseSolverPhases metis = sparseSolverLastPhases();
        EXPECT_FALSE(metis.gridOrdering);
        EXPECT_LT(grid.factorNonzeros, metis.factorNonzeros);
        EXPECT_LT(grid.factorFlops, metis.factorFlops);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(v[static_cast<size_t>(i)], u[static_cast<size_t>(i)], 1e-5f) << i;
    }
    // A wrap link that is not zero couples the row ends: no grid, and it is
    // solved with that link (in double, to see it in the residual).
    {
        std::vector<double> a3(a.begin(), a.end()), b(f.begin(), f.end()), x(static_cast<size_t>(n));
        // Pixel 239, the last of the second image row. Its second entry is the wrap link to pixel
        // 240, 1-based column 241.
        const int row = 2 * w - 1;
        ASSERT_EQ(ja[static_cast<size_t>(ia[row])], row + 2);
        // In I + L the diagonal exceeds the sum of the link sizes by 1, so an extra 0.25 leaves
        // the matrix positive definite.
        a3[static_cast<size_t>(ia[row])] = -0.25;
        ASSERT_TRUE(pardisoSolverIC(n, a3.data(), ia.data(), ja.data(), b.data(), x.data(), 1, 2));
        EXPECT_FALSE(sparseSolverLastPhases().gridOrdering);
        EXPECT_LT(maxResidual(n, ia, ja, a3, x, b), 1e-12);
        EXPECT_GT(maxResidual(n, ia, ja, std::vector<double>(a.begin(), a.end()), x, b), 1e-6);
    }
}

TEST(SparseSolver, FactorisationGivesTheSameResultOnAnyNumberOfThreads)
{
    const int w = 150, h = 110, n = w * h;
    const std::vector<float> f = randomPlane(n, 0.0f, 1.0f, 51), g = randomPlane(n, 0.0f, 3.0f, 52);
    const int saved = omp_get_max_threads();
    std::vector<std::vector<float>> results;
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        std::vector<float> u = f, guide = g;
        TWLSFilter wls;
        // EXPECT, not ASSERT: leaving the test here would skip restoring the thread count and
        // affect later tests.
        EXPECT_TRUE(wls.Proc(u.data(), w, h, 1.0f, 1.2f, guide.data(), false));
        results.push_back(u);
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    EXPECT_LT(relativeResidual(results[0], f, g, w, h, 1.0f, 1.2f), 1e-4);
}

TEST(SparseSolver, ANegativePivotAnywhereInALargeSystemFailsTheFactorisation)
{
    const int w = 90, h = 70, n = w * h;
    std::vector<float> f = randomPlane(n, 0.0f, 1.0f, 61), g = randomPlane(n, 0.0f, 3.0f, 62);
    TWLSFilter wls;
    ASSERT_TRUE(wls.Proc(f.data(), w, h, 1.0f, 1.2f, g.data(), false));
    const int nnz = wls.m_csrRowIndex_p[n] - 1;
    const std::vector<float> a(wls.m_csrValues_p, wls.m_csrValues_p + nnz);
    // A corner, an inner pixel, the last pixel: leaves and top of the tree alike.
    for (int pixel : {0, 37 * w + 41, n - 1}) {
        std::vector<float> bad = a, b(static_cast<size_t>(n), 1.0f), x(static_cast<size_t>(n));
        // A row's first entry is its diagonal. A positive definite matrix has only positive
        // diagonals, so a single -1 must fail whatever the elimination order.
        bad[static_cast<size_t>(wls.m_csrRowIndex_p[pixel] - 1)] = -1.0f;
        EXPECT_EQ(thrownBy([&] {
                      pardisoSolverIC(n, bad.data(), wls.m_csrRowIndex_p, wls.m_csrColumns_p, b.data(), x.data(), 1, 2);
                  }),
                  "pardisoSolverIC - 22")
            << pixel;
    }
}
