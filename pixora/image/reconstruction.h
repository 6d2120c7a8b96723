#pragma once
// The two forms of TPImage::reconstructFull: whole planes, or bands of
// halfRows half-resolution rows with a margin each side, cut from the same
// planes, so that a full-size picture needs no whole-picture work planes.
// Every step is local (cubic and linear 2x resampling, forward differences,
// a 5x5 Gaussian), so both give the same samples.
#include <opencv2/core.hpp>

namespace reconstruction {

// Half rows beyond a band that its rows read (with room to spare).
constexpr int kMarginHalfRows = 16;
// Half rows of a band of a full-size picture.
constexpr int kBandHalfRows = 512;

void whole(const cv::Mat& oldY, const cv::Mat& newHalfY, cv::Mat& out, float gain, float floor);
// out must be allocated at oldY's size and share no memory with the inputs.
void inBands(const cv::Mat& oldY, const cv::Mat& newHalfY, cv::Mat& out, float gain, float floor, int halfRows);

} // namespace reconstruction
