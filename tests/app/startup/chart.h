#pragma once
// A small test chart in exchange planes (samples 0..32767): a red patch on
// the left half, a neutral grey patch on the right half.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace startuptest {

struct Chart {
    int width = 24, height = 16;
    // Interleaved 16-bit RGB, full range.
    std::vector<uint16_t> rgb;
    bool isRed(int x, int) const { return x < width / 2; }
};

inline Chart makeChart(int width = 24, int height = 16)
{
    Chart c;
    c.width = width;
    c.height = height;
    c.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t* p = &c.rgb[(static_cast<size_t>(y) * width + x) * 3];
            if (c.isRed(x, y)) {
                p[0] = 52000;
                p[1] = 9000;
                p[2] = 8000;
            } else {
                p[0] = p[1] = p[2] = 30000;
            }
        }
    return c;
}

} // namespace startuptest
