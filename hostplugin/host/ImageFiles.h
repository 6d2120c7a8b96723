#pragma once
#include <string>

#include "hostplugin/host/RasterImage.h"

// TIFF and PNG files of 8 or 16 bits, grey or RGB, with or without alpha,
// with their embedded ICC profile. Every failure throws std::runtime_error
// naming the cause (palette, 1-bit, float, CMYK, unreadable, ...).
RasterImage readImageFile(const std::string& path);

// Writes in the given format; the file is replaced only as a whole: the
// picture goes to a temporary file beside it, which is then renamed.
void writeImageFile(const std::string& path, const RasterImage& image, RasterImage::Format format);

// Format by the file name's extension (.tif, .tiff, .png); false when unknown.
bool formatFromName(const std::string& path, RasterImage::Format& format);
