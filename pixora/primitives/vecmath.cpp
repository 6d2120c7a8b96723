/*
 * Applies one float operation per element, each result depending only on the same index of its
 * inputs. That independence lets OpenMP split the range into static chunks, and lets dst be
 * exactly a source array, but not a shifted overlap of one. A len of zero or less writes nothing.
 */
#include "pixora/primitives/vecmath.h"

#include <cmath>

namespace prim {

namespace {
// Below this, a team of threads costs more than it saves.
constexpr int kParallelLen = 1 << 16;
} // namespace

// The comparison is strict: 65536 elements stay on the calling thread, 65537 may use the team.
void vSet(float value, float* dst, int len)
{
#pragma omp parallel for schedule(static) if (len > kParallelLen)
    for (int i = 0; i < len; ++i)
        dst[i] = value;
}

void vDivI(const float* src, float* srcDst, int len)
{
#pragma omp parallel for schedule(static) if (len > kParallelLen)
    for (int i = 0; i < len; ++i)
        srcDst[i] = srcDst[i] / src[i];
}

// Divisors are not checked; under IEEE arithmetic 1 / 0 gives infinity and 0 / 0 gives NaN.
void vDiv(const float* a, const float* b, float* dst, int len)
{
#pragma omp parallel for schedule(static) if (len > kParallelLen)
    for (int i = 0; i < len; ++i)
        dst[i] = a[i] / b[i];
}

void vSub(const float* a, const float* b, float* dst, int len)
{
#pragma omp parallel for schedule(static) if (len > kParallelLen)
    for (int i = 0; i < len; ++i)
        dst[i] = a[i] - b[i];
}

void vAddC(const float* a, float c, float* dst, int len)
{
#pragma omp parallel for schedule(static) if (len > kParallelLen)
    for (int i = 0; i < len; ++i)
        dst[i] = a[i] + c;
}

void vAbs(const float* a, float* dst, int len)
{
#pragma omp parallel for schedule(static) if (len > kParallelLen)
    for (int i = 0; i < len; ++i)
        dst[i] = std::fabs(a[i]);
}

// A negative base with a non-integer x gives NaN.
void vPowx(const float* a, float x, float* dst, int len)
{
#pragma omp parallel for schedule(static) if (len > kParallelLen)
    for (int i = 0; i < len; ++i)
        dst[i] = std::pow(a[i], x);
}

// Zero gives minus infinity, negative input NaN.
void vLn(const float* a, float* dst, int len)
{
#pragma omp parallel for schedule(static) if (len > kParallelLen)
    for (int i = 0; i < len; ++i)
        dst[i] = std::log(a[i]);
}

} // namespace prim
