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

#include <QDateTime>
#include <QSettings>

#include <cstdio>
#include <cstring>
#include <memory>

namespace hostroad {
namespace {

using Plane = CKVIPC<unsigned char>;

void failStatus(IPCParams2* record, const char* text)
{
    ipcSetErrorText(record, text);
    ipcWriteStatus(record, kIpcStatusError);
}

QVariant now()
{
    return QVariant(QDateTime::currentDateTime().toString(Qt::TextDate));
}

// A fatal error raised on the road; the handler shows it, then writes the
// status (2006 writes its status before the box).
struct RoadError {
    int code;
    const char* text;
    QString info;
    const char* errorText;
};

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
    KvTrace* trace = KvTrace::Inst();
    trace->put("KQ-Main(), get param from IPC", QVariant(QStringLiteral("begin")));
    std::unique_ptr<CKVIPC<IPCParams2>> param;
    try {
        param.reset(new CKVIPC<IPCParams2>(kIpcParamName, 0));
    } catch (...) {
        param.reset();
    }
    if (!param || param->m_count < 1) {
        std::fprintf(stderr,
                     "velmor-orvella: no host exchange to answer. Start it with a photo:\n"
                     "  velmor-orvella PHOTO              (opens the window)\n"
                     "  velmor-orvella --apply PHOTO [--preset FILE] [--set EFFECT/KEY=VALUE]... [--out FILE]\n");
        delete trace;
        return -1;
    }
    IPCParams2* record = param->m_data_p;
    if (!param->lockWithin(lockTimeoutMs)) {
        trace->put("KQ-Main(), IPC lock timeout", static_cast<void*>(record));
        std::fprintf(stderr, "velmor-orvella: IPC lock timeout\n");
        failStatus(record, "IPC lock timeout");
        delete trace;
        return -1;
    }
    trace->put("KQ-Main(), get param from IPC - end", static_cast<void*>(record));

    // Runs without a user never wait on a box: scripted runs, preset
    // exchange, and any run on a display we had to make up.
    const bool withoutUser = record->runMode == 0 || record->presetExchange != 0 || noDisplay;
    if (withoutUser) {
        KvRunMode::setUserPresent(false);
        KvTrace::setQuiet(true);
    }
    if (noDisplay && record->runMode != 0 && record->presetExchange == 0) {
        std::fprintf(stderr, "velmor-orvella: no display for the dialog\n");
        failStatus(record, "no display for the dialog");
        param->unlock();
        delete trace;
        return -1;
    }

    // A fatal error: the box (or, without a user, its text on standard
    // error), then the verdict. With a user the creator keeps waiting while
    // the box is open; without one the verdict goes out first.
    auto fail = [&](int code, const QString& text, const QString& info, const char* errorText) {
        app.m_mainWindow_p = nullptr;
        if (withoutUser)
            failStatus(record, errorText);
        trace->reportError(code, text, info);
        delete trace;
        if (!withoutUser)
            failStatus(record, errorText);
    };

    std::unique_ptr<Plane> plane0, plane1, plane2, srcIcc;
    std::unique_ptr<MyMainWindow> window;
    piParam params;
    try {
        trace->put("KQ-Main(), get image from IPC", QVariant(QStringLiteral("begin")));
        plane0.reset(new Plane(kIpcPlane0Name, 0));
        plane1.reset(new Plane(kIpcPlane1Name, 0));
        plane2.reset(new Plane(kIpcPlane2Name, 0));
        // Every page of the planes is read and written back by the render.
        for (Plane* p : {plane0.get(), plane1.get(), plane2.get()})
            ipcfiles::prefaultForWrite(p->m_data_p, p->m_count);
        for (Plane* p : {plane0.get(), plane1.get(), plane2.get()})
            if (!p->lockWithin(lockTimeoutMs)) {
                std::fprintf(stderr, "velmor-orvella: IPC lock timeout\n");
                failStatus(record, "IPC lock timeout");
                delete trace;
                return -1;
            }

        auto traceGuards = [&] {
            KVTRACE("KQ-Main(), memVerify(), p0_p", static_cast<const void*>(plane0->m_data_p));
            KVTRACE("KQ-Main(), memVerify(), p1_p", static_cast<const void*>(plane1->m_data_p));
            KVTRACE("KQ-Main(), memVerify(), p2_p", static_cast<const void*>(plane2->m_data_p));
        };
        if (record->isGray == 1 && !plane0->guardIntact()) {
            KVTRACE("KQ-Main(), memVerify(), p0_p", static_cast<const void*>(plane0->m_data_p));
            throw RoadError{kErrorMemoryVerify, "IPC Memory Verify Failed", QString(), "IPC memory verify fail"};
        }
        if (!plane0->guardIntact() || !plane1->guardIntact() || !plane2->guardIntact()) {
            traceGuards();
            throw RoadError{kErrorMemoryVerify, "IPC Memory Verify Failed", QString(), "IPC memory verify fail"};
        }

        KVTRACE("KQ-Main(), get color profile from IPC", "begin");
        srcIcc.reset(new Plane(kIpcSrcIccName, 0));
        KVTRACE("KQ-Main(), get color profile from IPC - end", static_cast<const void*>(srcIcc->m_data_p));

        uint64_t planeCount = plane0->m_count;
        planeCount = std::min<uint64_t>(planeCount, plane1->m_count);
        planeCount = std::min<uint64_t>(planeCount, plane2->m_count);
        if (!recordMatchesSegments(*record, planeCount, srcIcc->m_count))
            throw RoadError{kErrorMemoryVerify, "IPC Memory Verify Failed", QStringLiteral("IPC record does not match the segments"),
                            "IPC record does not match the segments"};

        const int imageMode = imageModeOf(*record);
        if (imageMode == 0) {
            // This status goes out before the box.
            failStatus(record, "Unsupported image type");
            trace->reportError(kErrorImageType, QStringLiteral("Unsupported image type"), QString::number(record->bytesPerSample));
            delete trace;
            return -1;
        }

        if (record->runMode == 4)
            params = defaultParams();
        else
            std::memcpy(&params, &record->params, sizeof params);

        window.reset(new MyMainWindow(plane0->m_data_p, plane1->m_data_p, plane2->m_data_p, record->planeRowBytes,
                                      record->width, record->height, imageMode, &params, srcIcc->m_data_p,
                                      record->iccSize));

        if (window->errorCode == 1) {
            ipcWriteStatus(record, kIpcStatusCancelled);
            for (Plane* p : {plane0.get(), plane1.get(), plane2.get()})
                p->unlock();
            param->unlock();
            delete trace;
            return 0;
        }

        if (record->presetExchange != 0) {
            std::unique_ptr<CKVIPC<char>> preset(new CKVIPC<char>(kIpcPresetName, 0));
            // The text ends at its NUL or at the segment's end, whichever comes first.
            const char* text = preset->m_data_p;
            window->readPreset(QString::fromLatin1(text, static_cast<int>(strnlen(text, preset->m_count))));
            window->applyForBrisavo();
        } else {
            if (record->runMode != 0) {
                KVTRACE("KQ-Main(), show window", "begin");
                if (QSettings().contains(QStringLiteral("geometry")))
                    window->show();
                else
                    window->showMaximized();
                window->raise();
                KVTRACE("KQ-Main(), show window", "end");
            }
            app.m_mainWindow_p = window.get();
            if (window->doPreProcessing(record->runMode != 0)) {
                if (record->runMode != 0) {
                    KVTRACE("KQ-Main(), app.exec()", "begin");
                    app.exec();
                    KVTRACE("KQ-Main(), app.exec()", "end");
                } else {
                    window->okClicked();
                }
            }
            app.m_mainWindow_p = nullptr;
        }

        for (Plane* p : {plane0.get(), plane1.get(), plane2.get()})
            p->unlock();
        trace->put("KQ-main(), errorCode", QVariant(window->errorCode));

        if (window->errorCode == 0) {
            std::memcpy(&record->params, &window->m_params, sizeof record->params);
            ipcWriteStatus(record, kIpcStatusAccepted);
        } else if (window->errorCode == 1) {
            ipcWriteStatus(record, kIpcStatusCancelled);
        } else {
            failStatus(record, "unknown error from GUI");
        }
        param->unlock();
        trace->put("KQ-Main() Tavrin4 - end", now());
        delete trace;
        window.reset();
        return 0;
    } catch (const RoadError& e) {
        fail(e.code, QString::fromLatin1(e.text), e.info, e.errorText);
    } catch (char* text) {
        fail(kErrorThrownText, QStringLiteral("Proc Engine Error"), QString::fromLocal8Bit(text), text);
    } catch (...) {
        fail(kErrorUnknownThrow, QStringLiteral("Unknown Exception from GUI"), QString(), "unknown throw from GUI");
    }
    return -1;
}

} // namespace hostroad
