#pragma once
// Repeated box smoothing of the planes of a filter-graph image.
#include "pixora/image/TImage.h"
#include "pixora/image/TProgress.h"

// Smooths each plane of in_p (one 16-bit plane, or two 8-bit planes) with
// `passes` box means of side 2r + 1 over reflected borders, writing out_p,
// which must have in_p's type and size. Radii of 54 and more work at 1/k of
// the size (k = int(radius / 54) + 1, r = radius / k) and enlarge back
// bilinearly. A radius or pass count below 1 copies in_p into out_p. in_p and
// out_p may be the same image. Progress advances one step per pass and once
// at the end; false when it answers stop (the planes then stay partly
// written), else true. Throws a const char* on mismatched or unsupported
// types and on an image smaller than the scale factor.
bool tFilterBox(const TImage* in_p, TImage* out_p, int radius, int passes, TProgress* progress);
