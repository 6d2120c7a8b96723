/*
 * Rebuilds rows of a file's samples from the RGB buffer and the alpha the load kept, undoing what
 * PixelSink::put() did. It holds references to the record and the ImageFile, so both must outlive
 * it. An encoder asks get() for the channels it wants in a destination of n * count samples.
 */
#include "app/kvimageio/PixelSource.h"

#include <cstring>

#include "app/kvimageio/PixelSink.h"

PixelSource::PixelSource(const ImageIORecord& rec, const ImageFile& file)
    : m_rec(rec), m_file(file), m_colour(file.gray ? 1 : 3)
{
}

void PixelSource::get(int y, int x0, int n, void* dst, int first, int count) const
{
    // With the alpha flag set but no samples kept, the alpha channel is written as fully opaque:
    // 255, or 65535 at 16 bits.
    const bool alpha = m_file.alpha && !m_file.alphaSamples.empty();
    const size_t alphaIndex = size_t(y) * m_rec.width + x0;
    if (m_file.bits == 8) {
        const unsigned char* s = m_rec.data8 + int64_t(y) * m_rec.rowBytes + int64_t(x0) * 3;
        unsigned char* d = static_cast<unsigned char*>(dst);
        if (m_colour == 3 && first == 0 && count == 3) {
            std::memcpy(d, s, size_t(n) * 3);
            return;
        }
        const unsigned char* a = alpha ? m_file.alphaSamples.data() + alphaIndex : nullptr;
        for (int i = 0; i < n; ++i, s += 3)
            for (int k = 0; k < count; ++k) {
                const int ch = first + k;
                unsigned char v = 255;
                if (ch < m_colour)
                    v = s[ch];
                else if (a)
                    v = a[i];
                d[size_t(i) * count + k] = v;
            }
        return;
    }
    const uint16_t* s = reinterpret_cast<const uint16_t*>(reinterpret_cast<const unsigned char*>(m_rec.data16)
                                                          + int64_t(y) * m_rec.rowBytes)
                        + int64_t(x0) * 3;
    uint16_t* d = static_cast<uint16_t*>(dst);
    const uint16_t* lut = saveScaleTable();
    if (m_colour == 3 && first == 0 && count == 3) {
        // The table ends at 32767, so a larger sample is taken as white before the lookup: 32768
        // gives 65535.
        for (int i = 0; i < n * 3; ++i)
            d[i] = s[i] > 32767 ? 65535 : lut[s[i]];
        return;
    }
    const uint16_t* a = alpha ? reinterpret_cast<const uint16_t*>(m_file.alphaSamples.data()) + alphaIndex : nullptr;
    for (int i = 0; i < n; ++i, s += 3)
        for (int k = 0; k < count; ++k) {
            const int ch = first + k;
            uint16_t v = 65535;
            if (ch < m_colour)
                v = s[ch] > 32767 ? 65535 : lut[s[ch]];
            else if (a)
                v = a[i];
            d[size_t(i) * count + k] = v;
        }
}
