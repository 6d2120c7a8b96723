#include "app/shell/standalone.h"

#include "app/kvimageio/ImageIORecord.h"
#include "app/shell/DefaultParams.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/MyMainWindow.h"
#include "app/shell/ShellCodes.h"
#include "app/shell/errorline.h"
#include "engine/TFx.h"
#include "engine/TParamBool.h"
#include "engine/TParamFloat.h"
#include "engine/TParamInt.h"
#include "engine/TPluginFactory.h"
#include "engine/TfxStack.h"
#include "pixora/primitives/workmem.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace standalone {
namespace {

using LoadEntry = int (*)(const char*, ImageIORecord*, char**, int);
using SaveEntry = void (*)(const char*, ImageIORecord*, int);

// Whether a slider takes the value as it is (the window would clamp it); the
// range as text for the message.
bool inRange(const TParam* param, double value, QString& range)
{
    double lo = 0, hi = 1;
    if (const auto* f = qobject_cast<const TParamFloat*>(param)) {
        lo = f->vmin();
        hi = f->vmax();
        // Compared as the slider's float, so a bound typed as printed passes.
        const float v = static_cast<float>(value);
        range = QStringLiteral("%1 to %2").arg(QString::number(lo), QString::number(hi));
        return v >= f->vmin() && v <= f->vmax();
    }
    if (const auto* i = qobject_cast<const TParamInt*>(param)) {
        lo = i->vmin();
        hi = i->vmax();
    } else if (!qobject_cast<const TParamBool*>(param)) {
        return true;
    }
    range = QStringLiteral("%1 to %2").arg(QString::number(lo), QString::number(hi));
    return value >= lo && value <= hi;
}

// "EFFECT/KEY=VALUE" into the window's record through panel maps.
bool applySet(MyMainWindow& window, const QString& set, QString& error)
{
    QString effect, key, number;
    if (!splitSet(set, effect, key, number)) {
        error = QStringLiteral("--set %1: expected EFFECT/KEY=VALUE").arg(set);
        return false;
    }
    bool ok = false;
    const double value = number.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        error = QStringLiteral("--set %1: the value is not a number").arg(set);
        return false;
    }
    TfxStack* stack = window.tfxStack();
    int row = -1;
    for (int i = 0; stack && i < stack->numTfxs(); ++i)
        if (stack->tfxPtr(i) && stack->tfxPtr(i)->objectName() == effect)
            row = i;
    if (row < 0 || row > 1) {
        error = QStringLiteral("--set %1: no effect \"%2\" in the stack").arg(set, effect);
        return false;
    }
    const QMap<QString, int> slotMap = window.slotMapOf(row), groupMap = window.groupMapOf(row);
    if (slotMap.contains(key) && slotMap.value(key) >= 0 && slotMap.value(key) < 30) {
        QString range;
        if (!inRange(stack->tfxPtr(row)->paramPtr(key), value, range)) {
            error = QStringLiteral("--set %1: the value is outside the range %2").arg(set, range);
            return false;
        }
        window.m_params.fp[row][slotMap.value(key)] = value;
        return true;
    }
    if (groupMap.contains(key) && groupMap.value(key) >= 0 && groupMap.value(key) < 6) {
        if (value != 0.0 && value != 1.0) {
            error = QStringLiteral("--set %1: a group is switched off with 0 and on with 1").arg(set);
            return false;
        }
        window.m_params.ip[row][groupMap.value(key)] = value != 0.0 ? 1 : 0;
        return true;
    }
    QStringList keys;
    for (auto it = slotMap.begin(); it != slotMap.end(); ++it)
        if (it.value() >= 0 && it.value() < 30)
            keys << it.key();
    for (auto it = groupMap.begin(); it != groupMap.end(); ++it)
        if (it.value() >= 0 && it.value() < 6)
            keys << it.key();
    error = QStringLiteral("--set %1: effect \"%2\" has no parameter or group \"%3\"; its keys: %4")
                .arg(set, effect, key, keys.join(QStringLiteral(", ")));
    return false;
}

// A preset value the window takes otherwise than it stands (clamped into
// its slider's range, 0 for what is no number, on for a group flag other
// than 0 or 1), where --set would refuse it: one warning line each, naming
// the preset, the key and the value.
void warnPresetValues(MyMainWindow& window, const QString& preset, const QList<KvParamSlots::Unread>& unread)
{
    TfxStack* stack = window.tfxStack();
    auto warn = [&](int row, const QString& key, const QString& what) {
        errorline::print(QStringLiteral("warning: the preset %1: %2/%3%4")
                             .arg(preset, stack->tfxPtr(row)->objectName(), key, what));
    };
    for (const KvParamSlots::Unread& u : unread)
        warn(u.row, u.key, QStringLiteral("=\"%1\" is not a number; taken as 0").arg(u.text));
    for (int row = 0; row < KvParamSlots::kRows && row < stack->numTfxs(); ++row) {
        if (!stack->tfxPtr(row))
            continue;
        const QMap<QString, int> slotMap = window.slotMapOf(row), groupMap = window.groupMapOf(row);
        for (auto it = slotMap.begin(); it != slotMap.end(); ++it) {
            const double value = it.value() >= 0 && it.value() < KvParamSlots::kSlots
                                     ? window.m_params.fp[row][it.value()] : 0.0;
            QString range;
            const TParam* param = stack->tfxPtr(row)->paramPtr(it.key());
            if (!inRange(param, value, range))
                warn(row, it.key(), QStringLiteral("=%1 is outside the range %2; clamped").arg(value).arg(range));
        }
        for (auto it = groupMap.begin(); it != groupMap.end(); ++it) {
            const int flag = it.value() >= 0 && it.value() < KvParamSlots::kFlags
                                 ? window.m_params.ip[row][it.value()] : 0;
            if (flag != 0 && flag != 1)
                warn(row, it.key(), QStringLiteral("=%1 is neither 0 nor 1; taken as on").arg(flag));
        }
    }
}

// The image-file library owns the buffers it loads for the rest of the
// process and the road never frees them; a record kept here keeps them
// reachable (a leak checker counts them as held, not lost).
void keepLoaded(const ImageIORecord& record)
{
    static auto* const kept = new std::vector<ImageIORecord>;
    kept->push_back(record);
}

// Owns what the road opens; its end deletes the trace log and the library
// object (the library stays loaded, as the road keeps no handle to unload).
struct RoadEnd {
    KvTrace* trace;
    QLibrary* library = nullptr;
    ~RoadEnd()
    {
        delete library;
        delete trace;
    }
};

// A failure of the road: the fatal-error box, or on --apply (nobody to see a
// box) one line on standard error naming the file and the cause.
void reportFailure(KvTrace* trace, const ApplyRequest* apply, int code, const QString& text, const QString& info,
                   const QString& file = QString())
{
    if (!apply) {
        trace->reportError(code, text, info);
        return;
    }
    QString line = QStringLiteral("%1 (error %2)").arg(text).arg(code);
    for (const QString& part : {file, info})
        if (!part.isEmpty())
            line += QStringLiteral(": ") + part;
    errorline::print(line);
}

bool hasEffect(TfxStack* stack)
{
    for (int i = 0; stack && i < stack->numTfxs(); ++i)
        if (stack->tfxPtr(i))
            return true;
    return false;
}

} // namespace

bool bufferFits(const void* buffer, int64_t rowBytes, int64_t width, int64_t height, int sampleBytes,
                std::string& why)
{
    if (width < 0 || height < 0) {
        why = "negative image size";
        return false;
    }
    if (width == 0 || height == 0)
        return true;
    if (!buffer) {
        why = "no pixel buffer";
        return false;
    }
    if (rowBytes < 3 * width * sampleBytes) {
        why = "rows shorter than three samples a pixel";
        return false;
    }
    // Three planes of width x height 16-bit samples must be addressable.
    if (width * height > std::numeric_limits<int64_t>::max() / 6 / 3) {
        why = "image too large";
        return false;
    }
    return true;
}

void toPlanes(const unsigned char* buffer, int64_t rowBytes, int width, int height, bool eightBit, uint16_t* p0,
              uint16_t* p1, uint16_t* p2)
{
    if (width <= 0 || height <= 0)
        return;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = buffer + y * rowBytes;
        const size_t o = static_cast<size_t>(y) * width;
        if (eightBit) {
            for (int x = 0; x < width; ++x) {
                p0[o + x] = static_cast<uint16_t>(row[3 * x] << 7);
                p1[o + x] = static_cast<uint16_t>(row[3 * x + 1] << 7);
                p2[o + x] = static_cast<uint16_t>(row[3 * x + 2] << 7);
            }
        } else {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(row);
            auto in = [](uint16_t v) { return (v & 0x8000) ? uint16_t(65535) : v; };
            for (int x = 0; x < width; ++x) {
                p0[o + x] = in(s[3 * x]);
                p1[o + x] = in(s[3 * x + 1]);
                p2[o + x] = in(s[3 * x + 2]);
            }
        }
    }
}

void fromPlanes(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2, int width, int height, bool eightBit,
                unsigned char* buffer, int64_t rowBytes)
{
    if (width <= 0 || height <= 0)
        return;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        unsigned char* row = buffer + y * rowBytes;
        const size_t o = static_cast<size_t>(y) * width;
        if (eightBit) {
            // To the nearest level of b << 7 (the load above), not down: an
            // edit's small darkening would otherwise cost a whole level.
            auto out = [](uint16_t v) { return (v & 0x8000) ? uint8_t(0) : uint8_t(std::min(255, (v + 64) >> 7)); };
            for (int x = 0; x < width; ++x) {
                row[3 * x] = out(p0[o + x]);
                row[3 * x + 1] = out(p1[o + x]);
                row[3 * x + 2] = out(p2[o + x]);
            }
        } else {
            uint16_t* d = reinterpret_cast<uint16_t*>(row);
            auto out = [](uint16_t v) { return (v & 0x8000) ? uint16_t(0) : v; };
            for (int x = 0; x < width; ++x) {
                d[3 * x] = out(p0[o + x]);
                d[3 * x + 1] = out(p1[o + x]);
                d[3 * x + 2] = out(p2[o + x]);
            }
        }
    }
}

int runStandAloneRoad(KVApp& app, const QString& path, char** argv, const ApplyRequest* apply, bool noDisplay,
                      const QString& library)
{
    RoadEnd end{KvTrace::Inst()};
    KvTrace* trace = end.trace;
    QString presetText;
    if (apply) {
        KvRunMode::setUserPresent(false);
        KvTrace::setQuiet(true);
        QString error;
        ApplyRequest files = *apply;
        files.photo = path;
        if (!checkApplyFiles(files, error) ||
            (!apply->preset.isEmpty() && !presetFileText(apply->preset, presetText, error))) {
            errorline::print(error);
            return -1;
        }
    } else if (noDisplay) {
        errorline::print(QStringLiteral("no display for the window (set DISPLAY, or use --apply)"));
        return -1;
    }

    ImageIORecord record;
    std::memset(&record, 0, sizeof record);
    const QByteArray file = QFile::encodeName(path);

    end.library = new QLibrary(library);
    trace->put("KQ-Main() - Image IO start to load kvImageIO dll", QVariant(QStringLiteral("begin")));
    if (!end.library->load()) {
        reportFailure(trace, apply, kErrorLibraryNotLoaded, QStringLiteral("Library Not Loaded"), end.library->errorString());
        return -1;
    }
    const auto load = reinterpret_cast<LoadEntry>(end.library->resolve("kvImageLoad"));
    const auto save = reinterpret_cast<SaveEntry>(end.library->resolve("kvImageSave"));
    if (!load || !save) {
        trace->put("KQ-Main() - Image IO module loading failed", QVariant(QStringLiteral("end")));
        reportFailure(trace, apply, kErrorImageIoEntries, QCoreApplication::translate("main", "Image IO module loading failed"),
                      end.library->fileName());
        return -1;
    }

    int loaded = 0;
    try {
        loaded = load(file.constData(), &record, argv, 0);
    } catch (const char* text) {
        trace->put("KQ-Main() - Image IO image loading failed", static_cast<void*>(const_cast<char*>(text)));
        reportFailure(trace, apply, kErrorThrownText, QStringLiteral("Cannot Load Image"), QString::fromLocal8Bit(text), path);
        return -1;
    }
    keepLoaded(record);
    if (loaded != 0) {
        trace->put("KQ-Main() - Image IO image loading failed", QVariant(QStringLiteral("end")));
        reportFailure(trace, apply, kErrorLoadRefused, QStringLiteral("Cannot Load Image"), QString(), path);
        return -1;
    }

    const bool eightBit = record.bitsPerChannel == 8;
    const ImageMode imageMode = eightBit ? kImageModeFile8 : kImageModeFile16;
    unsigned char* buffer = eightBit ? reinterpret_cast<unsigned char*>(record.data8)
                                     : reinterpret_cast<unsigned char*>(record.data16);
    std::string why;
    if (!bufferFits(buffer, record.rowBytes, record.width, record.height, eightBit ? 1 : 2, why) ||
        record.iccSize < 0 || record.iccSize > std::numeric_limits<int>::max()) {
        if (why.empty())
            why = "profile size out of range";
        trace->put("KQ-Main() - Image IO image loading failed", QVariant(QString::fromStdString(why)));
        reportFailure(trace, apply, kErrorLoadRefused, QStringLiteral("Cannot Load Image"), QString::fromStdString(why), path);
        return -1;
    }

    piParam params = defaultParams();
    const int width = record.width, height = record.height;
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Plain new: the conversion writes every sample, so no zero-fill first.
    std::unique_ptr<uint16_t[]> p0(new uint16_t[samples ? samples : 1]);
    std::unique_ptr<uint16_t[]> p1(new uint16_t[samples ? samples : 1]);
    std::unique_ptr<uint16_t[]> p2(new uint16_t[samples ? samples : 1]);
    toPlanes(buffer, record.rowBytes, width, height, eightBit, p0.get(), p1.get(), p2.get());
    // The samples live in the planes now, and every row is written back
    // before the save: the loaded buffer's pages make room for the render
    // meanwhile (the library still owns the buffer).
    const size_t bufferBytes = static_cast<size_t>(record.rowBytes) * static_cast<size_t>(height);
    prim::releasePages(buffer, bufferBytes);

    auto window = std::make_unique<MyMainWindow>(
        reinterpret_cast<unsigned char*>(p0.get()), reinterpret_cast<unsigned char*>(p1.get()),
        reinterpret_cast<unsigned char*>(p2.get()), 2 * width, width, height, imageMode, &params,
        const_cast<void*>(static_cast<const void*>(record.icc)), static_cast<int>(record.iccSize));

    if (apply) {
        // Rendering through no effect would save the photo unchanged.
        if (!hasEffect(window->tfxStack())) {
            errorline::print(QStringLiteral("no effect plug-in found in %1; nothing was applied to %2")
                           .arg(TPluginFactory::pluginFolder(QCoreApplication::applicationDirPath()), path));
            return -1;
        }
        if (!presetText.isEmpty()) {
            QList<KvParamSlots::Unread> unread;
            window->readPreset(presetText, &unread);
            warnPresetValues(*window, apply->preset, unread);
        }
        QString error;
        for (const QString& set : apply->sets)
            if (!applySet(*window, set, error)) {
                errorline::print(error);
                return -1;
            }
        window->applyForBrisavo();
    } else {
        // Saved while the window is still open: a failure leaves the user's
        // settings in place for another OK.
        window->setSaveStep([&](QString& failure) {
            fromPlanes(p0.get(), p1.get(), p2.get(), width, height, eightBit, buffer, record.rowBytes);
            try {
                save(file.constData(), &record, 0);
                return true;
            } catch (const char* text) {
                trace->put("KQ-Main() - Image IO image saving failed", static_cast<void*>(const_cast<char*>(text)));
                failure = QString::fromLocal8Bit(text);
                return false;
            }
        });
        window->show();
        window->raise();
        app.m_mainWindow_p = window.get();
        if (window->doPreProcessing(true))
            app.exec();
        app.m_mainWindow_p = nullptr;
    }

    const int errorCode = window->errorCode;
    trace->put("KQ-main(), errorCode", QVariant(errorCode));
    if (errorCode == 1)
        return -1;
    if (errorCode != 0) {
        // An empty render must not pass for a saved picture.
        trace->put("KQ-Main() - empty render, nothing saved", QVariant(errorCode));
        errorline::print(QStringLiteral("the render produced no image; %1 was not saved").arg(path));
        return -1;
    }
    if (!apply)
        return 0;  // saved by the window's OK
    // The window's planes go before the loaded buffer is touched again.
    window.reset();
    fromPlanes(p0.get(), p1.get(), p2.get(), width, height, eightBit, buffer, record.rowBytes);
    p0.reset();
    p1.reset();
    p2.reset();
    const QString targetPath = apply->out.isEmpty() ? path : apply->out;
    const QByteArray target = QFile::encodeName(targetPath);
    try {
        save(target.constData(), &record, 0);
    } catch (const char* text) {
        trace->put("KQ-Main() - Image IO image saving failed", static_cast<void*>(const_cast<char*>(text)));
        reportFailure(trace, apply, kErrorThrownText, QStringLiteral("Cannot Save Image"), QString::fromLocal8Bit(text),
                      targetPath);
        return -1;
    }
    return 0;
}

} // namespace standalone
