#include "pixora/primitives/expf.h"

// Floating compares here never trap on our data; without this GCC keeps the
// clamps as branches and the row loop stays scalar.
#pragma GCC optimize("no-trapping-math")

#include <cstdint>
#include <cstring>

namespace prim {

namespace {

// Cephes-style expf written so the row loop vectorises: round-to-nearest
// through the 1.5 * 2^23 trick, Cody-Waite reduction, degree-6 polynomial.
inline float expOne(float x)
{
    const float lo = -87.33f;
    float c = x >= -87.0f ? x : -87.0f; // NaN takes the safe path, restored below
    c = c > 88.0f ? 88.0f : c;
    const float t = c * 1.44269504088896341f;
    const float n = (t + 12582912.0f) - 12582912.0f;
    float r = c - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * (r * r) + r + 1.0f;
    const int32_t bits = (static_cast<int32_t>(n) + 127) << 23;
    float pow2;
    std::memcpy(&pow2, &bits, sizeof pow2);
    const float y = p * pow2;
    const float z = x < lo ? 0.0f : y;
    return x == x ? z : x;
}

} // namespace

// Wider vectors where the processor has them; the same IEEE operations in
// every clone, so the results do not depend on the machine.
__attribute__((target_clones("avx2", "default")))
void expScaled(const float* src, float scale, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = expOne(scale * src[i]);
}

} // namespace prim
