#pragma once
// In-place application of a caller's 65536-entry 16-bit table to the plane of
// a one-plane 16-bit TImage. The caller sets the pointer and keeps the table.
#include "pixora/image/TImage.h"

class TLutY {
public:
    // Throws for an image of another type or a null table (nothing written).
    void apply(TImage& image);

    unsigned short* m_lutY_p;
};
