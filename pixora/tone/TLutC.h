#pragma once
// In-place application of a caller's 65536-entry 16-bit table (the second
// pointer) to the plane of a one-plane 16-bit TImage. The caller sets the
// pointers and keeps the tables; the first pointer is not read here.
#include "pixora/image/TImage.h"

class TLutC {
public:
    // Throws for an image of another type or a null table (nothing written).
    void apply(TImage& image);
    // Reads in's half-size luminance and writes nothing to out.
    void apply(const TImage& in, TImage& out);

    unsigned short* m_lutY_p;
    unsigned short* m_lutC_p;
};
