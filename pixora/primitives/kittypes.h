#pragma once
// Size and point records in the shape the exported signatures use.

struct IppiSize {
    int width;
    int height;
};

struct IppiPoint {
    int x;
    int y;
};
