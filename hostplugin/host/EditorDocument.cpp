/*
 * Converts between a picture's interleaved samples and a document with one packed buffer per
 * colour plane. documentFromRaster sizes the planes through allocate and fills them;
 * rasterFromDocument writes them back into an existing picture. 16-bit samples change scale on the
 * way, 8-bit ones are copied as they are.
 */
#include "hostplugin/host/EditorDocument.h"

#include <cstring>

int16 EditorDocument::imageMode() const
{
    if (planes == 1)
        return depth == 16 ? edModeGray16 : edModeGrayScale;
    return depth == 16 ? edModeRGB48 : edModeRGBColor;
}

void EditorDocument::allocate(int w, int h, int planeCount, int bits)
{
    width = w;
    height = h;
    planes = planeCount;
    depth = bits;
    for (int p = 0; p < 3; ++p) {
        if (p < planes)
            plane[p].assign(static_cast<size_t>(rowBytes() * height), 0);
        else
            plane[p].clear();
    }
}

EditorDocument documentFromRaster(const RasterImage& image)
{
    EditorDocument doc;
    doc.allocate(image.width, image.height, image.colours, image.bits);
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    // The step between pixels is channels(), while the loop covers colour planes only, so alpha is
    // stepped over.
    const int ch = image.channels();
    for (int p = 0; p < doc.planes; ++p) {
        if (doc.depth == 16) {
            uint16_t* dst = reinterpret_cast<uint16_t*>(doc.plane[p].data());
            // 65535 becomes 32768, and 32768 becomes 16384; fileFrom16 turns both back exactly.
            for (size_t i = 0; i < pixels; ++i)
                dst[i] = editorFrom16(image.samples[i * ch + p]);
        } else {
            uint8_t* dst = doc.plane[p].data();
            for (size_t i = 0; i < pixels; ++i)
                dst[i] = static_cast<uint8_t>(image.samples[i * ch + p]);
        }
    }
    return doc;
}

void rasterFromDocument(const EditorDocument& doc, RasterImage& image)
{
    // The count comes from the picture, so the document must have the same width and height or the
    // plane reads run past their end.
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    const int ch = image.channels();
    for (int p = 0; p < doc.planes && p < image.colours; ++p) {
        if (doc.depth == 16) {
            const uint16_t* src = reinterpret_cast<const uint16_t*>(doc.plane[p].data());
            for (size_t i = 0; i < pixels; ++i)
                image.samples[i * ch + p] = fileFrom16(src[i]);
        } else {
            const uint8_t* src = doc.plane[p].data();
            for (size_t i = 0; i < pixels; ++i)
                image.samples[i * ch + p] = src[i];
        }
    }
}
