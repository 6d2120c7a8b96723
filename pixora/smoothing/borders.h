#pragma once
// Replicate the pixels next to the outer bands of a raw image buffer into the
// bands, in place. The buffer holds the whole image, bands included.
#include "pixora/primitives/kittypes.h"

void extendBorder(float* buffer, int step, IppiSize size, int top, int bottom, int left, int right);
void extendBorder(unsigned char* buffer, int step, IppiSize size, int top, int bottom, int left, int right);
void extendBorder3C(unsigned char* buffer, int step, IppiSize size, int top, int bottom, int left, int right);
