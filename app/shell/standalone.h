#pragma once
// The stand-alone road: a photo file loaded through the image-file library
// "kvImageIO", edited in the main window (or, for --apply, rendered without
// one) and saved back.
#include "app/shell/ApplyRequest.h"

#include <QString>

#include <cstdint>
#include <string>

class KVApp;

namespace standalone {

// The interleaved image of the library fits what the road reads: sizes not
// negative, and with pixels a buffer whose rows hold 3 samples a pixel.
bool bufferFits(const void* buffer, int64_t rowBytes, int64_t width, int64_t height, int sampleBytes,
                std::string& why);

// Interleaved RGB rows into three packed 16-bit planes (width samples a row)
// and back, by the road's sample rules: 8-bit b -> b << 7; 16-bit values with
// the top bit set -> 65535; back: a top-bit plane sample -> 0, else >> 7 for
// 8-bit, unchanged for 16-bit.
void toPlanes(const unsigned char* buffer, int64_t rowBytes, int width, int height, bool eightBit, uint16_t* p0,
              uint16_t* p1, uint16_t* p2);
void fromPlanes(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2, int width, int height, bool eightBit,
                unsigned char* buffer, int64_t rowBytes);

// Runs the road on `path`. With `apply` null the window is shown and the
// user decides; otherwise the request is rendered without a window. The
// library is found by `library` ("kvImageIO": the platform's search rules).
// `noDisplay`: the platform was chosen because no display exists, so a road
// that needs the window ends at once. Returns the process's exit value.
int runStandAloneRoad(KVApp& app, const QString& path, char** argv, const ApplyRequest* apply,
                      bool noDisplay, const QString& library = QStringLiteral("kvImageIO"));

} // namespace standalone
