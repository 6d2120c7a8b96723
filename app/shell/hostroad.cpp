#include "app/shell/hostroad.h"

#include "app/exchange/CKVIPC.h"
#include "app/exchange/IPCParams2.h"
#include "app/exchange/SegmentFiles.h"
#include "app/exchange/TraceFile.h"
#include "app/shell/DefaultParams.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/MyMainWindow.h"
#include "app/shell/ShellCodes.h"
#include "engine/TPluginFactory.h"
#include "engine/TfxStack.h"

#include <QDateTime>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace hostroad {
namespace {

using Plane = CKVIPC<unsigned char>;
using Record = CKVIPC<IPCParams2>;

// The road ends without the error box: one line on standard error and
// status 2 with the same text.
struct Refusal {
    std::string text;
};

// A fatal error: the box (without a user, its text on standard error) and
// status 2 with `errorText`; with a user the creator keeps waiting while the
// box is open, unless `statusFirst`.
struct RoadError {
    int code;
    QString text, info;
    std::string errorText;
    bool statusFirst = false;
};

// Everything one run opens. The members go in the order the exchange wants:
// the window, the profile, planes 2, 1, 0, the record, and the trace log last.
struct HostRun {
    explicit HostRun(KVApp& a) : app(a) {}
    ~HostRun() { app.m_mainWindow_p = nullptr; }

    KVApp& app;
    std::unique_ptr<KvTrace> trace{KvTrace::Inst()};
    std::unique_ptr<Record> param;
    IPCParams2* record = nullptr;
    std::unique_ptr<Plane> planes[3];
    std::unique_ptr<Plane> srcIcc;
    piParam params;
    std::unique_ptr<MyMainWindow> window;
    bool withoutUser = false;
};

void failStatus(IPCParams2* record, const std::string& text)
{
    ipcSetErrorText(record, text.c_str());
    ipcWriteStatus(record, kIpcStatusError);
}

bool openRecord(HostRun& run)
{
    run.trace->put("KQ-Main(), get param from IPC", QVariant(QStringLiteral("begin")));
    std::string why;
    try {
        run.param.reset(new Record(kIpcParamName, 0));
        if (run.param->m_count < 1)
            why = "the exchange record is empty";
    } catch (const SegmentError& e) {
        why = e.why;
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (why.empty()) {
        run.record = run.param->m_data_p;
        return true;
    }
    std::fprintf(stderr,
                 "velmor-orvella: no host exchange to answer (%s). Start it with a photo:\n"
                 "  velmor-orvella PHOTO              (opens the window)\n"
                 "  velmor-orvella --apply PHOTO [--preset FILE] [--set EFFECT/KEY=VALUE]... [--out FILE]\n",
                 why.c_str());
    return false;
}

void lockRecord(HostRun& run, int lockTimeoutMs)
{
    if (!run.param->lockWithin(lockTimeoutMs)) {
        run.trace->put("KQ-Main(), IPC lock timeout", static_cast<void*>(run.record));
        throw Refusal{"IPC lock timeout"};
    }
    run.trace->put("KQ-Main(), get param from IPC - end", static_cast<void*>(run.record));
}

// Runs without a user never wait on a box: scripted runs, preset exchange,
// and any run on a display we had to make up.
void settleUser(HostRun& run, bool noDisplay)
{
    const IPCParams2& r = *run.record;
    run.withoutUser = r.runMode == 0 || r.presetExchange != 0 || noDisplay;
    if (run.withoutUser) {
        KvRunMode::setUserPresent(false);
        KvTrace::setQuiet(true);
    }
    if (noDisplay && r.runMode != 0 && r.presetExchange == 0)
        throw Refusal{"no display for the dialog"};
}

void openPlanes(HostRun& run, int lockTimeoutMs)
{
    run.trace->put("KQ-Main(), get image from IPC", QVariant(QStringLiteral("begin")));
    const char* const names[3] = {kIpcPlane0Name, kIpcPlane1Name, kIpcPlane2Name};
    for (int p = 0; p < 3; ++p)
        run.planes[p].reset(new Plane(names[p], 0));
    // Every page of the planes is read and written back by the render.
    for (auto& plane : run.planes)
        ipcfiles::prefaultForWrite(plane->m_data_p, plane->m_count);
    for (auto& plane : run.planes)
        if (!plane->lockWithin(lockTimeoutMs))
            throw Refusal{"IPC lock timeout"};
}

void verifyGuards(HostRun& run)
{
    const RoadError broken{kErrorMemoryVerify, QStringLiteral("IPC Memory Verify Failed"), QString(),
                           "IPC memory verify fail"};
    const Plane* p[3] = {run.planes[0].get(), run.planes[1].get(), run.planes[2].get()};
    if (run.record->isGray == 1 && !p[0]->guardIntact()) {
        KVTRACE("KQ-Main(), memVerify(), p0_p", static_cast<const void*>(p[0]->m_data_p));
        throw broken;
    }
    if (!p[0]->guardIntact() || !p[1]->guardIntact() || !p[2]->guardIntact()) {
        KVTRACE("KQ-Main(), memVerify(), p0_p", static_cast<const void*>(p[0]->m_data_p));
        KVTRACE("KQ-Main(), memVerify(), p1_p", static_cast<const void*>(p[1]->m_data_p));
        KVTRACE("KQ-Main(), memVerify(), p2_p", static_cast<const void*>(p[2]->m_data_p));
        throw broken;
    }
}

void openProfile(HostRun& run)
{
    KVTRACE("KQ-Main(), get color profile from IPC", "begin");
    run.srcIcc.reset(new Plane(kIpcSrcIccName, 0));
    KVTRACE("KQ-Main(), get color profile from IPC - end", static_cast<const void*>(run.srcIcc->m_data_p));
}

// The record's sizes against the segments, and its sample size; the image mode.
int checkRecord(const HostRun& run)
{
    uint64_t planeCount = run.planes[0]->m_count;
    for (const auto& plane : run.planes)
        planeCount = std::min<uint64_t>(planeCount, plane->m_count);
    if (!recordMatchesSegments(*run.record, planeCount, run.srcIcc->m_count))
        throw RoadError{kErrorMemoryVerify, QStringLiteral("IPC Memory Verify Failed"),
                        QStringLiteral("IPC record does not match the segments"),
                        "IPC record does not match the segments"};
    const int imageMode = imageModeOf(*run.record);
    if (imageMode == 0)
        throw RoadError{kErrorImageType, QStringLiteral("Unsupported image type"),
                        QString::number(run.record->bytesPerSample), "Unsupported image type", true};
    return imageMode;
}

void buildWindow(HostRun& run, int imageMode)
{
    const IPCParams2& r = *run.record;
    if (r.runMode == 4)
        run.params = defaultParams();
    else
        std::memcpy(&run.params, &r.params, sizeof run.params);
    run.window.reset(new MyMainWindow(run.planes[0]->m_data_p, run.planes[1]->m_data_p, run.planes[2]->m_data_p,
                                      r.planeRowBytes, r.width, r.height, imageMode, &run.params,
                                      run.srcIcc->m_data_p, r.iccSize));
}

// Rendering through no effect would hand the picture back unchanged as if
// it had been processed.
void refuseWithoutEffects(const HostRun& run)
{
    const TfxStack* stack = run.window->tfxStack();
    if (stack && stack->numTfxs() > 0)
        return;
    const QString folder = TPluginFactory::pluginFolder(QCoreApplication::applicationDirPath());
    throw Refusal{"no effect plug-in found in " + folder.toStdString() + "; nothing was applied"};
}

void applyPreset(HostRun& run)
{
    std::unique_ptr<CKVIPC<char>> preset(new CKVIPC<char>(kIpcPresetName, 0));
    // The text ends at its NUL or at the segment's end, whichever comes first.
    const char* text = preset->m_data_p;
    run.window->readPreset(QString::fromLatin1(text, static_cast<int>(strnlen(text, preset->m_count))));
    run.window->applyForBrisavo();
}

void showWindow(MyMainWindow& window)
{
    KVTRACE("KQ-Main(), show window", "begin");
    if (QSettings().contains(QStringLiteral("geometry")))
        window.show();
    else
        window.showMaximized();
    window.raise();
    KVTRACE("KQ-Main(), show window", "end");
}

// The window's work: the preset applied, the dialog run, or (scripted) an
// accept at once.
void work(HostRun& run)
{
    if (run.record->presetExchange != 0) {
        applyPreset(run);
        return;
    }
    const bool dialog = run.record->runMode != 0;
    if (dialog)
        showWindow(*run.window);
    run.app.m_mainWindow_p = run.window.get();
    if (run.window->doPreProcessing(dialog)) {
        if (dialog) {
            KVTRACE("KQ-Main(), app.exec()", "begin");
            run.app.exec();
            KVTRACE("KQ-Main(), app.exec()", "end");
        } else {
            run.window->okClicked();
        }
    }
    run.app.m_mainWindow_p = nullptr;
}

void unlockPlanes(HostRun& run)
{
    for (auto& plane : run.planes)
        plane->unlock();
}

// The verdict by the window's error code; the status is written last.
int handBack(HostRun& run)
{
    unlockPlanes(run);
    const int errorCode = run.window->errorCode;
    run.trace->put("KQ-main(), errorCode", QVariant(errorCode));
    if (errorCode == 0) {
        std::memcpy(&run.record->params, &run.window->m_params, sizeof run.record->params);
        ipcWriteStatus(run.record, kIpcStatusAccepted);
    } else if (errorCode == 1) {
        ipcWriteStatus(run.record, kIpcStatusCancelled);
    } else {
        failStatus(run.record, "unknown error from GUI");
    }
    run.param->unlock();
    run.trace->put("KQ-Main() Tavrin4 - end", QVariant(QDateTime::currentDateTime().toString(Qt::TextDate)));
    return 0;
}

int refuse(HostRun& run, const Refusal& r)
{
    std::fprintf(stderr, "velmor-orvella: %s\n", r.text.c_str());
    failStatus(run.record, r.text);
    return -1;
}

int fail(HostRun& run, const RoadError& e)
{
    run.app.m_mainWindow_p = nullptr;
    const bool statusFirst = e.statusFirst || run.withoutUser;
    if (statusFirst)
        failStatus(run.record, e.errorText);
    run.trace->reportError(e.code, e.text, e.info);
    if (!statusFirst)
        failStatus(run.record, e.errorText);
    return -1;
}

} // namespace

bool recordMatchesSegments(const IPCParams2& r, uint64_t planeCount, uint64_t iccCount)
{
    const int64_t width = r.width, height = r.height, rowBytes = r.planeRowBytes, icc = r.iccSize;
    if (width < 0 || height < 0 || rowBytes < 0 || icc < 0)
        return false;
    if (static_cast<uint64_t>(icc) > iccCount)
        return false;
    if (rowBytes % 2 != 0 || rowBytes < 2 * width)
        return false;
    return static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height) <= planeCount;
}

int imageModeOf(const IPCParams2& r)
{
    const bool gray = r.isGray == 1;
    switch (r.bytesPerSample) {
    case 1:
        return gray ? kImageModeGray8 : kImageModeColor8;
    case 2:
        return gray ? kImageModeGray16 : kImageModeColor16;
    default:
        return 0;
    }
}

int runHostRoad(KVApp& app, bool noDisplay, int lockTimeoutMs)
{
    HostRun run(app);
    if (!openRecord(run))
        return -1;
    try {
        lockRecord(run, lockTimeoutMs);
        settleUser(run, noDisplay);
        openPlanes(run, lockTimeoutMs);
        verifyGuards(run);
        openProfile(run);
        buildWindow(run, checkRecord(run));
        if (run.window->errorCode == 1) {
            // Cancelled while the window was built.
            ipcWriteStatus(run.record, kIpcStatusCancelled);
            unlockPlanes(run);
            run.param->unlock();
            return 0;
        }
        refuseWithoutEffects(run);
        work(run);
        return handBack(run);
    } catch (const Refusal& r) {
        return refuse(run, r);
    } catch (const RoadError& e) {
        return fail(run, e);
    } catch (const SegmentError& e) {
        // A plane, profile or preset segment that cannot be opened.
        return fail(run, {kErrorUnknownThrow, QStringLiteral("Unknown Exception from GUI"),
                          QString::fromStdString(e.why), "unknown throw from GUI"});
    } catch (const char* text) {
        // The engine's errors are texts (string literals: const char*); a
        // handler for char* alone would never see them.
        return fail(run, {kErrorThrownText, QStringLiteral("Proc Engine Error"), QString::fromLocal8Bit(text), text});
    } catch (...) {
        return fail(run, {kErrorUnknownThrow, QStringLiteral("Unknown Exception from GUI"), QString(),
                          "unknown throw from GUI"});
    }
}

} // namespace hostroad
