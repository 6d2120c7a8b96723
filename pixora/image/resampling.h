#pragma once
// Halving and doubling of one-channel planes (2x), shrinking and enlarging by a
// whole factor (Nx), in-place border replication and a 3 x 3 morphological
// sharpening. Failures are thrown as const char*.
#include <opencv2/core.hpp>

// mode: 257 Gaussian pyramid step, 258 our own integer filter (16-bit planes),
// any other value the interpolation constant (1 nearest, 2 linear, 4 cubic).
// `out` must exist with in's type; the picture fills its top-left corner and
// the rows and columns beyond are replicated from the last ones computed.
void upSize2X(const cv::Mat& in, cv::Mat& out, int mode);
void downSize2X(const cv::Mat& in, cv::Mat& out, int mode);

// Interpolation constant only (1, 2, 4); factor >= 1.
void upSizeNX(const cv::Mat& in, cv::Mat& out, int factor, int mode);
void downSizeNX(const cv::Mat& in, cv::Mat& out, int factor, int mode);

// Our own shift-and-add 2x filters of 16-bit planes. The size is not read.
void simpleUpSize2X(const cv::Mat& in, cv::Mat& out, cv::Size size);
void simpleDownSize2X(const cv::Mat& in, cv::Mat& out);

// Columns 0 .. left - 1 copy column `left`, the last `right` columns copy the
// one before them, then whole rows likewise for top and bottom.
void extendBorder(cv::Mat& plane, int left, int top, int right, int bottom);

// Each sample of a 16-bit plane moves to the nearer of its 3 x 3 minimum and
// maximum (the minimum on a tie). Sizes `out` itself.
void extremeSharpen(const cv::Mat& in, cv::Mat& out);

// Kept entry points; they do nothing.
void YCMtoRGB(cv::Mat& c0, cv::Mat& c1, cv::Mat& c2);
void RGBtoYCM(cv::Mat& c0, cv::Mat& c1, cv::Mat& c2);
