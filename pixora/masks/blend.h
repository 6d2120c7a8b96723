#pragma once
// Compositing of an effect's result over its input through a brush mask.
#include <opencv2/core.hpp>

// out = in0 + a * (X - in0), a = mask / 255 * opacity (opacity alone without a
// mask), X = in1 (mode 0), min(in0, in1) (mode 1) or max(in0, in1) (mode 2).
// Float arithmetic; 8-bit and 16-bit results truncated toward zero. in0 and in1
// are 8u, 16u or 32f one-channel planes of one size and type; a non-empty mask
// is an 8-bit plane at least as large. Empty in0 or in1: nothing happens. out
// may be in0 or in1. Throws const char* on bad input.
void blendAlpha(const cv::Mat& in0, const cv::Mat& in1, const cv::Mat& mask, cv::Mat& out,
                float opacity, int mode);

// dst = src * factor, to the nearest integer (ties to even) and clamped to
// 0..255, over width x height bytes with the given row strides.
void blendC(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, int width,
            int height, float factor);
