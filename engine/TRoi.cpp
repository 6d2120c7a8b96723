#include "engine/TRoi.h"

TRoi::TRoi(int w, int h, int x, int y, int dec)
{
    set(w, h, x, y, dec);
}

bool TRoi::set(int w_, int h_, int x_, int y_, int dec_)
{
    w = w_;
    h = h_;
    dec = dec_;
    // % truncates toward zero, so does the rounding.
    x = x_ - x_ % 2;
    y = y_ - y_ % 2;
    return x == x_ && y == y_;
}

bool TRoi::operator==(const TRoi& o) const
{
    return w == o.w && h == o.h && x == o.x && y == o.y && dec == o.dec;
}

void TRoi::makeInside(int width, int height)
{
    if (x < 0)
        x = 0;
    if (x >= width)
        x = width;
    if (y < 0)
        y = 0;
    if (y >= height)
        y = height;

    // A decimation of 0 cannot get here: x and y are already inside.
    if (w * dec + x > width)
        w = (width - x) / dec;
    if (h * dec + y > height)
        h = (height - y) / dec;

    if (w < 0)
        w = 0;
    if (w > width)
        w = width;
    if (h < 0)
        h = 0;
    if (h > height)
        h = height;

    if (dec < 1)
        dec = 1;
    if (dec >= 33)
        dec = 32;
}
