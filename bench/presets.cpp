// Reading a collection of 500 preset files (about 2 kB each, written by the
// application over the built effect plug-ins: local contrast when built,
// and HSL): listing, reading every file and building its record, beside a
// bare stream-reader walk over the same files.
//
// (a) Choosing that collection on a shown window until its first row has
// painted.
//
// Thumbnails: an offscreen window (1600 x 1000) over a generated 6000 x 4000
// 16-bit picture with the built plug-ins, 500 records with varied values:
// (b) the batch renderer over all 500 (worker chains on every processor),
// (c) peer: the one-at-a-time procPresetThumbView over 50 (x 10 for 500),
// (d) peak resident memory after each, the bytes 500 display pictures take
// in the cache, and what PNG or JPEG would make of one.
//
// (e) A collection of 10 000 presets chosen on a small shown window: the
// time to its last row, the longest the event loop was held meanwhile and
// the memory a row takes.
#include "app/exchange/piParam.h"
#include "app/presets/KVPresetItemWidget.h"
#include "app/presets/KvPresets.h"
#include "app/presets/PresetItem.h"
#include "app/presets/PresetStore.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvRunMode.h"
#include "app/presets/PresetThumbRenderer.h"
#include "app/shell/KvImageData.h"
#include "app/shell/MyMainWindow.h"
#include "engine/TParamFloat.h"
#include "engine/TfxStack.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <omp.h>
#include <unistd.h>

namespace {

const int kPresets = 500;
const int kW = 64;
const int kH = 48;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// One application object for the program, settings and data in a
// temporary folder, the built plug-ins beside the program.
struct App {
    App()
    {
        qputenv("XDG_CONFIG_HOME", tmp.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", tmp.path().toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quiet);
        app.reset(new QApplication(argc, argv));
        KvAppIdentity::apply();
        KvRunMode::setUserPresent(false);
        const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
        const QString filters = QDir(exeDir).filePath("filters");
        QDir().mkpath(filters);
        QFile::remove(QDir(filters).filePath("libhueshift.so"));
        QFile::copy(ORVELLA_HUESHIFT_PLUGIN, QDir(filters).filePath("libhueshift.so"));
        QFile::remove(QDir(filters).filePath("libquorin.so"));
        if (QFileInfo(ORVELLA_QUORIN_PLUGIN).exists())
            QFile::copy(ORVELLA_QUORIN_PLUGIN, QDir(filters).filePath("libquorin.so"));
    }

    int argc = 1;
    char name[16] = "bench_presets";
    char* argv[2] = {name, nullptr};
    QTemporaryDir tmp;
    std::unique_ptr<QApplication> app;
};

App& application()
{
    static App a;
    return a;
}

struct Session {
    Session()
    {
        QTemporaryDir& tmp = application().tmp;
        planes.assign(size_t(kW) * kH, 16000);
        piParam params;
        std::memset(&params, 0, sizeof(params));
        unsigned char* p = reinterpret_cast<unsigned char*>(planes.data());
        win.reset(new MyMainWindow(p, p, p, 2 * kW, kW, kH, 3, &params, nullptr, 0));

        const QString root = QDir(tmp.path()).filePath("Presets");
        PresetStore::ensureBuiltInCollections(root);
        store.reset(new PresetStore(root));
        for (int i = 0; i < kPresets; ++i) {
            PresetItem item;
            item.m_mainWindow_p = win.get();
            item.m_name = QStringLiteral("Look %1").arg(i, 3, 10, QLatin1Char('0'));
            item.m_author = QStringLiteral("Bench");
            item.m_description = QStringLiteral("A look for the benchmark, number %1.").arg(i);
            item.m_creationDate = QStringLiteral("2026-12-17");
            item.m_myRating = item.m_sharedRating = 1;
            for (int row = 0; row < 2; ++row)
                for (int s = 0; s < 30; ++s)
                    item.m_params.fp[row][s] = 0.01 * ((i + s + row) % 100) - 0.5;
            store->writePreset(QStringLiteral("General"), &item);
        }
        dir = store->collectionDir(QStringLiteral("General"));
    }

    std::vector<unsigned short> planes;
    std::unique_ptr<MyMainWindow> win;
    std::unique_ptr<PresetStore> store;
    QString dir;
};

Session& session()
{
    static Session s;
    return s;
}

void BM_LoadCollection(benchmark::State& state)
{
    Session& s = session();
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(s.dir).entryInfoList(QDir::Files))
        bytes += f.size();
    for (auto _ : state) {
        // As the panel reads a collection: listed, then one file at a time.
        QList<PresetItem*> items;
        int n = 0;
        for (const QString& name : s.store->presetFiles(QStringLiteral("General"))) {
            int count = 0;
            if (PresetItem* item = s.store->loadPresetFile(QStringLiteral("General"), name,
                                                           QStringLiteral("VelmorOrvella"), s.win.get(), count))
                items << item;
            n += count;
        }
        if (n != kPresets)
            state.SkipWithError("not every preset was read");
        benchmark::DoNotOptimize(items.size());
        qDeleteAll(items);
    }
    state.counters["presets"] = kPresets;
    state.counters["effects"] = s.win->tfxStack()->numTfxs();
    state.counters["kB_per_file"] = double(bytes) / kPresets / 1024.0;
}

// Peer: listing and a plain token walk of every file, no records.
void BM_BareStreamWalk(benchmark::State& state)
{
    Session& s = session();
    for (auto _ : state) {
        QDir folder(s.dir);
        folder.setNameFilters({QStringLiteral("*.vmp")});
        folder.setFilter(QDir::Files);
        int elements = 0;
        for (const QString& name : folder.entryList()) {
            QFile file(folder.filePath(name));
            file.open(QIODevice::ReadOnly | QIODevice::Text);
            QXmlStreamReader xml(&file);
            while (!xml.atEnd())
                if (xml.readNext() == QXmlStreamReader::StartElement)
                    elements += xml.attributes().size() > 0;
        }
        benchmark::DoNotOptimize(elements);
    }
}

// --- thumbnails over a 6000 x 4000 picture ----------------------------------

const int kBigW = 6000;
const int kBigH = 4000;
const int kThumbs = 500;
const int kSingle = 50;

double peakRssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0.0;
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').first().toDouble() : 0.0;
}

void pumpEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A picture with structure at every scale: smooth colour ramps, a ripple
// and a fine hash, samples 0..32767.
struct BigSession {
    BigSession()
    {
        application();
        const size_t n = size_t(kBigW) * kBigH;
        r.resize(n);
        g.resize(n);
        b.resize(n);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kBigH; ++y) {
            for (int x = 0; x < kBigW; ++x) {
                const size_t i = size_t(y) * kBigW + x;
                const double ripple = 0.5 + 0.5 * std::sin(x * 0.013) * std::cos(y * 0.017);
                const unsigned hash = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u);
                const int fine = int(hash >> 27) - 16;
                r[i] = static_cast<unsigned short>(std::min(32767, std::max(0, int(30000.0 * x / kBigW * ripple) + 40 * fine)));
                g[i] = static_cast<unsigned short>(std::min(32767, std::max(0, int(26000.0 * y / kBigH) + 40 * fine)));
                b[i] = static_cast<unsigned short>(std::min(32767, std::max(0, int(20000.0 * (1.0 - ripple)) + 2000 + 40 * fine)));
            }
        }
        piParam params;
        std::memset(&params, 0, sizeof(params));
        for (int row = 0; row < 2; ++row)
            for (int f = 0; f < 3; ++f)
                params.ip[row][f] = 1;
        win.reset(new MyMainWindow(reinterpret_cast<unsigned char*>(r.data()), reinterpret_cast<unsigned char*>(g.data()),
                                   reinterpret_cast<unsigned char*>(b.data()), 2 * kBigW, kBigW, kBigH, 3, &params,
                                   nullptr, 0));
        win->resize(1600, 1000);
        win->show();
        QApplication::setActiveWindow(win.get());
        pumpEvents(300);
        // The window's chain has run once, as it has before a user reaches
        // the presets: its masks are bound to the picture.
        win->tfxStack()->procOutput({TIm::PRESETTHUMB});

        std::mt19937 rng(2026);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int k = 0; k < kThumbs; ++k) {
            piParam p = params;
            for (int i = 0; i < win->tfxStack()->numTfxs(); ++i) {
                const QMap<QString, int> slotMap = win->slotMapOf(i);
                for (auto it = slotMap.cbegin(); it != slotMap.cend(); ++it) {
                    auto* f = qobject_cast<TParamFloat*>(win->tfxStack()->tfxPtr(i)->paramPtr(it.key()));
                    if (f && it.value() < 30)
                        p.fp[i][it.value()] = f->vmin() + (f->vmax() - f->vmin()) * unit(rng);
                }
            }
            records.insert(k, p);
        }
    }

    std::vector<unsigned short> r, g, b;
    std::unique_ptr<MyMainWindow> win;
    QMap<int, piParam> records;
};

BigSession& bigSession()
{
    static BigSession s;
    return s;
}

void thumbCounters(benchmark::State& state, const QMap<int, QImage>& thumbs, double perThumbScale)
{
    qint64 bytes = 0;
    for (const QImage& im : thumbs)
        bytes += im.sizeInBytes();
    state.counters["thumbs"] = thumbs.size();
    state.counters["cache_MB"] = double(bytes) * perThumbScale / (1 << 20);
    state.counters["peak_rss_MB"] = peakRssMb();
    state.counters["cores"] = omp_get_num_procs();
    state.counters["load"] = loadAverage();
    if (!thumbs.isEmpty()) {
        state.counters["thumb_w"] = thumbs.first().width();
        state.counters["thumb_h"] = thumbs.first().height();
    }
}

// (b) All 500 thumbnails through the batch renderer; the worker chains are
// made in the first call (as in the window's first quick look) and kept.
void BM_BatchThumbs(benchmark::State& state)
{
    BigSession& s = bigSession();
    const int threads = static_cast<int>(state.range(0));
    QMap<int, QImage> thumbs;
    for (auto _ : state) {
        PresetThumbRenderer renderer(s.win.get());
        thumbs = renderer.render(s.records, threads);
        if (thumbs.size() != kThumbs)
            state.SkipWithError("not every thumbnail was rendered");
    }
    thumbCounters(state, thumbs, 1.0);
    state.counters["threads"] = threads > 0 ? threads : omp_get_num_procs();
}

// (c) Peer: the window's one-at-a-time render over 50 records; the time
// per iteration x 10 stands for 500.
void BM_OneAtATimeThumbs50(benchmark::State& state)
{
    BigSession& s = bigSession();
    QMap<int, QImage> thumbs;
    for (auto _ : state) {
        thumbs.clear();
        for (int k = 0; k < kSingle; ++k)
            thumbs.insert(k, s.win->imageData()->procPresetThumbView(s.records.value(k)));
    }
    thumbCounters(state, thumbs, double(kThumbs) / kSingle);
}

// --- (a) a collection shown: load to the first paint of its first row -------

// Notes the first paint of each watched widget.
class PaintWatch : public QObject {
public:
    void watch(QWidget* w)
    {
        w->installEventFilter(this);
        m_waiting.insert(w);
    }
    bool done() const { return m_waiting.isEmpty(); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            m_waiting.remove(o);
        return false;
    }

private:
    QSet<QObject*> m_waiting;
};

const QString kBenchCollection = QStringLiteral("Bench");

// The panel lists the collections under root afresh (it reads root from
// now on when it had none).
void listCollections(KvPresets* p, const QString& root)
{
    if (p->m_presetsRoot.isEmpty()) {
        p->loadPresets(root, QStringLiteral("VelmorOrvella"));
        return;
    }
    const QSignalBlocker quietList(p->m_collectionList_p);
    p->m_collectionList_p->clear();
    p->populateCollectionList();
}

// The 500 varied records as files of a collection of the window's panel,
// which lists it.
KvPresets* benchPanel(BigSession& s)
{
    static bool written = false;
    KvPresets* p = s.win->presets();
    if (written)
        return p;
    written = true;
    const QString root = p->m_presetsRoot.isEmpty() ? PresetStore::defaultRoot() : p->m_presetsRoot;
    PresetStore::ensureBuiltInCollections(root);
    QDir(root).mkpath(kBenchCollection);
    PresetStore store(root);
    for (auto it = s.records.cbegin(); it != s.records.cend(); ++it) {
        PresetItem item;
        item.m_mainWindow_p = s.win.get();
        item.m_name = QStringLiteral("Look %1").arg(it.key(), 3, 10, QLatin1Char('0'));
        item.m_author = QStringLiteral("Bench");
        item.m_description = QStringLiteral("A look for the benchmark, number %1.").arg(it.key());
        item.m_creationDate = QStringLiteral("2026-12-17");
        item.m_myRating = item.m_sharedRating = 1;
        item.m_params = it.value();
        store.writePreset(kBenchCollection, &item);
    }
    listCollections(p, root);
    return p;
}

void selectCollection(KvPresets* p, const QString& name)
{
    const QList<QListWidgetItem*> found = p->m_collectionList_p->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        p->m_collectionList_p->setCurrentItem(found.first());
}

// (a) Choosing a collection of 500 presets (from an empty one) until its
// first row has painted on the shown window: reading the records, making
// the first rows, the event loop up to the paint. The thumbnails step
// after the last row is not reached: the panel moves away first.
void BM_LoadToFirstPaint(benchmark::State& state)
{
    BigSession& s = bigSession();
    KvPresets* p = benchPanel(s);
    int pendingAtPaint = 0;
    for (auto _ : state) {
        selectCollection(p, QStringLiteral("Wedding"));
        pumpEvents(100);
        QElapsedTimer t;
        t.start();
        selectCollection(p, kBenchCollection);
        PaintWatch watch;
        if (KVPresetItemWidget* row = p->m_presetWidgets.value(0)) {
            watch.watch(row);
            watch.watch(row->nameButton());
        }
        while (!watch.done() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.SetIterationTime(t.nsecsElapsed() * 1e-9);
        pendingAtPaint = p->pendingRows();
        if (!watch.done() || p->m_presetWidgets.isEmpty())
            state.SkipWithError("the first row was not painted");
    }
    selectCollection(p, QStringLiteral("Wedding"));
    pumpEvents(100);
    state.counters["presets"] = kThumbs;
    state.counters["rows_pending_at_paint"] = pendingAtPaint;
    state.counters["cores"] = omp_get_num_procs();
    state.counters["load"] = loadAverage();
}

// --- (e) a collection of 10 000 presets on a shown window -------------------

const int kManyRows = 10000;

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// A collection "Many" of kManyRows copies of one preset file beside the
// built-in ones, listed by the small window's panel.
KvPresets* manyRowsPanel(Session& s)
{
    KvPresets* p = s.win->presets();
    static bool written = false;
    if (written)
        return p;
    written = true;
    const QString root = p->m_presetsRoot.isEmpty() ? PresetStore::defaultRoot() : p->m_presetsRoot;
    PresetStore::ensureBuiltInCollections(root);
    QDir(root).mkpath(QStringLiteral("Many"));
    PresetStore store(root);
    PresetItem item;
    item.m_mainWindow_p = s.win.get();
    item.m_name = QStringLiteral("P00000");
    item.m_author = QStringLiteral("Bench");
    store.writePreset(QStringLiteral("Many"), &item);
    QFile model(QDir(store.collectionDir(QStringLiteral("Many"))).filePath(QStringLiteral("P00000.vmp")));
    model.open(QIODevice::ReadOnly);
    const QByteArray text = model.readAll();
    for (int i = 1; i < kManyRows; ++i) {
        const QByteArray name = QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')).toLatin1();
        QFile f(QDir(store.collectionDir(QStringLiteral("Many"))).filePath(QString::fromLatin1(name) + ".vmp"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(text).replace("P00000", name));
    }
    listCollections(p, root);
    return p;
}

// (e) Choosing a collection of 10 000 presets (thumbnails off) until its
// last row is made: the time, the longest the event loop was held meanwhile
// (the longest gap of a 5 ms heartbeat) and the memory a row takes.
void BM_ManyRows(benchmark::State& state)
{
    Session& s = session();
    QSettings().setValue(QStringLiteral("SHOW_PRESET_PREVIEWS"), false);
    s.win->show();
    KvPresets* p = manyRowsPanel(s);
    qint64 worst = 0;
    double kibPerRow = 0;
    for (auto _ : state) {
        selectCollection(p, QStringLiteral("Wedding"));
        pumpEvents(100);
        const long before = residentKiB();
        QElapsedTimer t;
        qint64 last = 0;
        QTimer beat;
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&]() {
            worst = std::max(worst, t.elapsed() - last);
            last = t.elapsed();
        });
        t.start();
        beat.start();
        selectCollection(p, QStringLiteral("Many"));
        while ((p->pendingRows() > 0 || p->m_presetWidgets.size() < kManyRows) && t.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.SetIterationTime(t.nsecsElapsed() * 1e-9);
        beat.stop();
        kibPerRow = double(residentKiB() - before) / kManyRows;
        if (p->m_presetWidgets.size() != kManyRows)
            state.SkipWithError("not every row was made");
    }
    selectCollection(p, QStringLiteral("Wedding"));
    pumpEvents(100);
    state.counters["rows"] = kManyRows;
    state.counters["longest_stall_ms"] = double(worst);
    state.counters["kB_per_row"] = kibPerRow;
    state.counters["cores"] = omp_get_num_procs();
    state.counters["load"] = loadAverage();
}

// (d) What one display picture would cost held compressed.
void BM_CompressThumb(benchmark::State& state)
{
    BigSession& s = bigSession();
    const QImage thumb = s.win->imageData()->procPresetThumbView(s.records.value(1));
    const char* format = state.range(0) == 0 ? "PNG" : "JPG";
    QByteArray bytes;
    for (auto _ : state) {
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        thumb.save(&buffer, format, state.range(0) == 0 ? -1 : 90);
        QImage back;
        back.loadFromData(bytes, format);
        benchmark::DoNotOptimize(back.width());
    }
    state.SetLabel(format);
    state.counters["raw_kB"] = thumb.sizeInBytes() / 1024.0;
    state.counters["compressed_kB"] = bytes.size() / 1024.0;
    state.counters["cache500_MB"] = bytes.size() * double(kThumbs) / (1 << 20);
}

BENCHMARK(BM_LoadCollection)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareStreamWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_OneAtATimeThumbs50)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BatchThumbs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ManyRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CompressThumb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

BENCHMARK_MAIN();
