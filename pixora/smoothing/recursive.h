#pragma once
// First-order recursive smoothing of image rows, shared by the domain-transform
// and adaptive-manifold filters.

namespace Velmor {
namespace Recursive {

// Smooths n rows of w samples with ch interleaved channels in place: forward,
// x <- x + v[x] * (x-1 - x) for x = 1 .. w-1, then backward,
// x <- x + v[x+1] * (x+1 - x) for x = w-2 .. 0, in single precision in that
// order. v[r] holds row r's link weights; a null v uses the constant a. Rows
// are carried together so their recursions overlap in the pipeline.
void smoothRows(float* const* rows, const float* const* v, float a, int n, int w, int ch);

} // namespace Recursive
} // namespace Velmor
