#pragma once
// Small pictures that show what a render must give back: saturated patches
// at odd and even offsets, 1-px lines of colour on colour, a chart of random
// flat rectangles (fixed seed) and, where the system has it, an 8-bit crop
// of a real photograph. Samples are 16-bit full range, interleaved R, G, B.
#include <QImage>
#include <QString>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace faithful {

struct Fixture {
    std::string name;
    int width = 64, height = 64;
    bool eightBit = false; // samples are v * 257 of 8-bit v
    std::vector<uint16_t> rgb;
    uint16_t* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint16_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    void fill(int x0, int y0, int w, int h, uint16_t r, uint16_t g, uint16_t b)
    {
        for (int y = y0; y < y0 + h && y < height; ++y)
            for (int x = x0; x < x0 + w && x < width; ++x) {
                uint16_t* p = at(x, y);
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
    }
};

inline Fixture blank(const std::string& name, uint16_t r, uint16_t g, uint16_t b)
{
    Fixture f;
    f.name = name;
    f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
    f.fill(0, 0, f.width, f.height, r, g, b);
    return f;
}

// Saturated and sky-blue patches of 5 x 5 at odd and even offsets on grey,
// a sky beside red among them.
inline Fixture patches()
{
    Fixture f = blank("patches", 30000, 30000, 30000);
    const uint16_t colours[8][3] = {{65535, 0, 0},     {0, 65535, 0},     {0, 0, 65535},        {0, 65535, 65535},
                                    {65535, 0, 65535}, {65535, 65535, 0}, {7987, 20000, 45000}, {65535, 65535, 65535}};
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 4; ++j) {
            const uint16_t* c = colours[(k + j) % 8];
            f.fill(1 + 8 * k - (j % 2), 2 + 15 * j + (k % 2), 5, 5, c[0], c[1], c[2]);
        }
    f.fill(40, 56, 6, 6, 65535, 0, 0);
    f.fill(46, 56, 6, 6, 7987, 20000, 45000);
    return f;
}

// 1-px lines of red, pink, yellow and green over bands of sky and green.
inline Fixture lines()
{
    Fixture f = blank("lines", 7987, 20000, 45000);
    f.fill(0, 32, 64, 32, 9000, 40000, 12000);
    const uint16_t colours[4][3] = {{60000, 3000, 3000}, {65535, 30000, 45000}, {60000, 58000, 2000},
                                    {4000, 50000, 4000}};
    for (int k = 0; k < 12; ++k) {
        const uint16_t* c = colours[k % 4];
        f.fill(3 + 5 * k, 0, 1, 64, c[0], c[1], c[2]);
        f.fill(0, 4 + 5 * k, 64, 1, c[(k + 1) % 3], c[(k + 2) % 3], c[k % 3]);
    }
    return f;
}

// Random flat rectangles from a fixed seed.
inline Fixture rectangles()
{
    Fixture f = blank("rectangles", 20000, 20000, 20000);
    std::mt19937 rng(35);
    std::uniform_int_distribution<int> pos(-4, 60), size(2, 20), level(0, 65535), pick(0, 3);
    for (int k = 0; k < 60; ++k) {
        const int x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
        uint16_t c[3];
        for (uint16_t& v : c)
            v = static_cast<uint16_t>(pick(rng) == 0 ? (level(rng) & 1) * 65535 : level(rng));
        f.fill(std::max(0, x), std::max(0, y), w + std::min(0, x), h + std::min(0, y), c[0], c[1], c[2]);
    }
    return f;
}

// A 64 x 64 crop of a photograph shipped with the desktop's wallpapers, as
// its decoded 8-bit samples; empty when the system has none.
inline Fixture photoCrop(int x0 = 700, int y0 = 420)
{
    Fixture f;
    f.name = "photo8";
    f.eightBit = true;
    QImage im(QStringLiteral("/usr/share/backgrounds/mate/nature/LadyBird.jpg"));
    if (im.isNull() || im.width() < x0 + f.width || im.height() < y0 + f.height)
        return f;
    im = im.convertToFormat(QImage::Format_RGB888);
    f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
    for (int y = 0; y < f.height; ++y) {
        const uchar* row = im.constScanLine(y0 + y) + 3 * x0;
        for (int i = 0; i < 3 * f.width; ++i)
            f.rgb[static_cast<size_t>(y) * 3 * f.width + i] = static_cast<uint16_t>(row[i] * 257);
    }
    return f;
}

// Every fixture this system can make.
inline std::vector<Fixture> all()
{
    std::vector<Fixture> v{patches(), lines(), rectangles()};
    Fixture photo = photoCrop();
    if (!photo.rgb.empty())
        v.push_back(photo);
    return v;
}

// The host's exchange sample of a fixture's sample: 8-bit shifted left by
// 7, 16-bit halved (as the host plug-in and the image library bring them).
inline uint16_t hostSample(const Fixture& f, uint16_t v)
{
    return f.eightBit ? static_cast<uint16_t>((v / 257) << 7) : static_cast<uint16_t>(v >> 1);
}

} // namespace faithful
