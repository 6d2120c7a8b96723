#include "app/shell/standalone.h"

#include "app/kvimageio/ImageIORecord.h"
#include "app/kvimageio/planes/imageplanes.h"
#include "app/shell/DefaultParams.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/MyMainWindow.h"
#include "app/shell/ShellCodes.h"
#include "app/shell/errorline.h"
#include "app/shell/filenames.h"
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

bool hasEffect(TfxStack* stack)
{
    for (int i = 0; stack && i < stack->numTfxs(); ++i)
        if (stack->tfxPtr(i))
            return true;
    return false;
}

// One run of the road, from the image library to the save, in steps; each
// step that fails has said why (the fatal-error box, or on --apply, with
// nobody to see a box, one line on standard error) and answers false. Its
// end closes the window and deletes the trace log and the library object
// (the library stays loaded, as the road keeps no handle to unload).
class Road {
public:
    Road(const QString& path, const ApplyRequest* apply) : m_apply(apply), m_path(path), m_file(filenames::toBytes(path))
    {
        std::memset(&m_record, 0, sizeof m_record);
    }
    ~Road()
    {
        m_window.reset();
        delete m_library;
        delete m_trace;
    }

    bool openLibrary(const QString& name);
    bool loadPhoto(char** argv);
    void makeWindow();
    int applyRequest(const QString& presetText);
    void runWindow(KVApp& app);
    bool rendered();
    bool saveResult();

private:
    void fail(FatalError code, const QString& text, const QString& info, const QString& file = QString());
    bool saveTo(const QByteArray& target, QString& failure);

    KvTrace* const m_trace = KvTrace::Inst();
    const ApplyRequest* const m_apply;  // null: the window road
    const QString m_path;
    const QByteArray m_file;
    QLibrary* m_library = nullptr;
    SaveEntry m_save = nullptr;
    ImageIORecord m_record;
    bool m_eightBit = false;
    unsigned char* m_buffer = nullptr;  // the record's pixels, the library's
    piParam m_params = defaultParams();
    std::unique_ptr<uint16_t[]> m_planes[3];
    std::unique_ptr<MyMainWindow> m_window;
};

void Road::fail(FatalError code, const QString& text, const QString& info, const QString& file)
{
    if (!m_apply) {
        m_trace->reportError(code, text, info);
        return;
    }
    QString line = QStringLiteral("%1 (error %2)").arg(text).arg(code);
    for (const QString& part : {file, info})
        if (!part.isEmpty())
            line += QStringLiteral(": ") + part;
    errorline::print(line);
}

bool Road::openLibrary(const QString& name)
{
    m_library = new QLibrary(name);
    m_trace->put("KQ-Main() - Image IO start to load kvImageIO dll", QVariant(QStringLiteral("begin")));
    if (!m_library->load()) {
        fail(kErrorLibraryNotLoaded, QStringLiteral("Library Not Loaded"), m_library->errorString());
        return false;
    }
    m_save = reinterpret_cast<SaveEntry>(m_library->resolve("kvImageSave"));
    if (!m_library->resolve("kvImageLoad") || !m_save) {
        m_trace->put("KQ-Main() - Image IO module loading failed", QVariant(QStringLiteral("end")));
        fail(kErrorImageIoEntries, QCoreApplication::translate("main", "Image IO module loading failed"),
             m_library->fileName());
        return false;
    }
    return true;
}

bool Road::loadPhoto(char** argv)
{
    const auto load = reinterpret_cast<LoadEntry>(m_library->resolve("kvImageLoad"));
    int loaded = 0;
    try {
        loaded = load(m_file.constData(), &m_record, argv, 0);
    } catch (const char* text) {
        m_trace->put("KQ-Main() - Image IO image loading failed", static_cast<void*>(const_cast<char*>(text)));
        fail(kErrorThrownText, QStringLiteral("Cannot Load Image"), filenames::fromBytes(text), m_path);
        return false;
    }
    keepLoaded(m_record);
    if (loaded != 0) {
        m_trace->put("KQ-Main() - Image IO image loading failed", QVariant(QStringLiteral("end")));
        fail(kErrorLoadRefused, QStringLiteral("Cannot Load Image"), QString(), m_path);
        return false;
    }
    m_eightBit = m_record.bitsPerChannel == 8;
    m_buffer = m_eightBit ? reinterpret_cast<unsigned char*>(m_record.data8)
                          : reinterpret_cast<unsigned char*>(m_record.data16);
    std::string why;
    if (!imageplanes::bufferFits(m_buffer, m_record.rowBytes, m_record.width, m_record.height, m_eightBit ? 1 : 2,
                                 why) ||
        m_record.iccSize < 0 || m_record.iccSize > std::numeric_limits<int>::max()) {
        if (why.empty())
            why = "profile size out of range";
        m_trace->put("KQ-Main() - Image IO image loading failed", QVariant(QString::fromStdString(why)));
        fail(kErrorLoadRefused, QStringLiteral("Cannot Load Image"), QString::fromStdString(why), m_path);
        return false;
    }
    return true;
}

void Road::makeWindow()
{
    const int width = m_record.width, height = m_record.height;
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Plain new: the conversion writes every sample, so no zero-fill first.
    for (auto& plane : m_planes)
        plane.reset(new uint16_t[samples ? samples : 1]);
    imageplanes::toPlanes(m_buffer, m_record.rowBytes, width, height, m_eightBit, m_planes[0].get(),
                          m_planes[1].get(), m_planes[2].get());
    // The samples live in the planes now, and every row is written back
    // before the save: the loaded buffer's pages make room for the render
    // meanwhile (the library still owns the buffer).
    prim::releasePages(m_buffer, static_cast<size_t>(m_record.rowBytes) * static_cast<size_t>(height));
    m_window = std::make_unique<MyMainWindow>(
        reinterpret_cast<unsigned char*>(m_planes[0].get()), reinterpret_cast<unsigned char*>(m_planes[1].get()),
        reinterpret_cast<unsigned char*>(m_planes[2].get()), 2 * width, width, height,
        m_eightBit ? kImageModeFile8 : kImageModeFile16, &m_params,
        const_cast<void*>(static_cast<const void*>(m_record.icc)), static_cast<int>(m_record.iccSize));
}

// 0 when applied, else the run's exit value: a --set the stack cannot take
// is a wrong command line (2), even though only the loaded stack could tell.
int Road::applyRequest(const QString& presetText)
{
    // Rendering through no effect would save the photo unchanged.
    if (!hasEffect(m_window->tfxStack())) {
        errorline::print(QStringLiteral("no effect plug-in found in %1; nothing was applied to %2")
                             .arg(TPluginFactory::pluginFolder(QCoreApplication::applicationDirPath()), m_path));
        return -1;
    }
    if (!presetText.isEmpty()) {
        QList<KvParamSlots::Unread> unread;
        m_window->readPreset(presetText, &unread);
        warnPresetValues(*m_window, m_apply->preset, unread);
    }
    QString error;
    for (const QString& set : m_apply->sets)
        if (!applySet(*m_window, set, error)) {
            errorline::print(error);
            return kExitWrongCommandLine;
        }
    m_window->applyForBrisavo();
    return 0;
}

void Road::runWindow(KVApp& app)
{
    // Saved while the window is still open: a failure leaves the user's
    // settings in place for another OK.
    m_window->setSaveStep([this](QString& failure) { return saveTo(m_file, failure); });
    m_window->show();
    m_window->raise();
    app.m_mainWindow_p = m_window.get();
    if (m_window->doPreProcessing(true))
        app.exec();
    app.m_mainWindow_p = nullptr;
}

bool Road::rendered()
{
    const int errorCode = m_window->errorCode;
    m_trace->put("KQ-main(), errorCode", QVariant(errorCode));
    if (errorCode == 1)
        return false;
    if (errorCode != 0) {
        // An empty render must not pass for a saved picture.
        m_trace->put("KQ-Main() - empty render, nothing saved", QVariant(errorCode));
        errorline::print(QStringLiteral("the render produced no image; %1 was not saved").arg(m_path));
        return false;
    }
    return true;
}

bool Road::saveResult()
{
    // The window's planes go before the loaded buffer is touched again.
    m_window.reset();
    const QString target = m_apply->out.isEmpty() ? m_path : m_apply->out;
    QString failure;
    if (saveTo(filenames::toBytes(target), failure))
        return true;
    fail(kErrorThrownText, QStringLiteral("Cannot Save Image"), failure, target);
    return false;
}

// The planes back into the loaded buffer and through the library's save.
bool Road::saveTo(const QByteArray& target, QString& failure)
{
    imageplanes::fromPlanes(m_planes[0].get(), m_planes[1].get(), m_planes[2].get(), m_record.width,
                            m_record.height, m_eightBit, m_buffer, m_record.rowBytes);
    // Without the window (--apply) the planes are done with: their memory
    // goes before the save's own.
    if (!m_window)
        for (auto& plane : m_planes)
            plane.reset();
    try {
        m_save(target.constData(), &m_record, 0);
        return true;
    } catch (const char* text) {
        m_trace->put("KQ-Main() - Image IO image saving failed", static_cast<void*>(const_cast<char*>(text)));
        failure = filenames::fromBytes(text);
        return false;
    }
}

} // namespace

int runApplyRoad(const ApplyRequest& request, char** argv, const QString& library)
{
    KvRunMode::setUserPresent(false);
    KvTrace::setQuiet(true);
    Road road(request.photo, &request);
    QString presetText, error;
    if (!checkApplyFiles(request, error) ||
        (!request.preset.isEmpty() && !presetFileText(request.preset, presetText, error))) {
        errorline::print(error);
        return -1;
    }
    if (!road.openLibrary(library) || !road.loadPhoto(argv))
        return -1;
    road.makeWindow();
    if (const int refused = road.applyRequest(presetText))
        return refused;
    return road.rendered() && road.saveResult() ? 0 : -1;
}

int runWindowRoad(KVApp& app, const QString& path, char** argv, bool noDisplay, const QString& library)
{
    Road road(path, nullptr);
    if (noDisplay) {
        errorline::print(QStringLiteral("no display for the window (set DISPLAY, or use --apply)"));
        return -1;
    }
    if (!road.openLibrary(library) || !road.loadPhoto(argv))
        return -1;
    road.makeWindow();
    road.runWindow(app);
    return road.rendered() ? 0 : -1;  // saved by the window's OK
}

} // namespace standalone
