#pragma once
#include <cstdint>
#include <vector>

#include "hostplugin/api/EditorPluginAPI.h"
#include "hostplugin/host/RasterImage.h"

// The document as the editor holds it: one buffer per colour plane, rows
// packed, samples of 1 byte (0..255) or 2 bytes (0..32768, the editor's
// 16-bit scale).
struct EditorDocument {
    int width = 0;
    int height = 0;
    int planes = 0; // 1 grey, 3 RGB
    int depth = 8;  // 8 or 16
    std::vector<uint8_t> plane[3];

    int sampleSize() const { return depth / 8; }
    int64_t rowBytes() const { return static_cast<int64_t>(width) * sampleSize(); }
    int16 imageMode() const;
    void allocate(int w, int h, int planeCount, int bits);
};

// File scale 0..65535 to the editor's 0..32768 and back.
inline uint16_t editorFrom16(uint16_t s)
{
    return static_cast<uint16_t>((static_cast<uint32_t>(s) * 32768u + 32767u) / 65535u);
}
inline uint16_t fileFrom16(uint16_t e)
{
    uint32_t v = (static_cast<uint32_t>(e) * 65535u + 16384u) / 32768u;
    return static_cast<uint16_t>(v > 65535u ? 65535u : v);
}

// The colour channels of a picture into a document, and back (alpha and
// profile stay in the picture).
EditorDocument documentFromRaster(const RasterImage& image);
void rasterFromDocument(const EditorDocument& doc, RasterImage& image);
