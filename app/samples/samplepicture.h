#pragma once
// A sample photograph of our own making for demonstrations and tests: a sky
// ramp, saturated colour patches (one per colour range of the HSL effect),
// skin tones, a grey scale, smooth gradients and a fine texture. Generated
// from formulas; nothing is taken from any other picture.
#include <cstdint>
#include <string>
#include <vector>

namespace samples {

struct Patch {
    std::string name;  // "red", "skin-light", "grey-50", ...
    int x, y, w, h;    // rectangle in pixels
    bool grey;         // a neutral patch (R = G = B)
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> rgb;  // interleaved R, G, B, 16 bits, rows packed
    std::vector<Patch> patches;
};

// The picture at the given size (at least 64 x 48; smaller sizes are raised).
Picture makeSamplePicture(int width, int height);

// An sRGB profile made by Little CMS, as bytes.
std::vector<unsigned char> srgbProfile();

// Writes a 16-bit RGB TIFF with the profile embedded (none when empty);
// false with a message on standard error when it cannot.
bool writeTiff16(const std::string& path, const Picture& picture, const std::vector<unsigned char>& icc);

// Reads a 16-bit or 8-bit RGB TIFF back (8-bit samples widened by 257) with
// its profile; false when it cannot.
bool readTiff(const std::string& path, Picture& picture, std::vector<unsigned char>& icc, int& bitsPerSample);

} // namespace samples
