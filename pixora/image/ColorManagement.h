#pragma once
// Applies one Little CMS transform, made and owned by the caller, to three
// 16-bit planes (the host exchange's red, green, blue) or to rows of packed
// pixels. Rows run in parallel; the transform is shared by the threads.
class ColorManagement {
public:
    // Working space back to the exchange range: the transform's 16-bit result
    // halved (0..32767). Planes: height rows of width samples, rows stride
    // bytes apart (0: packed); in place.
    void convertProPhotoToDeviceOrSRGB(unsigned short** planes, int stride, int width, int height);
    // Exchange range into the working space: samples above 32767 count as
    // 32767, then doubled before the transform.
    void convertDeviceOrSRGBToProPhoto(unsigned short** planes, int stride, int width, int height);
    // Rows of width pixels from src to dst (may be src), one stride for both,
    // in the transform's own pixel format.
    void convert(const unsigned char* src, unsigned char* dst, int stride, int width, int height);

    // The cmsHTRANSFORM to apply; set by the caller, never created or deleted here.
    void* m_transform_p;
};
