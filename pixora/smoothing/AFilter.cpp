/*
 * Smooths float planes while keeping the edges of a guide, by filtering along a binary tree of
 * smooth surfaces (manifolds) through the guide's values. setup stores guide and scales; proc
 * blurs the guide into the root manifold and starts the recursive build. Each node weights pixels
 * by closeness to its manifold, blurs them at reduced size, adds the result to m_sums and, above
 * the leaves, splits its cluster for two children. proc then divides by the summed weights and
 * blends with the input according to m_minDist. Nodes share member buffers, so one object serves
 * one call at a time.
 */
#include "pixora/smoothing/AFilter.h"

#include "pixora/primitives/expf.h"
#include "pixora/primitives/threads.h"
#include "pixora/primitives/warpresize.h"
#include "pixora/smoothing/recursive.h"
#include "pixora/smoothing/Utils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>

namespace {

// A zero range scale would make every weight exp(-0 / 0); a tiny floor keeps
// the limit (no smoothing across any difference) without NaN.
const float kSigmaRFloor = 1e-6f;
// The generator is reset to this value before each tree is built, so equal input gives equal
// splitting directions.
const unsigned kSeed = 0x5eed1234u;
// Width, in floats, of the column bands in smoothVertical.
const int kBand = 256;

// Below this many samples a team costs more than it saves.
bool threaded(size_t samples)
{
    return samples >= (size_t(1) << 15);
}

float rangeScale(float sigmaR)
{
    return std::max(sigmaR, kSigmaRFloor);
}

// Largest power of two not above min(sigma_s / 4, sigma_r * 256), at least 1.
float downFactor(float sigmaS, float sigmaR)
{
    // With sigmaS 16 and sigmaR 0.1 the smaller term is min(4, 25.6) = 4, so the planes are
    // reduced by 4. A negative exponent means less than one sample and falls back to full size.
    const int k = Velmor::Utils::log2_fast(std::min(sigmaS * 0.25f, sigmaR * 256.0f));
    return k >= 0 ? std::ldexp(1.0f, k) : 1.0f;
}

void createFilled(cv::Mat& m, cv::Size s, float v)
{
    m.create(s, CV_32FC1);
    m.setTo(v);
}

// Linear-interpolation taps from a source of n samples onto d samples, with
// pixel centres aligned and the edge sample replicated.
struct Taps {
    std::vector<int> i0, i1;
    std::vector<float> t;

    Taps(int n, int d)
        : i0(static_cast<size_t>(d)), i1(static_cast<size_t>(d)), t(static_cast<size_t>(d))
    {
        // Enlarging 2 samples to 4 gives positions -0.25, 0.25, 0.75 and 1.25. The outer two are
        // clamped to samples 0 and 1 with fraction 0; the inner two mix both samples with t = 0.25
        // and 0.75.
        const double scale = 1.0 / (static_cast<double>(d) / n);
        for (int k = 0; k < d; ++k) {
            float f = static_cast<float>((k + 0.5) * scale - 0.5);
            int s = static_cast<int>(std::floor(f));
            f -= static_cast<float>(s);
            if (s < 0) {
                s = 0;
                f = 0.0f;
            }
            // Also covers a source of one sample, where both taps become 0 and no read passes the
            // end.
            if (s >= n - 1) {
                s = n - 1;
                f = 0.0f;
            }
            i0[k] = s;
            i1[k] = std::min(s + 1, n - 1);
            t[k] = f;
        }
    }
};

inline float lerp(float a, float b, float t)
{
    // This form returns a exactly when a equals b, since the difference is then 0; a * (1 - t) + b
    // * t could round away from it.
    return a + t * (b - a);
}

// Row y of the linear enlargement of src (ch interleaved channels) to the
// width of tx; a constant stays exactly constant.
void upRow(const cv::Mat& src, const Taps& tx, const Taps& ty, int y, float* out)
{
    const int ch = src.channels(), w = static_cast<int>(tx.t.size());
    const float* a = src.ptr<float>(ty.i0[y]);
    const float* b = src.ptr<float>(ty.i1[y]);
    const float fy = ty.t[y];
    for (int x = 0; x < w; ++x) {
        const int p = tx.i0[x] * ch, q = tx.i1[x] * ch;
        const float fx = tx.t[x];
        for (int c = 0; c < ch; ++c)
            out[x * ch + c] = lerp(lerp(a[p + c], a[q + c], fx), lerp(b[p + c], b[q + c], fx), fy);
    }
}

// Reduction by df (a power of two) as a centre-aligned linear resize: every
// reduced sample is the mean of the two middle samples of its df x df block
// (the edge sample replicated).
struct Pairs {
    std::vector<int> a, b;
    Pairs(int n, int d, float df) : a(static_cast<size_t>(d)), b(static_cast<size_t>(d))
    {
        const int f = static_cast<int>(df);
        for (int k = 0; k < d; ++k) {
            // For a factor of 4 the pairs are samples 1 and 2, 5 and 6, and so on. For factor 1
            // both taps are sample k, which makes the reduction a plain copy.
            int s = f == 1 ? k : k * f + f / 2 - 1;
            // Sizes are rounded to nearest, so the last block can be incomplete: 6 samples reduced
            // by 4 give 2, and the second pair, 5 and 6, is clamped to 5 and 5.
            s = std::min(s, n - 1);
            a[k] = s;
            b[k] = f == 1 ? s : std::min(s + 1, n - 1);
        }
    }
};

inline float mean4(float p, float q, float r, float s)
{
    // Averages in pairs, so four equal inputs give that same value back without rounding drift.
    return 0.5f * (0.5f * p + 0.5f * q) + 0.5f * (0.5f * r + 0.5f * s);
}

// Nearest-integer size, but never 0: an image narrower than half a block
// still has one reduced sample.
int reducedSize(int n, float df)
{
    return std::max(1, static_cast<int>(std::lrint(n * (1.0 / df))));
}

// Reduces full-size plane p by df into dst.
void reduce(const cv::Mat& p, cv::Mat& dst, float df)
{
    const int rows = reducedSize(p.rows, df), cols = reducedSize(p.cols, df);
    dst.create(rows, cols, CV_32FC1);
    const Pairs px(p.cols, cols, df), py(p.rows, rows, df);
#pragma omp parallel for if (threaded(rows * cols)) schedule(static)
    for (int y = 0; y < rows; ++y) {
        const float* r0 = p.ptr<float>(py.a[y]);
        const float* r1 = p.ptr<float>(py.b[y]);
        float* o = dst.ptr<float>(y);
        for (int x = 0; x < cols; ++x)
            o[x] = mean4(r0[px.a[x]], r0[px.b[x]], r1[px.a[x]], r1[px.b[x]]);
    }
}

// Feedback factor of the recursive blur: the share of the previous, already filtered sample that
// is carried on. Sigma 10 gives exp(-0.141), about 0.87; sigma 0 gives exp(-infinity) = 0, which
// leaves the image unchanged.
float smoothCoefficient(float sigma)
{
    return static_cast<float>(std::exp(-1.4142135623730951 / static_cast<double>(sigma)));
}

void smoothHorizontal(cv::Mat& img, float a)
{
    // smoothRows takes up to four rows at once, so the count is rounded up and the last group may
    // hold fewer: 10 rows make groups of 4, 4 and 2.
    const int rows = img.rows, groups = (rows + 3) / 4;
#pragma omp parallel for schedule(dynamic, 1) if (threaded(img.total() * img.channels()))
    for (int gi = 0; gi < groups; ++gi) {
        const int y0 = gi * 4, n = std::min(4, rows - y0);
        float* rp[4];
        for (int r = 0; r < n; ++r)
            rp[r] = img.ptr<float>(y0 + r);
        Velmor::Recursive::smoothRows(rp, nullptr, a, n, img.cols, img.channels());
    }
}

// Columns are independent: bands of columns walk down and back up together.
void smoothVertical(cv::Mat& img, float a)
{
    // Channels count as separate columns, so a band may end in the middle of a pixel without harm.
    // 1000 floats make four bands, the last 232 wide.
    const int n = img.cols * img.channels();
    const int bands = (n + kBand - 1) / kBand;
#pragma omp parallel for if (threaded(img.total() * img.channels())) schedule(static)
    for (int b = 0; b < bands; ++b) {
        const int x0 = b * kBand, x1 = std::min(n, x0 + kBand);
        // Row order matters: each row is pulled towards the row above as already filtered, so one
        // pass carries influence all the way down. The second loop runs upwards over these
        // results, which makes the blur reach both ways. Row 0 starts the first pass and the last
        // row the second.
        for (int y = 1; y < img.rows; ++y) {
            const float* p = img.ptr<float>(y - 1);
            float* g = img.ptr<float>(y);
            for (int x = x0; x < x1; ++x)
                g[x] = g[x] + (p[x] - g[x]) * a;
        }
        for (int y = img.rows - 2; y >= 0; --y) {
            const float* p = img.ptr<float>(y + 1);
            float* g = img.ptr<float>(y);
            for (int x = x0; x < x1; ++x)
                g[x] = g[x] + (p[x] - g[x]) * a;
        }
    }
}

double seconds(int64 start)
{
    return static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency();
}

// Throws the message itself as a const char*, so a handler for std::exception does not catch it.
// An empty list passes.
void checkPlanes(const std::vector<cv::Mat>& planes, cv::Size s, const char* msg)
{
    for (const cv::Mat& p : planes)
        if (p.type() != CV_32FC1 || p.size() != s)
            throw msg;
}

void checkFloat(const std::vector<cv::Mat>& planes, const char* msg)
{
    for (const cv::Mat& p : planes)
        if (p.type() != CV_32FC1)
            throw msg;
}

} // namespace

AFilter::AFilter()
    : m_sigmaS(0.0f), m_sigmaR(0.0f), m_pcaIterations(0), m_dtFilter{}, m_rng(kSeed)
{
}

AFilter::~AFilter() = default;

// Takes sigmaR before sigmaS, the reverse of setSigma and of the build methods. The third argument
// is ignored, because the tree height is derived from the two sigmas in proc.
bool AFilter::setup(float sigmaR, float sigmaS, int, int pcaIterations,
                    const std::vector<cv::Mat>& guide)
{
    m_sigmaR = sigmaR;
    m_sigmaS = sigmaS;
    m_pcaIterations = pcaIterations;
    // Copying a cv::Mat copies only its header, so the guide still shares the caller's pixels.
    // They must stay unchanged until proc has run.
    m_guide.resize(guide.size());
    for (size_t i = 0; i < guide.size(); ++i)
        m_guide[i] = guide[i];
    return true;
}

bool AFilter::setup(float, float, int, int, const cv::Mat&)
{
    return true;
}

// Changes the scales for the next proc and keeps the stored guide and iteration count.
bool AFilter::setSigma(float sigmaS, float sigmaR)
{
    m_sigmaS = sigmaS;
    m_sigmaR = sigmaR;
    return true;
}

// Height of the manifold tree, growing with the spatial scale and shrinking as sigmaR nears 1.
// frexp writes 16 as 0.5 * 2^5, so e is 5; with sigmaR 0.2 the height is ceil(3 * 0.8) = 3, which
// allows 1 + 2 + 4 = 7 manifolds. The floor of 2 means the root may always split once.
int AFilter::compute2(float sigmaS, float sigmaR)
{
    int e = 0;
    std::frexp(sigmaS, &e);
    const int h = static_cast<int>(std::ceil(static_cast<float>(e - 2) * (1.0f - sigmaR)));
    return std::max(2, h);
}

// Finds the direction in which the differences of a cluster vary most, by power iteration. Each
// pass projects every pixel's difference vector on v, then sums the vectors scaled by projection
// and cluster membership. This multiplies v by the m x m matrix of products without forming it.
// The result overwrites v with unit length.
void AFilter::compute3(std::vector<cv::Mat>& diff, int iterations, cv::Mat& v, cv::Mat& cluster)
{
    const int m = static_cast<int>(diff.size());
    // v is left as it came, so without iterations the caller's random start is the direction used.
    if (iterations < 1 || m == 0)
        return;
    if (v.total() * v.channels() < static_cast<size_t>(m) || v.depth() != CV_32F ||
        !v.isContinuous())
        throw "ERROR - AFilter::compute3 - v must hold one float per difference plane";
    const cv::Size s = diff[0].size();
    checkPlanes(diff, s, "ERROR - AFilter::compute3 - difference planes differ");
    checkPlanes({cluster}, s, "ERROR - AFilter::compute3 - cluster differs from the planes");
    float* vp = v.ptr<float>();
    const int rows = s.height, cols = s.width;
    // Per-row partial sums, totalled in row order: the same result whatever
    // the team size.
    std::vector<float> part(static_cast<size_t>(rows) * m);
    for (int it = 0; it < iterations; ++it) {
        const std::vector<float> vv(vp, vp + m);
#pragma omp parallel if (threaded(static_cast<size_t>(rows) * cols * m))
        {
            std::vector<float> d(static_cast<size_t>(cols));
#pragma omp for schedule(dynamic, 1)
            for (int y = 0; y < rows; ++y) {
                std::fill(d.begin(), d.end(), 0.0f);
                for (int i = 0; i < m; ++i) {
                    const float* p = diff[i].ptr<float>(y);
                    const double f = vv[i];
                    for (int x = 0; x < cols; ++x)
                        d[x] += static_cast<float>(f * static_cast<double>(p[x]));
                }
                const float* c = cluster.ptr<float>(y);
                for (int i = 0; i < m; ++i) {
                    const float* p = diff[i].ptr<float>(y);
                    float t = 0.0f;
                    for (int x = 0; x < cols; ++x)
                        t += p[x] * d[x] * c[x];
                    // Each row writes only its own m entries, so threads need no lock, and the
                    // float sums do not depend on which thread took the row.
                    part[static_cast<size_t>(y) * m + i] = t;
                }
            }
        }
        float s2 = 0.0f;
        for (int i = 0; i < m; ++i) {
            float t = 0.0f;
            for (int y = 0; y < rows; ++y)
                t += part[static_cast<size_t>(y) * m + i];
            vp[i] = t;
            s2 = s2 + t * t;
        }
        // If all sums are 0 the scale is infinite and 0 times infinity gives NaN in v. build
        // relies on this to see that there is no direction to split along.
        const double scale = 1.0 / std::sqrt(s2);
        for (int i = 0; i < m; ++i)
            vp[i] = static_cast<float>(vp[i] * scale);
    }
}

// Turns planes into per-pixel neighbourhood features: each plane, less its mean, is shifted by
// every offset within the radius and weighted by distance. PCA then cuts the stack to the wanted
// number of components. Radius 1 on 3 planes gives 3 * 9 = 27 shifted planes before the PCA.
void AFilter::compute1(std::vector<cv::Mat>& planes, int radius, std::vector<cv::Mat>& out,
                       int components)
{
    if (planes.empty() || radius < 0)
        throw "ERROR - AFilter::compute1 - needs planes and a radius >= 0";
    const cv::Size s = planes[0].size();
    checkPlanes(planes, s, "ERROR - AFilter::compute1 - planes differ in size or type");
    const int r = radius;
    std::vector<cv::Mat> work;
    for (const cv::Mat& plane : planes) {
        const cv::Mat q = plane - cv::mean(plane)[0];
        for (int u = -r; u <= r; ++u) {
            for (int v = -r; v <= r; ++v) {
                cv::Mat big;
                // The border is added only on the side the shift draws from, and the crop then
                // starts at the matching corner. Pixel (x, y) of the result is q at (x - u, y -
                // v), wrapped round the edges.
                cv::copyMakeBorder(q, big, std::max(v, 0), std::max(-v, 0), std::max(u, 0),
                                   std::max(-u, 0), cv::BORDER_WRAP);
                cv::Mat shifted =
                    big(cv::Rect(std::max(-u, 0), std::max(-v, 0), s.width, s.height)).clone();
                // Radius 0 has the single shift (0, 0): weight 1, not 0 / 0.
                const float w = r == 0 ? 1.0f : expf(static_cast<float>(0 - (u * u + v * v)) /
                                                     static_cast<float>(r));
                shifted *= w;
                work.push_back(shifted);
            }
        }
    }
    // Zero components means no PCA. This path replaces out, while the PCA path below appends to
    // it.
    if (components == 0) {
        out = work;
        return;
    }
    // One row per shifted plane and one column per pixel, so each pixel is a sample to the PCA, as
    // DATA_AS_COL states.
    cv::Mat data(static_cast<int>(work.size()), s.area(), CV_32FC1);
    for (size_t j = 0; j < work.size(); ++j)
        work[j].reshape(1, 1).copyTo(data.row(static_cast<int>(j)));
    cv::PCA pca(data, cv::Mat(), cv::PCA::DATA_AS_COL, components);
    const cv::Mat coeffs = pca.project(data);
    // PCA can keep fewer components than asked for when there are fewer shifted planes or pixels,
    // hence the second bound.
    for (int j = 0; j < components && j < coeffs.rows; ++j)
        out.push_back(coeffs.row(j).clone().reshape(1, s.height));
}

void AFilter::hFilter(const std::vector<cv::Mat>& src, float sigma, std::vector<cv::Mat>& dst)
{
    // Results are gathered apart first, so dst may be the same vector as src.
    std::vector<cv::Mat> res(src.size());
    for (size_t i = 0; i < src.size(); ++i)
        hFilter(src[i], sigma, res[i]);
    dst = res;
}

void AFilter::hFilter(const cv::Mat& src, float sigma, cv::Mat& dst)
{
    // The blur overwrites its argument; working on a clone keeps src intact even when dst is the
    // same matrix.
    cv::Mat copy = src.clone();
    hFilterHorizontal(copy, sigma);
    hFilterVertical(copy, sigma);
    dst = copy;
}

void AFilter::hFilterHorizontal(cv::Mat& image, float sigma)
{
    smoothHorizontal(image, smoothCoefficient(sigma));
}

void AFilter::hFilterVertical(cv::Mat& image, float sigma)
{
    smoothVertical(image, smoothCoefficient(sigma));
}

// Overwrites the pixels of the planes, so the caller must pass buffers that nothing else still
// needs.
void AFilter::smoothInPlace(std::vector<cv::Mat>& planes, float sigma)
{
    const float a = smoothCoefficient(sigma);
    for (cv::Mat& p : planes) {
        smoothHorizontal(p, a);
        smoothVertical(p, a);
    }
}

void AFilter::resampling(const cv::Mat& src, cv::Mat& dst, double fx, double fy)
{
    prim::resizeWarpLinear(src, dst, fx, fy);
}

// Smoothed, theta-weighted mean of the guide over one child cluster, reduced.
// Where no weight reaches a pixel the parent's manifold value stands in.
void AFilter::buildChild(const std::vector<cv::Mat>& guide, const std::vector<cv::Mat>& parent,
                         const cv::Mat& theta, float df, float sigma, std::vector<cv::Mat>& eta)
{
    const size_t m = guide.size();
    const int rows = theta.rows, cols = theta.cols;
    // The extra last plane holds theta itself. It is reduced and blurred exactly like the
    // products, and removed once they have been divided by it.
    eta.resize(m + 1);
    for (size_t i = 0; i < m; ++i) {
        m_tmp.create(rows, cols, CV_32FC1);
        const cv::Mat& g = guide[i];
        prim::parallelRows(rows, [&](int b, int e) {
            for (int y = b; y < e; ++y) {
                const float* t = theta.ptr<float>(y);
                const float* p = g.ptr<float>(y);
                float* o = m_tmp.ptr<float>(y);
                for (int x = 0; x < cols; ++x)
                    o[x] = t[x] * p[x];
            }
        });
        resampling(m_tmp, eta[i], 1.0 / df, 1.0 / df);
    }
    resampling(theta, eta[m], 1.0 / df, 1.0 / df);
    smoothInPlace(eta, sigma);

    const cv::Mat& w = eta[m];
    // Only the i0 taps are used: the fallback takes a single parent sample without interpolating,
    // whatever the parent's size.
    const Taps tx(parent[0].cols, w.cols), ty(parent[0].rows, w.rows);
    for (size_t i = 0; i < m; ++i) {
        cv::Mat& e = eta[i];
        const cv::Mat& par = parent[i];
#pragma omp parallel for if (threaded(w.total())) schedule(static)
        for (int y = 0; y < w.rows; ++y) {
            const float* d = w.ptr<float>(y);
            const float* pr = par.ptr<float>(ty.i0[y]);
            float* o = e.ptr<float>(y);
            for (int x = 0; x < w.cols; ++x)
                o[x] = d[x] != 0.0f ? o[x] / d[x] : pr[tx.i0[x]];
        }
    }
    eta.pop_back();
}

// Processes one node of the tree and then its children. The caller must have zeroed m_sums, with
// one plane per source plane and one for the weights, and set m_minDist to a huge value, because
// nodes only add to the one and lower the other. A full-size manifold is replaced by its reduced
// form when df is above 1.
void AFilter::build(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& guide,
                    std::vector<cv::Mat>& manifold, cv::Mat& cluster, float sigmaS, float sigmaR,
                    int level, int height, int iterations)
{
    if (src.empty() || guide.empty() || manifold.size() < guide.size())
        throw "ERROR - AFilter::build - needs source, guide and manifold planes";
    const int n = static_cast<int>(src.size()), m = static_cast<int>(guide.size());
    const int rows = src[0].rows, cols = src[0].cols;
    const cv::Size full(cols, rows);
    checkFloat(src, "ERROR - AFilter::build - source planes must be 32-bit float");
    checkFloat(guide, "ERROR - AFilter::build - guide planes must be 32-bit float");
    checkPlanes(src, full, "ERROR - AFilter::build - source planes differ");
    checkPlanes(guide, full, "ERROR - AFilter::build - guide planes differ from the source");
    checkPlanes({cluster}, full, "ERROR - AFilter::build - cluster differs from the source");
    if (m_sums.size() != static_cast<size_t>(n + 1))
        throw "ERROR - AFilter::build - sums not prepared";
    checkPlanes(m_sums, full, "ERROR - AFilter::build - sums not prepared");
    checkPlanes({m_minDist}, full, "ERROR - AFilter::build - minimum distance not prepared");
    if (manifold[0].empty())
        throw "ERROR - AFilter::build - empty manifold";
    checkPlanes(manifold, manifold[0].size(), "ERROR - AFilter::build - manifold planes differ");

    const float sr = rangeScale(sigmaR);
    // Dividing by the square root of 2 makes the weight exp(-d^2 / sr^2). It is applied at both
    // splat and slice, so two pixels at distance d on opposite sides of the manifold get exp(-2
    // d^2 / sr^2), the Gaussian of scale sr for their separation 2d.
    const float sigmaR2 = static_cast<float>(sr / std::sqrt(2.0));
    const float df = downFactor(sigmaS, sr);
    // Levels count from 1. A leaf still adds to the sums; it just has no children.
    const bool leafLevel = level >= height;
    const float k = -0.5f / (sigmaR2 * sigmaR2);

    // Distance to the manifold, weight, running minimum distance.
    const bool fullSize = manifold[0].size() == guide[0].size();
    // Differences and weights live in members that every node overwrites, so all that depends on
    // them must be finished before the recursive calls.
    m_diff.resize(static_cast<size_t>(m));
    for (cv::Mat& d : m_diff)
        d.create(full, CV_32FC1);
    m_weight.create(full, CV_32FC1);
    const Taps mx(manifold[0].cols, cols), my(manifold[0].rows, rows);
#pragma omp parallel if (threaded(full.area()))
    {
        std::vector<float> dist(static_cast<size_t>(cols)), up(static_cast<size_t>(cols));
#pragma omp for schedule(static)
        for (int y = 0; y < rows; ++y) {
            std::fill(dist.begin(), dist.end(), 0.0f);
            for (int i = 0; i < m; ++i) {
                const float* e = up.data();
                if (fullSize)
                    e = manifold[i].ptr<float>(y);
                else
                    upRow(manifold[i], mx, my, y, up.data());
                const float* g = guide[i].ptr<float>(y);
                float* d = m_diff[i].ptr<float>(y);
                for (int x = 0; x < cols; ++x) {
                    d[x] = g[x] - e[x];
                    dist[x] += d[x] * d[x];
                }
            }
            prim::expScaled(dist.data(), k, m_weight.ptr<float>(y), cols);
            float* md = m_minDist.ptr<float>(y);
            for (int x = 0; x < cols; ++x)
                md[x] = std::min(md[x], dist[x]);
        }
    }
    // Done only after the distances were taken at full resolution. Each plane gets a new matrix,
    // so the buffer it pointed to, which m_etaFull may share, is left untouched.
    if (fullSize && df > 1.0f) {
        for (int i = 0; i < m; ++i) {
            cv::Mat r;
            reduce(manifold[i], r, df);
            manifold[i] = r;
        }
    }

    // Splat: weight x source and the weight, reduced, interleaved for the blur.
    const int sr_rows = reducedSize(rows, df), sr_cols = reducedSize(cols, df);
    // Channel n carries the weight. Blurring it together with the data gives both the same filter,
    // which the final division needs. OpenCV's limit of 512 channels bounds n at 511.
    m_splatAll.create(sr_rows, sr_cols, CV_32FC(n + 1));
    {
        const Pairs px(cols, sr_cols, df), py(rows, sr_rows, df);
#pragma omp parallel for if (threaded(full.area())) schedule(static)
        for (int y = 0; y < sr_rows; ++y) {
            const float* w0 = m_weight.ptr<float>(py.a[y]);
            const float* w1 = m_weight.ptr<float>(py.b[y]);
            float* o = m_splatAll.ptr<float>(y);
            for (int i = 0; i <= n; ++i) {
                const float* s0 = i < n ? src[i].ptr<float>(py.a[y]) : nullptr;
                const float* s1 = i < n ? src[i].ptr<float>(py.b[y]) : nullptr;
                for (int x = 0; x < sr_cols; ++x) {
                    // The product is formed at each full-size sample before averaging, so a pixel
                    // far from the manifold does not leak into the reduced value.
                    const int a = px.a[x], b = px.b[x];
                    o[x * (n + 1) + i] = i < n ? mean4(w0[a] * s0[a], w0[b] * s0[b],
                                                       w1[a] * s1[a], w1[b] * s1[b])
                                               : mean4(w0[a], w0[b], w1[a], w1[b]);
                }
            }
        }
    }

    // Blur along the manifold.
    m_dtFilter.setup(sigmaS / df, sigmaR2, 1, DTFilter::METRIC_L1);
    // The joint image is the manifold, not the guide, so the blur crosses an edge where the
    // manifold is smooth. Only the first m planes are merged, since manifold may hold more than
    // the guide. The spatial scale was divided by df to fit the reduced grid: 16 becomes 4 at df
    // 4.
    cv::merge(std::vector<cv::Mat>(manifold.begin(), manifold.begin() + m), m_joint);
    m_dtFilter.proc(m_splatAll, m_joint, m_splatAll, 0);

    // Slice back to full size into the sums.
    {
        const Taps bx(sr_cols, cols), by(sr_rows, rows);
#pragma omp parallel if (threaded(full.area()))
        {
            std::vector<float> up(static_cast<size_t>(cols) * (n + 1));
#pragma omp for schedule(static)
            for (int y = 0; y < rows; ++y) {
                // Data and weight channels are enlarged in one go and then multiplied by the same
                // full-size weight. Summed over all nodes, their quotient is a mean over the
                // manifolds, dominated by those nearest to the pixel.
                upRow(m_splatAll, bx, by, y, up.data());
                const float* w = m_weight.ptr<float>(y);
                for (int i = 0; i <= n; ++i) {
                    float* s = m_sums[i].ptr<float>(y);
                    for (int x = 0; x < cols; ++x)
                        s[x] += up[x * (n + 1) + i] * w[x];
                }
            }
        }
    }
    if (leafLevel)
        return;

    // Splitting direction from a random start; a direction that does not
    // exist (flat differences over the cluster) ends the branch here.
    cv::Mat v(1, m, CV_32FC1);
    m_rng.fill(v, cv::RNG::UNIFORM, 0.0, 1.0);
    // Centres the start on 0, so its components can have either sign.
    v -= 0.5;
    compute3(m_diff, iterations, v, cluster);
    if (!cv::checkRange(v))
        return;

    // One set of buffers per depth is enough: the minus branch is complete before the plus branch
    // begins, and descendants write only to deeper levels.
    if (m_levels.size() < static_cast<size_t>(level))
        m_levels.resize(static_cast<size_t>(level));
    Level& lv = m_levels[static_cast<size_t>(level - 1)];
    lv.clusterMinus.create(full, CV_32FC1);
    lv.clusterPlus.create(full, CV_32FC1);
    lv.thetaMinus.create(full, CV_32FC1);
    lv.thetaPlus.create(full, CV_32FC1);
    const float* vp = v.ptr<float>();
#pragma omp parallel if (threaded(full.area()))
    {
        std::vector<float> proj(static_cast<size_t>(cols));
#pragma omp for schedule(static)
        for (int y = 0; y < rows; ++y) {
            std::fill(proj.begin(), proj.end(), 0.0f);
            for (int i = 0; i < m; ++i) {
                const float* d = m_diff[i].ptr<float>(y);
                for (int x = 0; x < cols; ++x)
                    proj[x] += vp[i] * d[x];
            }
            const float* c = cluster.ptr<float>(y);
            const float* w = m_weight.ptr<float>(y);
            float* cm = lv.clusterMinus.ptr<float>(y);
            float* cp = lv.clusterPlus.ptr<float>(y);
            float* tm = lv.thetaMinus.ptr<float>(y);
            float* tp = lv.thetaPlus.ptr<float>(y);
            for (int x = 0; x < cols; ++x) {
                // Each pixel of the cluster goes to exactly one side, with a projection of 0
                // counted as plus; pixels outside it stay 0 in both.
                const bool plus = proj[x] >= 0.0f;
                cm[x] = plus ? 0.0f : c[x];
                cp[x] = plus ? c[x] : 0.0f;
                // A pixel this manifold already represents well counts little in the child's mean:
                // weight 0.9 leaves theta 0.1. The children are thus drawn to the poorly covered
                // values.
                const float theta = 1.0f - w[x];
                tm[x] = theta * cm[x];
                tp[x] = theta * cp[x];
            }
        }
    }
    m_clusterMinus = lv.clusterMinus;
    m_clusterPlus = lv.clusterPlus;
    m_thetaMinus = lv.thetaMinus;
    m_thetaPlus = lv.thetaPlus;

    const float childSigma = sigmaS / df;
    // Both child manifolds are derived before either recursion, while the parent's manifold and
    // thetas are at hand.
    buildChild(guide, manifold, lv.thetaMinus, df, childSigma, lv.etaMinus);
    buildChild(guide, manifold, lv.thetaPlus, df, childSigma, lv.etaPlus);
    m_etaMinus = lv.etaMinus;
    m_etaPlus = lv.etaPlus;

    // The order is part of the result: the random starts come from one generator, used depth first
    // with minus before plus.
    build(src, guide, lv.etaMinus, lv.clusterMinus, sigmaS, sigmaR, level + 1, height, iterations);
    build(src, guide, lv.etaPlus, lv.clusterPlus, sigmaS, sigmaR, level + 1, height, iterations);
}

// One-call form that takes its own guide and returns the normalised sums without blending in the
// source. An empty guide is filled with clones of the source, which the caller sees afterwards.
// Zero iterations count as 1, and a height of 0 or less is derived from the sigmas.
void AFilter::build(std::vector<cv::Mat>& src, float sigmaS, float sigmaR, int height,
                    std::vector<cv::Mat>& guide, int iterations, std::vector<cv::Mat>& out)
{
    if (src.empty())
        throw "ERROR - AFilter::build - no source planes";
    checkFloat(src, "ERROR - AFilter::build - source planes must be 32-bit float");
    checkFloat(guide, "ERROR - AFilter::build - guide planes must be 32-bit float");
    const size_t n = src.size();
    out.resize(n);
    const cv::Size s = src[0].size();
    if (guide.empty()) {
        guide.resize(n);
        for (size_t i = 0; i < n; ++i)
            guide[i] = src[i].clone();
    }
    if (iterations == 0)
        iterations = 1;
    m_sums.resize(n + 1);
    for (cv::Mat& p : m_sums)
        createFilled(p, s, 0.0f);
    createFilled(m_minDist, s, FLT_MAX);
    if (height <= 0)
        height = compute2(sigmaS, sigmaR);
    std::vector<cv::Mat> eta;
    hFilter(guide, sigmaS, eta);
    // The root cluster holds every pixel.
    cv::Mat cluster(s, CV_32FC1, cv::Scalar(1));
    m_rng = cv::RNG(kSeed);
    build(src, guide, eta, cluster, sigmaS, sigmaR, 1, height, iterations);
    const cv::Mat& wsum = m_sums[n];
    for (size_t j = 0; j < n; ++j) {
        out[j].create(s, CV_32FC1);
        for (int y = 0; y < s.height; ++y) {
            const float* a = m_sums[j].ptr<float>(y);
            const float* b = wsum.ptr<float>(y);
            float* o = out[j].ptr<float>(y);
            for (int x = 0; x < s.width; ++x)
                o[x] = b[x] != 0.0f ? a[x] / b[x] : 0.0f;
        }
    }
}

void AFilter::build(const cv::Mat& src, const cv::Mat& guide, cv::Mat& manifold, cv::Mat&,
                    float sigmaS, float sigmaR, int, int, int)
{
    const float sr = rangeScale(sigmaR);
    const float sigmaR2 = static_cast<float>(sr / std::sqrt(2.0));
    const float df = downFactor(sigmaS, sr);
    const int c = src.channels();
    // The difference is always taken at full size: a full-size manifold is subtracted first and
    // reduced afterwards, a smaller one is enlarged for the subtraction.
    if (manifold.size() == guide.size()) {
        m_diffMat = guide - manifold;
        cv::resize(manifold, m_etaMat, cv::Size(), 1.0 / df, 1.0 / df, cv::INTER_LINEAR);
        manifold = m_etaMat.clone();
    } else {
        cv::resize(manifold, m_etaMat, src.size(), 0, 0, cv::INTER_LINEAR);
        m_diffMat = guide - m_etaMat;
    }
    cv::pow(m_diffMat, 2, m_diffSqMat);
    createFilled(m_dist, src.size(), 0.0f);
    for (int y = 0; y < src.rows; ++y) {
        const float* d = m_diffSqMat.ptr<float>(y);
        float* o = m_dist.ptr<float>(y);
        for (int x = 0; x < src.cols; ++x)
            for (int ch = 0; ch < c; ++ch)
                o[x] += d[x * c + ch];
    }
    cv::exp(m_dist * (-0.5 / (sigmaR2 * sigmaR2)), m_weight);
    cv::min(m_minDist, m_dist, m_minDist);
    m_splat.resize(static_cast<size_t>(c) + 1);
    m_splat[static_cast<size_t>(c)] = m_weight;
}

// Filters src with the guide and scales from setup, which must come first; guide and source must
// agree in size. The input is read again in the final blend, after the tree is done.
bool AFilter::proc(const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst)
{
    if (src.empty() || m_guide.empty())
        throw "ERROR - AFilter::proc - needs source planes and a guide from setup";
    const size_t n = src.size();
    const cv::Size s = src[0].size();
    checkPlanes(src, s, "ERROR - AFilter::proc - source planes differ");
    checkPlanes(m_guide, s, "ERROR - AFilter::proc - guide planes differ from the source");
    m_sums.resize(n + 1);
    for (cv::Mat& p : m_sums)
        createFilled(p, s, 0.0f);
    dst.resize(n);
    createFilled(m_minDist, s, FLT_MAX);
    const int height = compute2(m_sigmaS, m_sigmaR);

    int64 t = cv::getTickCount();
    m_etaFull.resize(m_guide.size());
    // A deep copy is needed because the blur works in place and m_guide shares the caller's
    // pixels.
    for (size_t i = 0; i < m_guide.size(); ++i)
        m_guide[i].copyTo(m_etaFull[i]);
    smoothInPlace(m_etaFull, m_sigmaS);
    // Copies headers only. build swaps reduced planes into m_eta, while m_etaFull keeps its
    // full-size buffers for the next call.
    m_eta = m_etaFull;
    createFilled(m_cluster, s, 1.0f);
    // Each call prints the time of its three stages to standard output.
    std::cout << "a time:" << seconds(t) << std::endl;

    t = cv::getTickCount();
    m_rng = cv::RNG(kSeed);
    build(src, m_guide, m_eta, m_cluster, m_sigmaS, m_sigmaR, 1, height, m_pcaIterations);
    std::cout << "b time:" << seconds(t) << std::endl;

    t = cv::getTickCount();
    const float sr = rangeScale(m_sigmaR);
    // m_minDist already holds squared distances, so this is a plain Gaussian of scale sr, wider
    // than the node weights. With sr 0.2, k is -12.5 and a squared distance of 0.08 gives alpha
    // exp(-1), about 0.37.
    const float k = static_cast<float>(-0.5 / static_cast<double>(sr * sr));
    for (cv::Mat& d : dst)
        d.create(s, CV_32FC1);
#pragma omp parallel if (threaded(s.area()))
    {
        std::vector<float> alpha(static_cast<size_t>(s.width));
#pragma omp for schedule(static)
        for (int y = 0; y < s.height; ++y) {
            prim::expScaled(m_minDist.ptr<float>(y), k, alpha.data(), s.width);
            const float* wsum = m_sums[n].ptr<float>(y);
            for (size_t i = 0; i < n; ++i) {
                const float* sum = m_sums[i].ptr<float>(y);
                const float* in = src[i].ptr<float>(y);
                float* o = dst[i].ptr<float>(y);
                for (int x = 0; x < s.width; ++x) {
                    const float a = alpha[x];
                    // A pixel that no weight reached has no filtered value; 0 stands in to avoid 0
                    // / 0.
                    const float f = wsum[x] != 0.0f ? sum[x] / wsum[x] : 0.0f;
                    // Close to some manifold alpha nears 1 and the filtered value wins; far from
                    // all of them the input is kept. With a = 0.25, f = 8 and input 4 the output
                    // is 2 + 3 = 5.
                    o[x] = a * f + (1.0f - a) * in[x];
                }
            }
        }
    }
    std::cout << "c time:" << seconds(t) << std::endl;
    return true;
}

bool AFilter::proc(const cv::Mat&, cv::Mat&)
{
    return true;
}
