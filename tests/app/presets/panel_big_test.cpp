// A collection of 10 000 presets: the rows come in batches that leave the
// event loop free, and what a row costs in memory.
#include "panel_support.h"

#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

long residentKiB()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

} // namespace

TEST_F(PanelTest, TenThousandPresetsLeaveTheEventLoopFree)
{
    const int kCount = qEnvironmentVariableIntValue("BIG_COUNT") > 0 ? qEnvironmentVariableIntValue("BIG_COUNT") : 10000;
    QSettings().setValue("SHOW_PRESET_PREVIEWS", false);
    const QByteArray model = readFile(writePreset("Big", "P00000", 0.5));
    ASSERT_FALSE(model.isEmpty());
    for (int i = 1; i < kCount; ++i) {
        const QByteArray name = QStringLiteral("P%1").arg(i, 5, 10, QChar('0')).toLatin1();
        QFile f(at("Big/" + name + ".vmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(model).replace("P00000", name));
    }
    open();
    KvPresets* p = panel();
    pump(50);
    const long before = residentKiB();

    // A heartbeat every 5 ms: its longest gap is the longest stall.
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    int beats = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&]() {
        const qint64 now = clock.elapsed();
        worst = qMax(worst, now - last);
        last = now;
        ++beats;
    });
    clock.start();
    beat.start();
    // The load itself starts from the event loop, as a click would.
    QTimer::singleShot(0, [this]() { select("Big"); });
    bool started = false;
    for (int waited = 0; waited < 120000; waited += 5) {
        pump(5);
        started = started || p->m_presetWidgets.size() > 0;
        if (started && p->pendingRows() == 0)
            break;
    }
    const qint64 total = clock.elapsed();
    beat.stop();
    ASSERT_EQ(p->pendingRows(), 0);
    ASSERT_EQ(p->m_presetWidgets.size(), kCount);
    EXPECT_EQ(p->m_presetWidgets.last()->presetItem()->m_name, QStringLiteral("P%1").arg(kCount - 1, 5, 10, QChar('0')));
    const long after = residentKiB();
    std::printf("[  FIGURE  ] %d rows in %lld ms, %d heartbeats, longest stall %lld ms, "
                "memory %.1f KiB per row (%ld -> %ld KiB)\n",
                kCount, static_cast<long long>(total), beats, static_cast<long long>(worst),
                double(after - before) / kCount, before, after);
    // The batches are cut at a few milliseconds of work each; the bound is
    // loose so a loaded machine or a sanitizer build does not fail it.
    EXPECT_LE(worst, 1000);
    EXPECT_GT(beats, 20);
    pump(30);
    saveShot(rig->win.get(), "panel-10000-rows");
}
