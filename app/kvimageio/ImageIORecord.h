#pragma once
// The record and entries of the image-file library libkvImageIO, which the
// application loads by name on its stand-alone road. The layout crosses a
// library boundary, so it is fixed (little-endian, 56 bytes).
//
//   int  kvImageLoad(const char* path, ImageIORecord* rec, char** argv, int flags);
//   int  kvImageSave(const char* path, ImageIORecord* rec, int flags);
//
// Load fills a zeroed record and returns 0; the library owns the pixel
// buffer and the profile for the rest of the process. 16-bit samples arrive
// scaled to 0..32767 (x 32767/65535, rounded) and are scaled back on save.
// Save writes the same buffer back in the file's own format. Both throw a
// const char* text (static storage) on any failure; nothing is written over
// the original unless the whole new file is complete.
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct ImageIORecord {
    unsigned char* data8;    // interleaved R, G, B, 3 bytes a pixel (bitsPerChannel 8)
    uint16_t* data16;        // interleaved R, G, B, 6 bytes a pixel (any other depth)
    int32_t rowBytes;        // bytes from one row to the next of the buffer in use
    int32_t width;
    int32_t height;
    int32_t gap0;
    unsigned char* icc;      // profile bytes or null
    int64_t iccSize;
    int32_t bitsPerChannel;  // 8 or 16
    int32_t gap1;
};

static_assert(std::is_standard_layout<ImageIORecord>::value, "ImageIORecord must stay a plain record");
static_assert(sizeof(ImageIORecord) == 56, "ImageIORecord is 56 bytes");
static_assert(offsetof(ImageIORecord, data16) == 8, "data16");
static_assert(offsetof(ImageIORecord, rowBytes) == 16, "rowBytes");
static_assert(offsetof(ImageIORecord, width) == 20, "width");
static_assert(offsetof(ImageIORecord, height) == 24, "height");
static_assert(offsetof(ImageIORecord, icc) == 32, "icc");
static_assert(offsetof(ImageIORecord, iccSize) == 40, "iccSize");
static_assert(offsetof(ImageIORecord, bitsPerChannel) == 48, "bitsPerChannel");

extern "C" {
typedef int (*KvImageLoadFn)(const char* path, ImageIORecord* rec, char** argv, int flags);
typedef int (*KvImageSaveFn)(const char* path, ImageIORecord* rec, int flags);
}
