#pragma once
// Histogram material of a component image for the views and for plug-ins.
#include <QImage>

#include <string>

class TPImage;

// The RGB histogram picture of im, width x height, QImage::Format_RGB32.
QImage getHistogram(TPImage& im, int width, int height);
// Replaces text with the saved multi-rotation colour histogram of im's
// half-resolution planes. Returns true.
bool getCMHistogram(TPImage& im, std::string& text);
