#pragma once
// The steps shared by the 256-bin and 1024-bin histogram transfers.

namespace histmatch {

constexpr int kMaxBins = 1024;

// Truncation toward zero, saturated to the int range; NaN gives 0.
int truncToInt(float v);

// Three-tap smoothing of n >= 2 bins in place, results truncated toward zero;
// the last bin uses the already smoothed bin before it.
void smoothBins(int* bins, int n);

// Clip level for strength s, total count n and top-bin fraction q; meanScale
// is 1/bins.
int clipLevel(float s, float n, float q, double meanScale);

// Gaussian smoothing of n <= kMaxBins bins in place with width sigma, the
// radius trunc(3 sigma) capped at cap; a radius below 1 changes nothing.
void gaussSmooth(int* h, int n, float sigma, int cap);

// F[0..n] of n <= kMaxBins bins: cumulative counts normalised to 1 with a ramp
// of 1/(1000 n) per bin from bin 1 on. Returns false (F untouched) when the
// counts sum to 0 or less.
bool normalizedCumulative(const int* h, int n, float* F);

// X[1..n]: where each source cumulative value lands among the target's, in
// target bins (0..n-1). Counts summing to 0 or less on either side give the
// identity X[k] = k - 1. X[0] is not written.
void matchPositions(const int* source, const int* target, int n, float* X);

} // namespace histmatch
