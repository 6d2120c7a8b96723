#pragma once
#include <cstdint>

#include "app/exchange/IPCParams2.h"

// Turns a verdict other than 0 into the outcome: writes the scripting
// parameters first; status 1 gives -128 without alert and returns; every
// other status gives the alert with its text and -128 and throws the int 1.
void handleError(IPCParams2& record);

// Geometry of the exchange planes for a filter rectangle; false when the
// rectangle is empty or a size leaves int32.
struct PlaneGeometry {
    int64_t width = 0;
    int64_t height = 0;
    int64_t planeRowBytes = 0;
    int64_t interleavedRowBytes = 0;
    int64_t planeCount = 0; // plane row bytes x height + 64
};
bool planeGeometry(int64_t width, int64_t height, PlaneGeometry& g);
