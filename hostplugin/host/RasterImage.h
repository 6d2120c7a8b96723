#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A picture as read from or written to a TIFF or PNG file: interleaved
// samples at the file's scale (0..255 or 0..65535), colour channels first
// and the alpha channel, if any, last.
struct RasterImage {
    enum class Format { Tiff, Png };

    int width = 0;
    int height = 0;
    int colours = 0;          // 1 grey, 3 RGB
    bool alpha = false;
    bool alphaAssociated = false; // TIFF extra-sample kind, kept on writing
    int bits = 0;             // 8 or 16
    Format format = Format::Tiff;
    int tiffCompression = 1;  // kept on writing when the codec is present
    std::vector<uint16_t> samples;
    std::vector<uint8_t> icc;

    int channels() const { return colours + (alpha ? 1 : 0); }
    size_t sampleCount() const { return static_cast<size_t>(width) * height * channels(); }
};
