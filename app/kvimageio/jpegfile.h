#pragma once
#include <cstdio>

#include "app/kvimageio/ImageFile.h"
#include "app/kvimageio/PixelSink.h"
#include "app/kvimageio/PixelSource.h"

// JPEG through libjpeg-turbo: 8-bit RGB or gray; APPn markers (EXIF among
// them) and the ICC profile kept; CMYK refused.
void loadJpeg(FILE* in, ImageFile& file, PixelSink& sink);
void saveJpeg(FILE* out, const ImageFile& file, const PixelSource& src);
