#pragma once
// Element-wise exponential of float rows.

namespace prim {

// dst[i] = exp(scale * src[i]) for i < n, the product rounded to float first.
// Relative error within a few float ulps; results below FLT_MIN flush to 0,
// arguments above 88 give exp(88), NaN stays NaN;
// each element's value depends only on its input, never on n or on where the
// row starts (so row strips and column bands agree bit for bit). src and dst
// may be the same array.
void expScaled(const float* src, float scale, float* dst, int n);

} // namespace prim
