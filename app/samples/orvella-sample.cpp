// Writes a 16-bit RGB TIFF with a profile: the sample photograph of our own
// making, or (--from) a copy of a photo in any format the image-file library
// reads, for tools that take TIFF only.
// Usage: orvella-sample OUT.tif [WIDTHxHEIGHT]   (default 2400x1600)
//        orvella-sample --from PHOTO OUT.tif
#include "app/kvimageio/ImageIORecord.h"
#include "app/samples/samplepicture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The image-file library beside this program.
std::string libraryPath(const char* argv0)
{
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length n.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the directory is empty
    // and dlopen gets the bare library name.
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    return dir + "libkvImageIO.so";
}

int fromPhoto(const char* argv0, const char* photo, const char* out)
{
    void* lib = dlopen(libraryPath(argv0).c_str(), RTLD_NOW | RTLD_LOCAL);
    // A library that does not open and one without the symbol both leave load null and share the
    // message below.
    auto load = lib ? reinterpret_cast<KvImageLoadFn>(dlsym(lib, "kvImageLoad")) : nullptr;
    if (!load) {
        std::fprintf(stderr, "orvella-sample: cannot load the image-file library: %s\n", dlerror());
        return 1;
    }
    ImageIORecord rec;
    std::memset(&rec, 0, sizeof rec);
    char* args[] = {const_cast<char*>(argv0), nullptr};
    // The loader can fail in two ways, by a nonzero return or by throwing a C string; both end in
    // exit status 1.
    try {
        if (load(photo, &rec, args, 0) != 0) {
            std::fprintf(stderr, "orvella-sample: cannot read %s\n", photo);
            return 1;
        }
    } catch (const char* text) {
        std::fprintf(stderr, "orvella-sample: cannot read %s: %s\n", photo, text);
        return 1;
    }
    samples::Picture pic;
    pic.width = rec.width;
    pic.height = rec.height;
    pic.rgb.resize(static_cast<size_t>(rec.width) * rec.height * 3);
    const bool eight = rec.bitsPerChannel == 8;
    for (int y = 0; y < rec.height; ++y) {
        // rowBytes counts bytes, so the 16-bit pointer is cast to a byte pointer before the row
        // offset is added.
        const unsigned char* row = (eight ? rec.data8 : reinterpret_cast<unsigned char*>(rec.data16)) +
                                   static_cast<size_t>(y) * rec.rowBytes;
        for (int x = 0; x < rec.width * 3; ++x) {
            // The library hands 16-bit samples over in 0..32767.
            const double v = eight ? row[x] * 257.0 : reinterpret_cast<const uint16_t*>(row)[x] * 65535.0 / 32767.0;
            // Both depths are stretched to 0..65535: 255 * 257 and 32767 * 65535 / 32767 each give
            // 65535. fmin caps a 16-bit sample above 32767, which would not fit the cast.
            pic.rgb[static_cast<size_t>(y) * rec.width * 3 + x] = static_cast<uint16_t>(std::lround(std::fmin(v, 65535.0)));
        }
    }
    std::vector<unsigned char> icc;
    if (rec.icc && rec.iccSize > 0)
        icc.assign(rec.icc, rec.icc + rec.iccSize);
    return samples::writeTiff16(out, pic, icc) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Any other argument count after --from falls through to the usage check, which catches the
    // leading dash.
    if (argc == 4 && std::strcmp(argv[1], "--from") == 0)
        return fromPhoto(argv[0], argv[2], argv[3]);
    if (argc < 2 || argc > 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s OUT.tif [WIDTHxHEIGHT]\n       %s --from PHOTO OUT.tif\n", argv[0], argv[0]);
        return 2;
    }
    int width = 2400, height = 1600;
    // The limit keeps the largest picture at 20000 * 20000 * 3 = 1.2 billion samples, or 2.4 GB of
    // pixel data.
    if (argc == 3 && (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
                      width > 20000 || height > 20000)) {
        std::fprintf(stderr, "bad size %s (WIDTHxHEIGHT, at most 20000 each)\n", argv[2]);
        return 2;
    }
    const samples::Picture picture = samples::makeSamplePicture(width, height);
    return samples::writeTiff16(argv[1], picture, samples::srgbProfile()) ? 0 : 1;
}
