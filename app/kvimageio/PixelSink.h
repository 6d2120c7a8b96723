#pragma once
#include <cstdint>

#include "app/kvimageio/ImageFile.h"
#include "app/kvimageio/ImageIORecord.h"

// Turns a file's decoded samples into the record's interleaved RGB buffer:
// gray widened to RGB, the alpha channel put aside, 16-bit samples scaled
// to 0..32767. Owns the buffer until release().
class PixelSink {
public:
    explicit PixelSink(const char* who);
    ~PixelSink();
    PixelSink(const PixelSink&) = delete;
    PixelSink& operator=(const PixelSink&) = delete;

    // Throws a text when an image of that size is refused; decoders call
    // it before they allocate anything of that size.
    static void checkSize(int64_t width, int64_t height, int bits);

    // After the header: checks the limits, then allocates. Throws a text.
    void begin(ImageFile& file);

    // n pixels of row y from x0 on; each source pixel holds `count` samples
    // of the file's channels first..first+count-1 (colour, then alpha).
    void put(int y, int x0, int n, const void* src, int first, int count);

    // The buffer row for decoders that write RGB 8-bit directly.
    unsigned char* row8(int y) const { return m_data8 + int64_t(y) * m_rowBytes; }

    // Hands the buffer to the record; the sink no longer frees it.
    ImageIORecord release();

private:
    const char* m_who;
    ImageFile* m_file = nullptr;
    unsigned char* m_data8 = nullptr;
    uint16_t* m_data16 = nullptr;
    int64_t m_rowBytes = 0;
    int m_colour = 3;
};

// 16-bit file value to the buffer's 0..32767 and back, rounded.
uint16_t toBuffer16(uint16_t fileValue);
uint16_t toFile16(uint16_t bufferValue);
const uint16_t* saveScaleTable();  // 32768 entries
