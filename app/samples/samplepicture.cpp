/*
 * Generates a synthetic picture and moves 16-bit RGB pictures to and from TIFF. makeSamplePicture
 * fills three horizontal bands pixel by pixel, then paints the swatch table over the middle band
 * and records each rectangle in the patch list. Colours are computed as doubles and become 16-bit
 * samples when a pixel is stored. The generator, writeTiff16 and readTiff share one packed layout,
 * with sample c of pixel (x, y) at (y * width + x) * 3 + c. Patches are not written to the file,
 * so a picture read back has none.
 */
#include "app/samples/samplepicture.h"

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace samples {
namespace {

struct Rgb {
    double r, g, b;  // 0..1, display-encoded
};

uint16_t to16(double v)
{
    // Clamping comes first, since a value outside 0..1 would not fit the 16-bit cast. lround takes
    // 0.5 * 65535 = 32767.5 up to 32768.
    return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

Rgb mix(const Rgb& a, const Rgb& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Hue 0..1 around the colour wheel at full saturation, scaled by value.
Rgb hueColour(double hue, double sat, double val)
{
    // Only the fraction of the hue counts, so 1.25 and 0.25 both give h = 1.5: sector 1, halfway
    // through (f = 0.5).
    const double h = (hue - std::floor(hue)) * 6.0;
    const int i = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    // p is the lowest channel, while q falls and t rises across a sector. Hue 0.25 with sat and
    // val 1 gives p = 0, q = 0.5 and the colour {0.5, 1, 0}.
    const double p = val * (1 - sat), q = val * (1 - sat * f), t = val * (1 - sat * (1 - f));
    switch (i) {
    case 0: return {val, t, p};
    case 1: return {q, val, p};
    case 2: return {p, val, t};
    case 3: return {p, q, val};
    case 4: return {t, p, val};
    default: return {val, p, q};
    }
}

// A small deterministic hash noise in -1..1, the same on every machine.
double noise(uint32_t x, uint32_t y)
{
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 16 bits map 0 to -1 and 65535 to 1.
    return (h & 0xFFFF) / 32767.5 - 1.0;
}

struct Swatch {
    const char* name;
    Rgb colour;
    bool grey;
};

// Top row: one saturated patch per colour range; bottom row: skin and greys.
const Swatch kSwatches[2][8] = {
    {{"red", {0.86, 0.08, 0.10}, false},
     {"orange", {0.95, 0.50, 0.08}, false},
     {"yellow", {0.93, 0.86, 0.12}, false},
     {"green", {0.15, 0.70, 0.20}, false},
     {"aqua", {0.10, 0.78, 0.80}, false},
     {"blue", {0.10, 0.22, 0.85}, false},
     {"purple", {0.50, 0.18, 0.75}, false},
     {"magenta", {0.85, 0.12, 0.68}, false}},
    {{"skin-light", {0.96, 0.80, 0.69}, false},
     {"skin-medium", {0.82, 0.60, 0.46}, false},
     {"skin-dark", {0.48, 0.32, 0.23}, false},
     {"grey-10", {0.10, 0.10, 0.10}, true},
     {"grey-30", {0.30, 0.30, 0.30}, true},
     {"grey-50", {0.50, 0.50, 0.50}, true},
     {"grey-75", {0.75, 0.75, 0.75}, true},
     {"white-95", {0.95, 0.95, 0.95}, true}},
};

} // namespace

Picture makeSamplePicture(int width, int height)
{
    Picture pic;
    // At the minimum of 64 x 48 a grid cell is 8 x 8 and the inset 2, so a patch still has 4 x 4
    // pixels.
    pic.width = std::max(width, 64);
    pic.height = std::max(height, 48);
    const int w = pic.width, h = pic.height;
    pic.rgb.assign(static_cast<size_t>(w) * h * 3, 0);

    const int skyEnd = h * 35 / 100, gridEnd = h * 70 / 100;
    const Rgb skyTop{0.12, 0.27, 0.62}, skyHorizon{0.78, 0.86, 0.95};
    const Rgb gridBack{0.42, 0.42, 0.42};

    // Does no bounds check: callers must keep x in 0..w-1 and y in 0..h-1.
    auto put = [&](int x, int y, const Rgb& c) {
        uint16_t* p = &pic.rgb[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = to16(c.r);
        p[1] = to16(c.g);
        p[2] = to16(c.b);
    };

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w;
            if (y < skyEnd) {
                // Sky: deep blue overhead to a pale horizon, a little warmer to the right.
                const double t = std::pow((y + 0.5) / skyEnd, 1.4);
                Rgb c = mix(skyTop, skyHorizon, t);
                c.r += 0.04 * u * t;
                put(x, y, c);
            } else if (y < gridEnd) {
                put(x, y, gridBack);
            } else if (x < w / 2) {
                // Smooth gradients: hue along x, brightness along y.
                const double v = (y - gridEnd + 0.5) / (h - gridEnd);
                // u stays below 0.5 here, so doubling it covers the whole colour wheel; brightness
                // falls from about 0.95 to 0.35 down the band.
                put(x, y, hueColour(u * 2.0, 0.65, 0.35 + 0.6 * (1.0 - v)));
            } else {
                // Fine texture: woven grass-like strands with a little grain.
                const double s = std::sin(x * 1.9) * std::sin(y * 2.3) * 0.5 + std::sin((x + y) * 0.7) * 0.3;
                const double n = noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) * 0.08;
                // s lies within -0.8..0.8 and n within -0.08..0.08, so l stays between 0.226 and
                // 0.674 and to16 clips nothing.
                const double l = 0.45 + 0.18 * s + n;
                put(x, y, {l * 0.75, l * 0.95, l * 0.45});
            }
        }
    }

    // Patch grid in the middle band: 8 columns, 2 rows, inset in their cells.
    const int cellW = w / 8, cellH = (gridEnd - skyEnd) / 2;
    // At 2400 x 1600 the cells are 300 x 280 and the insets 37 and 35, so the first patch starts
    // at (37, 595) and measures 226 x 210.
    const int insetX = std::max(2, cellW / 8), insetY = std::max(2, cellH / 8);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 8; ++col) {
            const Swatch& s = kSwatches[row][col];
            Patch p{s.name, col * cellW + insetX, skyEnd + row * cellH + insetY, cellW - 2 * insetX,
                    cellH - 2 * insetY, s.grey};
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x)
                    put(x, y, s.colour);
            pic.patches.push_back(p);
        }
    }
    return pic;
}

std::vector<unsigned char> srgbProfile()
{
    std::vector<unsigned char> bytes;
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only asks for the size; the second fills the buffer. Any
    // failure leaves bytes empty, which writeTiff16 takes as no profile.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

bool writeTiff16(const std::string& path, const Picture& picture, const std::vector<unsigned char>& icc)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The default strip size is worked out from the fields already set, so this must follow the
    // width, depth, channel count and compression.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (!icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
    bool ok = true;
    std::vector<uint16_t> row(static_cast<size_t>(picture.width) * 3);
    for (int y = 0; ok && y < picture.height; ++y) {
        // TIFFWriteScanline takes a non-const buffer and may swap bytes in it, so each row is
        // copied out of the const picture first.
        std::copy_n(&picture.rgb[static_cast<size_t>(y) * row.size()], row.size(), row.begin());
        ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    TIFFClose(tif);
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

// On failure icc and bitsPerSample may already hold the file's values; the picture is touched only
// once the format has been accepted.
bool readTiff(const std::string& path, Picture& picture, std::vector<unsigned char>& icc, int& bitsPerSample)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return false;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // An absent tag reads as the TIFF default, 1 bit and 1 sample per pixel, which the format
    // check below turns down.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    uint32_t iccSize = 0;
    void* iccData = nullptr;
    icc.clear();
    // The profile bytes belong to the TIFF handle, so they are copied before TIFFClose.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &iccData) && iccData)
        icc.assign(static_cast<unsigned char*>(iccData), static_cast<unsigned char*>(iccData) + iccSize);
    bool ok = (bits == 8 || bits == 16) && spp >= 3 && planar == PLANARCONFIG_CONTIG && w > 0 && h > 0;
    if (ok) {
        picture.width = static_cast<int>(w);
        picture.height = static_cast<int>(h);
        picture.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
        picture.patches.clear();
        std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; ok && y < h; ++y) {
            ok = TIFFReadScanline(tif, row.data(), y, 0) >= 0;
            for (uint32_t x = 0; ok && x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The source steps by spp and the target by 3, so extra channels are dropped:
                    // with spp 4, green of pixel 2 is read from index 9 and stored at offset 7 of
                    // its row.
                    const size_t s = static_cast<size_t>(x) * spp + c;
                    const uint16_t v = bits == 16 ? reinterpret_cast<const uint16_t*>(row.data())[s]
                                                  : static_cast<uint16_t>(row[s] * 257);
                    picture.rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = v;
                }
        }
    }
    bitsPerSample = bits;
    TIFFClose(tif);
    return ok;
}

} // namespace samples
