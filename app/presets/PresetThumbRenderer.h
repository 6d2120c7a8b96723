#pragma once
// Preset thumbnails in parallel: the same pictures, byte for byte, that
// KvImageData::procPresetThumbView renders one at a time through the
// window's chain, made by worker chains of their own, one per thread.
//
// Made on the GUI thread from the window: each worker chain holds the
// window's effect types under their keys and reads the window's source set
// (component image 2 as the bridge cut it). Before each thumbnail a worker
// takes the window's effects' current values (opacity and every other
// parameter), then the preset's record by the window's own rule (the
// panels' key-to-slot maps, copied; a float change of at most a thousandth
// of the range is ignored as by the panels), and each live effect's mask
// as it is shown. Each worker converts for the display through its own
// colour management (cached transforms are not shared between threads) and
// adds the effects' change to the bridge's reduced picture, which it only
// reads.
//
// The window's objects are only read while the workers run, and the GUI
// thread is inside render() meanwhile, so nothing changes them. When the
// window's chain is busy nothing is rendered (as procPresetThumbView gives
// null pictures then); while a live mask still holds commands its next pass
// will run, render() takes the one-at-a-time path so the thumbnails show
// them as that path does.
#include "app/exchange/piParam.h"

#include <QImage>
#include <QMap>

#include <memory>
#include <vector>

class MyMainWindow;

class PresetThumbRenderer {
public:
    explicit PresetThumbRenderer(MyMainWindow* window);
    ~PresetThumbRenderer();
    PresetThumbRenderer(const PresetThumbRenderer&) = delete;
    PresetThumbRenderer& operator=(const PresetThumbRenderer&) = delete;

    // The display picture of each record under the record's key, unscaled
    // (component image 2's size). A key without entry: refused (busy chain,
    // no source) or failed. threads <= 0: one worker per processor; never
    // more workers than records. Worker chains are kept for later calls.
    QMap<int, QImage> render(const QMap<int, piParam>& presets, int threads = 0);

    // Worker chains made so far (for tests and the benchmark).
    int workerCount() const { return static_cast<int>(m_workers.size()); }

    struct Worker;
    struct LiveState;

private:
    bool makeWorkers(int n);
    QMap<int, QImage> renderOneAtATime(const QMap<int, piParam>& presets);

    MyMainWindow* m_window_p;
    std::vector<std::unique_ptr<Worker>> m_workers;
};
