#pragma once
// One view region: a size in decimated pixels, an origin in full-resolution
// pixels (kept even, so half-resolution planes line up) and a decimation.

class TRoi {
public:
    TRoi(int w = 0, int h = 0, int x = 0, int y = 0, int dec = 1);

    // Returns true when x and y were already even.
    bool set(int w, int h, int x, int y, int dec);
    bool operator==(const TRoi& other) const;
    // Fits the region into a picture of width x height full-resolution pixels.
    void makeInside(int width, int height);

    int w;
    int h;
    int x;
    int y;
    int dec;
};
