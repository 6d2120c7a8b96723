#pragma once
// Plane-level guided filtering: normalise guide and input to float planes of
// full scale 1.0, fit the guided filter, evaluate it with the guide in its own
// sample type into the output. Both write the processor time of each step of a
// single pass to standard output.
#include <opencv2/core.hpp>

class TGFilter;

// One-plane guide (typically luma). filter: lent by the caller, or null for a
// filter of the call's own. passes other than 1 smooth the previous pass's
// result again, silently.
void filterGuidedByY(cv::Mat& out, const cv::Mat& in, const cv::Mat& guide, int r, float eps, TGFilter* filter,
                     int passes);

// Three-plane guide; the planes must share one type.
void filterGuidedByRGB(cv::Mat& out, const cv::Mat& in, const cv::Mat& guide0, const cv::Mat& guide1,
                       const cv::Mat& guide2, int r, float eps, TGFilter* filter, int passes);
