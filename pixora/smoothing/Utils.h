#pragma once
// Small scalar helpers.

namespace Velmor {
namespace Utils {

int log2_fast(double x);
int log2_fast(float x);
int clamp(int v, int lo, int hi);
float clamp(float v, float lo, float hi);
float fract(float x);
float scurve(float x);

} // namespace Utils
} // namespace Velmor
