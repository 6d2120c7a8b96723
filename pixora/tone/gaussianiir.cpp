/*
 * Smooths lines, images and volumes in place by running a short feedback filter forwards and
 * backwards along each axis. Coefficients come once from sigma and numsteps; the line passes then
 * let the values grow, and a single multiplication at the end brings all axes back to the original
 * level. Integer lines take a detour through a per-thread float buffer, while float data is
 * filtered where it lies. In 2-D the rows must be finished before the columns, because the column
 * step also applies the scale for both axes.
 */
#include "pixora/tone/gaussianiir.h"

#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// nu is the share of the neighbour added at each step, boundary the gain applied at both line
// ends, and post the closing scale for all axes and steps together.
struct Recursion {
    float nu, boundary, post;
};

// Square and multiply: for e = 6 (binary 110) the result collects base^2 and base^4. An exponent
// of 0 gives 1.
double powInt(double base, long e)
{
    double r = 1.0;
    while (e > 0) {
        if (e & 1)
            r *= base;
        base *= base;
        e >>= 1;
    }
    return r;
}

// lambda, nu, B and P in double; nu, B and P then used as floats.
Recursion doubleCoefficients(float sigma, int numsteps, int dims)
{
    const float s2 = sigma * sigma;
    // Divides by numsteps, so callers return on 0 before asking for coefficients.
    const double lambda = static_cast<double>(s2) / (2.0 * numsteps);
    // nu is the root below 1 of lambda * (1 - nu)^2 = nu. With sigma = 2 and one step, lambda = 2,
    // nu = (5 - 3) / 4 = 0.5 and b = 2.
    const double nu = (1.0 + 2.0 * lambda - std::sqrt(1.0 + 4.0 * lambda)) / (2.0 * lambda);
    const double b = 1.0 / (1.0 - nu);
    // One pass over a line raises a constant by 1 / (1 - nu)^2, which equals lambda / nu, so the
    // inverse is taken once per axis and step. In the example above that is a gain of 4 and, for
    // one axis, p = 0.25.
    const double p = powInt(nu / lambda, static_cast<long>(dims) * numsteps);
    return {static_cast<float>(nu), static_cast<float>(b), static_cast<float>(p)};
}

// One pass along a line of `len` samples `stride` apart.
inline void linePass(float* s, long len, long stride, float nu, float b)
{
    // Starts as if s[0] continued for ever before the line: s[0] * (1 + nu + nu^2 + ...) = s[0] *
    // b. Without it the ends would darken.
    s[0] *= b;
    for (long i = 1; i < len; ++i)
        s[i * stride] += nu * s[(i - 1) * stride];
    // The same steady start for the way back. It has to follow the forward loop, which completes
    // the last sample. For len = 1 both loops are idle and the gain b * b is cancelled by the
    // final scale.
    s[(len - 1) * stride] *= b;
    for (long i = len - 1; i > 0; --i)
        s[(i - 1) * stride] += nu * s[i * stride];
}

void filter1d(float* v, long n, float sigma, int numsteps)
{
    if (numsteps == 0)
        return;
    const Recursion k = doubleCoefficients(sigma, numsteps, 1);
    for (int p = 0; p < numsteps; ++p)
        linePass(v, n, 1, k.nu, k.boundary);
    for (long i = 0; i < n; ++i)
        v[i] *= k.post;
}

bool accepted(long length, float sigma, int numsteps)
{
    // The negated comparison lets NaN through; writing sigma > 0 instead would change that.
    return length > 0 && !(sigma <= 0.0f) && numsteps >= 0;
}

struct Iir1dTag;

template <class T>
void filterInteger(T* data, long length, float sigma, int numsteps)
{
    if (data == nullptr || length <= 0)
        return;
    float* v = prim::threadScratch<float, Iir1dTag>(static_cast<size_t>(length));
    for (long i = 0; i < length; ++i)
        v[i] = static_cast<float>(data[i]);
    // Rejected parameters skip only the filter. The copy back still runs, and 8- and 16-bit values
    // survive the trip through float exactly.
    if (accepted(length, sigma, numsteps))
        filter1d(v, length, sigma, numsteps);
    for (long i = 0; i < length; ++i)
        data[i] = cv::saturate_cast<T>(v[i]);
}

// Rows of a float plane in groups of eight: eight independent recursions
// interleave, each row's own arithmetic unchanged.
void rowPasses(cv::Mat& m, int y0, int y1, int numsteps, float nu, float b)
{
    const int w = m.cols;
    int y = y0;
    for (; y + 8 <= y1; y += 8) {
        float* r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = m.ptr<float>(y + j);
        for (int p = 0; p < numsteps; ++p) {
            for (int j = 0; j < 8; ++j)
                r[j][0] *= b;
            // Sample i needs sample i - 1 of its own row but nothing from the other seven, so the
            // rows form the inner loop and the samples the outer one.
            for (int i = 1; i < w; ++i)
                for (int j = 0; j < 8; ++j)
                    r[j][i] += nu * r[j][i - 1];
            for (int j = 0; j < 8; ++j)
                r[j][w - 1] *= b;
            for (int i = w - 1; i > 0; --i)
                for (int j = 0; j < 8; ++j)
                    r[j][i - 1] += nu * r[j][i];
        }
    }
    // Fewer than eight rows left: each runs alone, with the same operations in the same order.
    for (; y < y1; ++y)
        for (int p = 0; p < numsteps; ++p)
            linePass(m.ptr<float>(y), w, 1, nu, b);
}

// Columns c0 .. c1 - 1 swept row by row: each column's arithmetic is that of
// a single-column pass, the inner loop runs across the band.
void columnPasses(cv::Mat& m, int c0, int c1, int numsteps, float nu, float b, float post)
{
    const int h = m.rows, n = c1 - c0;
    for (int p = 0; p < numsteps; ++p) {
        float* first = m.ptr<float>(0) + c0;
        for (int c = 0; c < n; ++c)
            first[c] *= b;
        // Row y must be complete before row y + 1 reads it, so the sweep goes down here and up
        // again below. With a single row neither sweep runs.
        for (int y = 1; y < h; ++y) {
            const float* prev = m.ptr<float>(y - 1) + c0;
            float* cur = m.ptr<float>(y) + c0;
            for (int c = 0; c < n; ++c)
                cur[c] += nu * prev[c];
        }
        float* last = m.ptr<float>(h - 1) + c0;
        for (int c = 0; c < n; ++c)
            last[c] *= b;
        for (int y = h - 1; y > 0; --y) {
            const float* next = m.ptr<float>(y) + c0;
            float* cur = m.ptr<float>(y - 1) + c0;
            for (int c = 0; c < n; ++c)
                cur[c] += nu * next[c];
        }
    }
    // Applied once after the last step; the row passes leave their gain in the data, and post
    // covers it too.
    for (int y = 0; y < h; ++y) {
        float* row = m.ptr<float>(y) + c0;
        for (int c = 0; c < n; ++c)
            row[c] *= post;
    }
}

} // namespace

void gaussianiir1d(unsigned short* data, long length, float sigma, int numsteps)
{
    filterInteger(data, length, sigma, numsteps);
}

void gaussianiir1d(unsigned char* data, long length, float sigma, int numsteps)
{
    filterInteger(data, length, sigma, numsteps);
}

void gaussianiir1d(float* data, long length, float sigma, int numsteps)
{
    if (data == nullptr || !accepted(length, sigma, numsteps))
        return;
    filter1d(data, length, sigma, numsteps);
}

void gaussianiir2d(cv::Mat& inOut, float sigma, int numsteps)
{
    // The mask keeps the depth and channel bits, which are what type() returns.
    if ((inOut.flags & 0xFFF) != CV_32FC1)
        throw "ERROR - gaussianiir2d - inOut.type()!=CV_32FC1";
    if (sigma <= 0.0f || numsteps < 0)
        throw "ERROR - gaussianiir2d - sigma <= 0 || numsteps < 0";
    // OpenCV gives matrices of more than two dimensions rows and cols of -1, so they leave
    // unchanged here. The checks above come first and throw even for an empty matrix.
    if (numsteps == 0 || inOut.empty() || inOut.dims > 2)
        return;
    // Worked out in float, unlike doubleCoefficients; swapping one for the other can alter the low
    // bits of the result.
    const float s2 = sigma * sigma;
    const float twoN = 2.0f * static_cast<float>(numsteps);
    const float lambda = s2 / twoN;
    const float nu = (1.0f + 2.0f * lambda - std::sqrt(1.0f + 4.0f * lambda)) / (2.0f * lambda);
    const float b = 1.0f / (1.0f - nu);
    // Exponent 2 * numsteps because rows and columns each add numsteps passes.
    const float post = static_cast<float>(powInt(static_cast<double>(nu / lambda), 2L * numsteps));

    const int rows = inOut.rows, cols = inOut.cols;
    const bool threads = prim::worthThreads(static_cast<long long>(rows) * cols * 4);
    // Groups of eight rows, then bands of columns, handed out dynamically: on
    // a busy machine one slow thread does not hold up the rest. Every line's
    // arithmetic is the same whichever thread runs it.
    const int groups = (rows + 7) / 8;
#pragma omp parallel for schedule(dynamic, 4) if (threads)
    // With 20 rows there are 3 groups, the last clipped to rows 16 to 19. The loop's closing
    // barrier guarantees finished rows before any column starts.
    for (int g = 0; g < groups; ++g)
        rowPasses(inOut, 8 * g, std::min(rows, 8 * g + 8), numsteps, nu, b);
    // Bands of 64 columns (a quarter of a page per row); the scale is taken
    // with the band while it is still in cache.
    constexpr int kBand = 64;
    // 150 columns give 3 bands: 0 to 63, 64 to 127 and 128 to 149. Bands share no column, so
    // threads never write the same sample.
    const int bands = (cols + kBand - 1) / kBand;
#pragma omp parallel for schedule(dynamic, 1) if (threads)
    for (int band = 0; band < bands; ++band)
        columnPasses(inOut, band * kBand, std::min(cols, (band + 1) * kBand), numsteps, nu, b, post);
}

void gaussianiir3d(float* volume, long width, long height, long depth, float sigma, int numsteps)
{
    if (volume == nullptr || width <= 0 || height <= 0 || depth <= 0 || sigma <= 0.0f || numsteps < 0)
        return;
    // Must come before the coefficients, where zero steps would divide by zero.
    if (numsteps == 0)
        return;
    const Recursion k = doubleCoefficients(sigma, numsteps, 3);
    // Distance between neighbours in z. In a 4 x 3 x 2 volume plane is 12, and x = 1, y = 2, z = 1
    // lies at 12 + 8 + 1 = 21.
    const long plane = width * height;
    for (long z = 0; z < depth; ++z)
        for (long y = 0; y < height; ++y)
            for (int p = 0; p < numsteps; ++p)
                linePass(volume + z * plane + y * width, width, 1, k.nu, k.boundary);
    for (long z = 0; z < depth; ++z)
        for (long x = 0; x < width; ++x)
            for (int p = 0; p < numsteps; ++p)
                linePass(volume + z * plane + x, height, width, k.nu, k.boundary);
    // Each line starts in the first plane and steps by a whole plane; the x and y lines above step
    // by 1 and by width.
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            for (int p = 0; p < numsteps; ++p)
                linePass(volume + y * width + x, depth, plane, k.nu, k.boundary);
    const long total = plane * depth;
    for (long i = 0; i < total; ++i)
        volume[i] *= k.post;
}
