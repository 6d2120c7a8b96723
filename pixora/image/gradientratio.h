#pragma once
// How strongly an effect changed the local gradients of a half-resolution
// luma: the Gaussian-weighted least-squares gain of the new plane's forward
// differences over the old plane's, regularised by c where both are flat.
#include <opencv2/core.hpp>

// Float work planes of the half size (border: 4 rows and columns larger),
// allocated by the caller so that they can be kept between calls.
struct GradientRatioWork {
    cv::Mat ax, ay, ny, num, den, border;
};

// ratio = (S(Nx Ax) + S(Ny Ay) + c) / (S(Ax^2) + S(Ay^2) + c), S the fixed 5x5
// Gaussian over 2 replicated pixels, all in single precision in that order.
// oldHalf and newHalf are 16-bit planes of one size; ratio is a float plane of
// that size that shares no memory with the work planes.
void gradientRatio(const cv::Mat& oldHalf, const cv::Mat& newHalf, float c, GradientRatioWork& w, cv::Mat& ratio);
