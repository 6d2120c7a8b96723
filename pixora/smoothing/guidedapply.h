#pragma once
// Evaluation of fitted guided-filter coefficients with a guide of 8-bit,
// 16-bit or float samples (the loops behind TGFilter's applies).
//
// The coefficient grid may be smaller than the guide: guide pixel (i, j) then
// uses grid cell (min(i / sy, rows - 1), min(j / sx, cols - 1)) with
// sx = ceil(guide cols / grid cols), sy likewise. Float guides are read in the
// normalised scale, 8-bit and 16-bit ones in their raw scale.
#include <vector>

#include <opencv2/core.hpp>

namespace guidedapply {

extern const char* const kApplyGuide;

// Throws when no set-up has filled the coefficients.
void checkCoefficients(const cv::Mat& a);

// One-plane guide into an output of outType (8U, 16U or 32F), allocated by the
// caller, at least the guide's size. A guide of another type makes the output
// a copy of the guide.
void applyOne(const cv::Mat& a, const cv::Mat& b, const cv::Mat& guide, cv::Mat& out, int outType);

// Three-plane guide likewise.
void applyThree(const cv::Mat& a0, const cv::Mat& a1, const cv::Mat& a2, const cv::Mat& b,
                const std::vector<cv::Mat>& guide, cv::Mat& out, int outType);

// Three float guide planes, coefficients resized nearest-neighbour to the
// guide's size; out becomes a float plane of the guide's size.
void applyThreeNearest(const cv::Mat& a0, const cv::Mat& a1, const cv::Mat& a2, const cv::Mat& b,
                       const std::vector<cv::Mat>& guide, cv::Mat& out);

// Rounding to the nearest integer, ties to even, clamped to the sample range;
// NaN gives 0.
inline float roundClamped(float v, float hi)
{
    v = v > 0.f ? v : 0.f;
    v = v < hi ? v : hi;
    // Adding and removing 2^23 rounds a value below 2^23 in the current
    // (nearest-even) rounding mode.
    const float big = 8388608.0f;
    return (v + big) - big;
}

inline unsigned char sat8(float v) { return static_cast<unsigned char>(static_cast<int>(roundClamped(v, 255.f))); }
inline unsigned short sat16(float v)
{
    return static_cast<unsigned short>(static_cast<int>(roundClamped(v, 65535.f)));
}

} // namespace guidedapply
