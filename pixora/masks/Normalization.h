#pragma once
// Chroma rescaling by a per-pixel gain taken from two luma planes.
#include <opencv2/core.hpp>

class Normalization {
public:
    // db and dr (CV_16UC1) move about 32769 by g = scale * clamp((after + 1024)
    // / (before + 1025), 0.5, 4), in place. before, after and dr must be
    // CV_16UC1 with at least db's rows and columns; only db's extent is used.
    static void normalizeDBDR(const cv::Mat& before, const cv::Mat& after, cv::Mat& db, cv::Mat& dr, float scale);
};
