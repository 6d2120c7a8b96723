/*
 * Smooths rows in place with a forward and then a backward recursion, each pixel pulled towards
 * its already smoothed neighbour. smoothRows picks a fixed channel count where it can, rowsOf
 * splits the rows into groups of four, and kernel runs a group side by side, because pixels within
 * one row depend on each other but rows do not.
 */
#include "pixora/smoothing/recursive.h"

namespace Velmor {
namespace Recursive {

namespace {

// R rows of C channels. The running neighbours live in registers instead of
// being reloaded from the samples just stored.
template <int R, int C>
void kernel(float* const* g, const float* const* v, float a, int w)
{
    // Holds the last result of each row and channel, the neighbour for the next step.
    float p[R * C];
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            p[r * C + c] = g[r][c];
    for (int x = 1; x < w; ++x)
        for (int r = 0; r < R; ++r) {
            const float k = v ? v[r][x] : a;
            float* s = g[r] + x * C;
            for (int c = 0; c < C; ++c) {
                // With k = 0.5 and samples 0, 8, the forward pass gives 0, 4 and the backward pass
                // 2, 4.
                const float cur = s[c] + k * (p[r * C + c] - s[c]);
                s[c] = cur;
                p[r * C + c] = cur;
            }
        }
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            p[r * C + c] = g[r][(w - 1) * C + c];
    for (int x = w - 2; x >= 0; --x)
        for (int r = 0; r < R; ++r) {
            // v[x + 1] weights the link between x and x + 1, the same weight the forward pass used
            // for it.
            const float k = v ? v[r][x + 1] : a;
            float* s = g[r] + x * C;
            for (int c = 0; c < C; ++c) {
                const float cur = s[c] + k * (p[r * C + c] - s[c]);
                s[c] = cur;
                p[r * C + c] = cur;
            }
        }
}

// Any channel count, one row at a time.
void generic(float* const* g, const float* const* v, float a, int n, int w, int ch)
{
    // Same arithmetic as kernel, with neighbours read back from the row.
    for (int r = 0; r < n; ++r) {
        float* s = g[r];
        for (int x = 1; x < w; ++x) {
            const float k = v ? v[r][x] : a;
            for (int c = 0; c < ch; ++c)
                s[x * ch + c] = s[x * ch + c] + k * (s[(x - 1) * ch + c] - s[x * ch + c]);
        }
        for (int x = w - 2; x >= 0; --x) {
            const float k = v ? v[r][x + 1] : a;
            for (int c = 0; c < ch; ++c)
                s[x * ch + c] = s[x * ch + c] + k * (s[(x + 1) * ch + c] - s[x * ch + c]);
        }
    }
}

template <int C>
void rowsOf(float* const* g, const float* const* v, float a, int n, int w)
{
    // Ten rows run as two groups of four and two single rows.
    int r = 0;
    for (; r + 4 <= n; r += 4)
        kernel<4, C>(g + r, v ? v + r : nullptr, a, w);
    for (; r < n; ++r)
        kernel<1, C>(g + r, v ? v + r : nullptr, a, w);
}

} // namespace

void smoothRows(float* const* rows, const float* const* v, float a, int n, int w, int ch)
{
    // A single pixel has no neighbour, and for w = 0 the backward start would lie before the row.
    if (w < 2)
        return;
    switch (ch) {
    case 1: rowsOf<1>(rows, v, a, n, w); return;
    case 2: rowsOf<2>(rows, v, a, n, w); return;
    case 3: rowsOf<3>(rows, v, a, n, w); return;
    case 4: rowsOf<4>(rows, v, a, n, w); return;
    default: generic(rows, v, a, n, w, ch); return;
    }
}

} // namespace Recursive
} // namespace Velmor
