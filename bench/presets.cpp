// Reading a collection of 500 preset files (about 2 kB each, written by the
// application over the built effect plug-ins: local contrast when built,
// and HSL): listing, reading every file and building its record, beside a
// bare stream-reader walk over the same files.
#include "app/exchange/piParam.h"
#include "app/presets/PresetItem.h"
#include "app/presets/PresetStore.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/MyMainWindow.h"
#include "engine/TfxStack.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const int kPresets = 500;
const int kW = 64;
const int kH = 48;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Session {
    Session()
    {
        qputenv("XDG_CONFIG_HOME", tmp.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", tmp.path().toLocal8Bit());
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

    int argc = 1;
    char name[16] = "bench_presets";
    char* argv[2] = {name, nullptr};
    QTemporaryDir tmp;
    std::unique_ptr<QApplication> app;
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
        QList<PresetItem*> items;
        const int n = s.store->loadCollection(QStringLiteral("General"), QStringLiteral("VelmorOrvella"), s.win.get(), items);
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

BENCHMARK(BM_LoadCollection)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareStreamWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
