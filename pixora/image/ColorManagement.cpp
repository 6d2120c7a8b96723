/*
 * Runs pixels through a Little CMS transform row by row, on several threads when the image is
 * large enough. The planar conversions share one routine that gathers a row of three planes into
 * interleaved triplets in a thread's own scratch, transforms it in place and scatters it back,
 * with a per-sample function on each side to change the range. Packed rows need no gathering and
 * go straight to the transform.
 */
#include "pixora/image/ColorManagement.h"

#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>

namespace {

struct RowTag;

// Row of pixel rgb triplets between the planes and the transform; `in` and
// `out` rework the samples on the way.
template <class In, class Out>
void transformPlanes(void* transform, unsigned short** planes, int stride, int width, int height, In in, Out out)
{
    if (width <= 0 || height <= 0)
        return;
    if (transform == nullptr || planes == nullptr || !planes[0] || !planes[1] || !planes[2])
        throw "ERROR - ColorManagement - no transform or no planes";
    const long long rowBytes = 2LL * width;
    // A single row has no next row, so its stride is ignored; otherwise a nonzero stride must
    // cover 2 * width bytes, or the threads would write into each other's rows.
    const long long step = stride == 0 || height == 1 ? rowBytes : stride;
    if (step < rowBytes)
        throw "ERROR - ColorManagement - stride shorter than a row";
    const cmsHTRANSFORM t = static_cast<cmsHTRANSFORM>(transform);
#pragma omp parallel for schedule(static) if (prim::worthThreads(3 * rowBytes * height))
    for (int i = 0; i < height; ++i) {
        uint16_t* buf = prim::threadScratch<uint16_t, RowTag>(3 * static_cast<size_t>(width));
        uint16_t* row[3];
        for (int c = 0; c < 3; ++c)
            row[c] = reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(planes[c]) + i * step);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                buf[3 * x + c] = in(row[c][x]);
        // Input and output are the same buffer, so the transform must take and give three 16-bit
        // samples per pixel.
        cmsDoTransform(t, buf, buf, static_cast<cmsUInt32Number>(width));
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[c][x] = out(buf[3 * x + c]);
    }
}

inline uint16_t same(uint16_t v)
{
    return v;
}

} // namespace

void ColorManagement::convertProPhotoToDeviceOrSRGB(unsigned short** planes, int stride, int width, int height)
{
    transformPlanes(m_transform_p, planes, stride, width, height, same,
                    [](uint16_t v) { return static_cast<uint16_t>(v >> 1); });
}

// Doubling takes 32767 to 65534, so the full 65535 is not reached.
void ColorManagement::convertDeviceOrSRGBToProPhoto(unsigned short** planes, int stride, int width, int height)
{
    // Exchange samples are 0..32767; a stray top bit must not wrap white to
    // black, so anything above counts as 32767.
    transformPlanes(m_transform_p, planes, stride, width, height,
                    [](uint16_t v) { return static_cast<uint16_t>(std::min<int>(v, 32767) * 2); }, same);
}

void ColorManagement::convert(const unsigned char* src, unsigned char* dst, int stride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    if (m_transform_p == nullptr || src == nullptr || dst == nullptr)
        throw "ERROR - ColorManagement::convert - no transform or no pixels";
    const cmsHTRANSFORM t = static_cast<cmsHTRANSFORM>(m_transform_p);
#pragma omp parallel for schedule(static) if (prim::worthThreads(4LL * width * height))
    // The offset is formed in 64 bits: row 40000 at 60000 bytes a row starts at 2400000000, past
    // the range of int.
    for (int i = 0; i < height; ++i)
        cmsDoTransform(t, src + static_cast<long long>(i) * stride, dst + static_cast<long long>(i) * stride,
                       static_cast<cmsUInt32Number>(width));
}
