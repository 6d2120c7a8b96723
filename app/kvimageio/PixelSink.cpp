/*
 * Gathers decoded samples, in rows or pieces of rows, into one malloc'ed RGB buffer and hands that
 * over as a record. A decoder calls begin() once the header is in the ImageFile, then put() or
 * row8() for the pixels, then release(). Alpha goes into the ImageFile itself, whose address
 * begin() keeps, so it must outlive those calls.
 */
#include "app/kvimageio/PixelSink.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Adding half the divisor rounds to nearest: file value 3 gives 131068 / 65535 = 1, and 1 goes
// back as 81918 / 32767 = 2. A file value may so shift by one, while a buffer value survives the
// round trip.
struct ScaleTables {
    uint16_t load[65536];
    uint16_t save[32768];
    ScaleTables()
    {
        for (uint32_t v = 0; v < 65536; ++v)
            load[v] = static_cast<uint16_t>((v * 32767u + 32767u) / 65535u);
        for (uint32_t v = 0; v < 32768; ++v)
            save[v] = static_cast<uint16_t>((v * 65535u + 16383u) / 32767u);
    }
};

const ScaleTables& tables()
{
    static const ScaleTables t;
    return t;
}

} // namespace

uint16_t toBuffer16(uint16_t fileValue)
{
    return tables().load[fileValue];
}

// Valid for indexes up to 32767; PixelSource::get() tests for larger samples before it looks them
// up.
const uint16_t* saveScaleTable()
{
    return tables().save;
}

uint16_t toFile16(uint16_t bufferValue)
{
    return bufferValue > 32767 ? 65535 : tables().save[bufferValue];
}

PixelSink::PixelSink(const char* who) : m_who(who)
{
}

PixelSink::~PixelSink()
{
    std::free(m_data8);
    std::free(m_data16);
}

void PixelSink::checkSize(int64_t width, int64_t height, int bits)
{
    if (width <= 0 || height <= 0)
        throw "kvImageLoad: the image has no pixels";
    // Each side is tested before the product, so the 64-bit multiplication cannot overflow.
    if (width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels)
        throw "kvImageLoad: image larger than 500 megapixels";
    // The record's row bytes are an int32.
    if (width * 3 * (bits == 8 ? 1 : 2) > std::numeric_limits<int32_t>::max())
        throw "kvImageLoad: image rows too long";
}

void PixelSink::begin(ImageFile& file)
{
    m_file = &file;
    checkSize(file.width, file.height, file.bits);
    const int64_t bytesPerSample = file.bits == 8 ? 1 : 2;
    m_rowBytes = int64_t(file.width) * 3 * bytesPerSample;
    m_colour = file.gray ? 1 : 3;
    const size_t size = size_t(m_rowBytes) * size_t(file.height);
    // Not zeroed: every byte is written by the decoder, and untouched pages
    // stay cheap until then.
    void* buf = std::malloc(size);
    if (!buf)
        throw "kvImageLoad: out of memory";
    if (file.bits == 8)
        m_data8 = static_cast<unsigned char*>(buf);
    else
        m_data16 = static_cast<uint16_t*>(buf);
    if (file.alpha)
        file.alphaSamples.assign(size_t(file.width) * file.height * bytesPerSample, 0);
}

// A channel below m_colour is colour, the one equal to it is alpha, later ones are dropped.
// Interleaved RGBA comes as first 0, count 4, and channel 3 is put aside; a separate green plane
// comes as first 1, count 1, and touches only d[1].
void PixelSink::put(int y, int x0, int n, const void* src, int first, int count)
{
    const int colour = m_colour;
    const size_t alphaIndex = size_t(y) * m_file->width + x0;
    if (m_data8) {
        const unsigned char* s = static_cast<const unsigned char*>(src);
        unsigned char* d = m_data8 + int64_t(y) * m_rowBytes + int64_t(x0) * 3;
        if (colour == 3 && first == 0 && count == 3) {
            std::memcpy(d, s, size_t(n) * 3);
            return;
        }
        unsigned char* a = m_file->alpha ? m_file->alphaSamples.data() + alphaIndex : nullptr;
        for (int i = 0; i < n; ++i, d += 3)
            for (int k = 0; k < count; ++k) {
                const int ch = first + k;
                const unsigned char v = s[size_t(i) * count + k];
                if (ch < colour) {
                    if (colour == 1)
                        d[0] = d[1] = d[2] = v;
                    else
                        d[ch] = v;
                } else if (ch == colour && a) {
                    a[i] = v;
                }
            }
        return;
    }
    const uint16_t* lut = tables().load;
    const uint16_t* s = static_cast<const uint16_t*>(src);
    uint16_t* d = reinterpret_cast<uint16_t*>(reinterpret_cast<unsigned char*>(m_data16) + int64_t(y) * m_rowBytes)
                  + int64_t(x0) * 3;
    if (colour == 3 && first == 0 && count == 3) {
        for (int i = 0; i < n * 3; ++i)
            d[i] = lut[s[i]];
        return;
    }
    // Alpha bypasses the table and stays in file scale, so it needs no rounding on the way back.
    uint16_t* a = m_file->alpha ? reinterpret_cast<uint16_t*>(m_file->alphaSamples.data()) + alphaIndex : nullptr;
    for (int i = 0; i < n; ++i, d += 3)
        for (int k = 0; k < count; ++k) {
            const int ch = first + k;
            const uint16_t v = s[size_t(i) * count + k];
            if (ch < colour) {
                if (colour == 1)
                    d[0] = d[1] = d[2] = lut[v];
                else
                    d[ch] = lut[v];
            } else if (ch == colour && a) {
                a[i] = v;
            }
        }
}

ImageIORecord PixelSink::release()
{
    ImageIORecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.data8 = m_data8;
    rec.data16 = m_data16;
    rec.rowBytes = static_cast<int32_t>(m_rowBytes);
    rec.width = m_file->width;
    rec.height = m_file->height;
    rec.bitsPerChannel = m_file->bits;
    // From here the destructor has nothing to free; the buffer belongs to the record's holder.
    m_data8 = nullptr;
    m_data16 = nullptr;
    return rec;
}
