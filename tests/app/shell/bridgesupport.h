#pragma once
// Shared by the bridge tests: the real HSL plug-in in a "filters" folder
// beside this program (copied once for the whole program), chains of HSL
// effects, a generated 16-bit colour chart and a trace-line catcher.
#include "engine/TfxStack.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TFx;
class TParamFloat;

// A chain of count HSL effects, keys "Adjust", "Adjust2", ...; null when
// the plug-in is not found.
std::unique_ptr<TfxStack> makeHslStack(int count);
TParamFloat* hslSlider(TFx* fx, const char* key);

// w x h 16-bit planes (red, green, blue) of 16 x 16 coloured patches,
// samples 0..32767; row bytes are 2 * w + pad. The patch at (0, 0) is red,
// the one at (48, 0) grey.
struct Chart {
    Chart(int w, int h, int pad = 0);
    int w;
    int h;
    int rowBytes;
    std::vector<unsigned short> r, g, b;
    unsigned short* planes[3];
    // The sample of a plane at (x, y).
    unsigned short at(int plane, int x, int y) const;
};

// Runs the event loop for ms milliseconds (timers fire inside).
void pump(int ms);

// Keeps the debug lines written while it lives.
class LineCatcher {
public:
    LineCatcher();
    ~LineCatcher();
    int count(const QString& text) const;
    bool has(const QString& text) const { return count(text) > 0; }
    QStringList lines;
};
