#pragma once
// Brush dabs on the stroke plane. A dab of radius r covers the (2r+1)^2 square
// centred on its centre; element (i, j) of the square lies at distance
// sqrt((i-r)^2 + (j-r)^2) (single precision) from the centre.
#include <opencv2/core.hpp>

namespace maskops {

// The part of the dab square inside the drawable rectangle: square rows
// row0..row1-1 and columns col0..col1-1, whose first element lands on plane
// pixel (x, y).
struct DabWindow {
    int col0 = 0, col1 = 0, row0 = 0, row1 = 0, x = 0, y = 0;

    bool empty() const { return col1 <= col0 || row1 <= row0; }
    cv::Rect planeRect() const { return empty() ? cv::Rect() : cv::Rect(x, y, col1 - col0, row1 - row0); }
};

// Window of a dab centred on centre with radius r >= 0, clipped to the
// inclusive rectangle (x0, y0) .. (x1, y1).
DabWindow dabWindow(cv::Point centre, int r, int x0, int y0, int x1, int y1);

// The picture's colour at half resolution: luma 0..1 (float) and the 16-bit
// colour-difference planes, all of the stroke plane's size at least.
struct ColorPlanes {
    cv::Mat y, dr, db;
};

// Reference colour: luma and the two colour differences / 65535.
struct ColorRef {
    double y = 0.0, r = 0.0, b = 0.0;
};

// The colour at p, p moved to the nearest pixel of the planes first.
ColorRef colorAt(const ColorPlanes& planes, cv::Point p);

// v = trunc(value * flow), kept within 0..255.
uchar dabValue(uchar value, float flow);

// Pixels of the window at distance <= r become v.
void hardDab(cv::Mat& stroke, const DabWindow& w, cv::Point centre, int r, uchar v);

// Soft dab through the falloff table: plain (colors null) or colour-aware,
// comparing each pixel's colour with ref.
void softDab(cv::Mat& stroke, const DabWindow& w, cv::Point centre, uchar v, const float* lut,
             const ColorPlanes* colors, const ColorRef& ref);

// Soft dab that evaluates the smooth-step falloff from inner to outer per pixel.
void softDabDirect(cv::Mat& stroke, const DabWindow& w, cv::Point centre, int outer, int inner,
                   uchar v, const ColorPlanes* colors, const ColorRef& ref);

} // namespace maskops
