#pragma once
// The stand-alone road: a photo file loaded through the image-file library
// "kvImageIO", edited in the main window (or, for --apply, rendered without
// one) and saved back.
#include <QList>
#include <QString>

#include <cstdint>
#include <string>

class KVApp;

namespace standalone {

// What `velmor-orvella --apply PHOTO [--preset FILE] [--set EFFECT/KEY=VALUE]...
// [--out FILE]` asks for.
struct ApplyRequest {
    QString photo;
    QString presetText;    // the preset document, "FILTER" ensured; empty: none
    QStringList sets;      // "EFFECT/KEY=VALUE", applied after the preset
    QString out;           // empty: save over the photo
    bool verbose = false;  // -v / --verbose: the engine's trace on standard error
};

// Parses the arguments after "--apply" (argv[2] on); false with the reason,
// and `usageError` (when given) says whether the command line's form is at
// fault (unknown option, missing value or photo) rather than a file.
bool parseApplyArgs(const QStringList& args, ApplyRequest& request, QString& error, bool* usageError = nullptr);

// A stored preset file (no "FILTER" attribute) as a preset-exchange text:
// the product element gains FILTER="11"; a present FILTER is kept. Refuses
// files over 1 MiB and documents without a product element.
bool presetFileText(const QString& path, QString& text, QString& error);
bool presetExchangeText(const QByteArray& document, QString& text, QString& error);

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
