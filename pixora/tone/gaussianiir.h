#pragma once
// Recursive Gaussian smoothing (Alvarez-Mazorra): per axis, numsteps passes
// of a first-order causal and anti-causal recursion with pole nu, each line
// end scaled by 1 / (1 - nu), and a final scale that keeps constants. In place.
// Internal to the library.
#include <opencv2/core.hpp>

// Data unchanged when length < 1, sigma <= 0 or numsteps < 0 (a NaN sigma
// passes). Integer variants round to nearest and saturate.
void gaussianiir1d(unsigned short* data, long length, float sigma, int numsteps);
void gaussianiir1d(unsigned char* data, long length, float sigma, int numsteps);
void gaussianiir1d(float* data, long length, float sigma, int numsteps);
// CV_32FC1 only; throws a const char* on another type, sigma <= 0 or
// numsteps < 0, before touching the matrix.
void gaussianiir2d(cv::Mat& inOut, float sigma, int numsteps);
// Volume with x fastest, then y, then z, densely packed. Unchanged when
// sigma <= 0 or numsteps < 0.
void gaussianiir3d(float* volume, long width, long height, long depth, float sigma, int numsteps);
