#pragma once
// Recursive smoothing of a 1-D table: two passes of a first-order causal and
// anti-causal recursion whose pole t satisfies q (1 - t)^2 = t with q = sigma^2 / 4,
// each recursion starting from the steady state of a constant signal at its
// edge, then scaled by (t / q)^2 and rounded to nearest, saturated.
#include <cstdint>

// In place over n >= 2 entries; sigma > 0.
void smoothTable16u(uint16_t* table, int n, float sigma);
void smoothTable8u(uint8_t* table, int n, float sigma);
