// Writes the sample photograph as a 16-bit RGB TIFF with an sRGB profile.
// Usage: orvella-sample OUT.tif [WIDTHxHEIGHT]   (default 2400x1600)
#include "app/samples/samplepicture.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT.tif [WIDTHxHEIGHT]\n", argv[0]);
        return 2;
    }
    int width = 2400, height = 1600;
    if (argc == 3 && (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
                      width > 20000 || height > 20000)) {
        std::fprintf(stderr, "bad size %s (WIDTHxHEIGHT, at most 20000 each)\n", argv[2]);
        return 2;
    }
    const samples::Picture picture = samples::makeSamplePicture(width, height);
    return samples::writeTiff16(argv[1], picture, samples::srgbProfile()) ? 0 : 1;
}
