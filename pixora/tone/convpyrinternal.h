#pragma once
// Internal to the library. Kept out of ConvPyr.h: a global log2(unsigned)
// beside <cmath> makes log2(int) ambiguous for every includer.
#include <opencv2/core.hpp>

// Number of right shifts that bring v down to 1 (0 for 0 and 1).
int log2(unsigned int v);

// Placeholders for fine-structure operations: they touch nothing, return 1.
int finezzaProcForPixelOp(cv::Mat a, cv::Mat b, cv::Mat c, cv::Mat d, float x);
int finezzaProcForFilterOp(cv::Mat a, cv::Mat b, cv::Mat c, cv::Mat d, float x);
int finezzaProcForEdgeOp(cv::Mat a, cv::Mat b, cv::Mat c, cv::Mat d, float x);
