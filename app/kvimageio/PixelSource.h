#pragma once
#include <cstdint>

#include "app/kvimageio/ImageFile.h"
#include "app/kvimageio/ImageIORecord.h"

// The other way round: file-order samples from the record's buffer. Gray
// files take the first sample, alpha comes back from the load, 16-bit
// samples are scaled back to 0..65535.
class PixelSource {
public:
    PixelSource(const ImageIORecord& rec, const ImageFile& file);

    // Same meaning as PixelSink::put, in the file's depth.
    void get(int y, int x0, int n, void* dst, int first, int count) const;

    const unsigned char* row8(int y) const { return m_rec.data8 + int64_t(y) * m_rec.rowBytes; }

private:
    const ImageIORecord& m_rec;
    const ImageFile& m_file;
    int m_colour;
};
