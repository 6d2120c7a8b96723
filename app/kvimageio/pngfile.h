#pragma once
#include <cstdio>
#include <string>

#include "app/kvimageio/ImageFile.h"
#include "app/kvimageio/PixelSink.h"
#include "app/kvimageio/PixelSource.h"

// PNG through libpng: 8 or 16 bits, gray or RGB, with or without alpha
// (palette and low-depth gray images are widened to 8 bits). The profile,
// colour chunks, resolution, texts, time and EXIF are kept. A profile the
// save leaves out is named in `warning`, for the caller to print once the
// file is in place.
void loadPng(FILE* in, ImageFile& file, PixelSink& sink);
void savePng(FILE* out, const ImageFile& file, const PixelSource& src, std::string& warning);
