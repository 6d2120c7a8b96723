#pragma once
#include <string>

#include "app/kvimageio/ImageFile.h"
#include "app/kvimageio/PixelSink.h"
#include "app/kvimageio/PixelSource.h"

// TIFF through libtiff: 8 or 16 bits, gray or RGB with at most one extra
// (alpha) channel, strips or tiles, contiguous or planar. Compression,
// predictor, layout, profile and the common descriptive tags are kept.
// CMYK, Lab, palette and floating-point images are refused.
// Reads from an open descriptor, which stays open; `name` is for messages.
void loadTiff(int fd, const char* name, ImageFile& file, PixelSink& sink);
// Writes to an open descriptor; the descriptor is closed either way.
void saveTiff(int fd, const std::string& name, const ImageFile& file, const PixelSource& src);
