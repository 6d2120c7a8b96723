#pragma once
// What a load remembers about a file so that the save writes it back the
// same way: format, layout, alpha, compression and the metadata the format
// can carry.
#include <cstdint>
#include <string>
#include <vector>

enum class FileFormat { Tiff, Png, Jpeg };

// One TIFF tag carried through a load and save.
struct TiffTag {
    enum Kind { Text, Short, Float, Bytes } kind;
    uint32_t tag;
    std::string text;
    uint16_t shortValue = 0;
    float floatValue = 0;
    std::vector<unsigned char> bytes;
};

struct PngText {
    int compression;
    std::string key, text, lang, langKey;
};

struct ImageFile {
    FileFormat format = FileFormat::Tiff;
    int width = 0, height = 0;
    int bits = 8;               // 8 or 16, as in the file
    bool gray = false;          // one colour channel in the file
    bool alpha = false;         // one extra channel kept aside
    std::vector<unsigned char> alphaSamples;  // width x height, file depth, unscaled
    std::vector<unsigned char> icc;

    // TIFF
    uint16_t compression = 5;   // LZW for new files
    uint16_t predictor = 1;
    uint16_t planar = 1;
    uint16_t extraSampleType = 2;  // unassociated alpha
    bool tiled = false;
    uint32_t rowsPerStrip = 0, tileWidth = 0, tileHeight = 0;
    std::vector<TiffTag> tags;

    // JPEG
    int quality = 95;
    bool progressive = false;
    bool jfif = true;
    int densityUnit = 0, xDensity = 1, yDensity = 1;
    int hSamp = 2, vSamp = 2;   // luma sampling factors
    std::vector<std::pair<int, std::vector<unsigned char>>> markers;  // APPn (but ICC) and COM

    // PNG
    bool hasSrgb = false, hasGamma = false, hasChrm = false, hasPhys = false, hasTime = false;
    int srgbIntent = 0;
    int32_t gamma = 0;
    int32_t chrm[8] = {};
    uint32_t physX = 0, physY = 0;
    int physUnit = 0;
    uint16_t timeValues[6] = {};
    std::vector<PngText> texts;
    std::vector<unsigned char> exif;
};

// Limits of what the library accepts; nothing larger is allocated.
constexpr int64_t kMaxPixels = 500000000;
constexpr int64_t kMaxIccBytes = 16 << 20;
