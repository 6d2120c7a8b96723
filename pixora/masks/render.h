#pragma once
// Merging the stroke plane into the mask, and the mask's level stretch.
#include <opencv2/core.hpp>

namespace maskops {

// out = lrint(value * s/255 + (1 - s/255) * base), saturated, per pixel of the
// stroke plane s; mode 1 keeps min(result, base), mode 2 max(result, base).
// out and base must have the stroke's size (out may be base).
void renderStroke(cv::Mat& out, const cv::Mat& stroke, const cv::Mat& base, uchar value, int mode);

// Level-stretch limits: low maps to 0, high to about 255.
struct Levels {
    int low = 0;
    int high = 255;
};

// g = trunc(clamp(contrast, 0, 1) * 100): levels g/2 and 255 - g.
Levels contrastLevels(float contrast);

// Both levels shifted down by trunc(clamp(offset, -1, 1) * 100), low kept in
// 0..254 and high in 1..255.
Levels offsetLevels(Levels levels, float offset);

// a = min(max(src - low, 0) * gain / 32, 255) (nearest, ties to even), gain = min(8160 / (high - low), 255),
// src being b when b has pixels (read over a's size), else a itself.
// Degenerate (high <= low) and identity (0, 255) levels leave a. False when
// a or b is not a usable 8-bit plane.
bool stretchLevels(cv::Mat& a, const cv::Mat& b, Levels levels);

// Regularisation of the guided feather for edge awareness eps (0.01..1):
// with t = 3 eps and k = trunc(t), (k + 1 - t) / 10^k.
float featherEpsilon(float eps);

} // namespace maskops
