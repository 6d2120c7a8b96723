// A large collection: its rows come from the event loop in chunks, all of
// them, in order, and the loop keeps turning meanwhile. How long a chunk
// holds the loop and what a row costs in memory are figures of the
// benchmark (bench/presets.cpp), not of this test.
#include "panel_support.h"

#include <QSet>
#include <QTimer>

TEST_F(PanelTest, ManyPresetsArriveInOrderAndLeaveTheEventLoopFree)
{
    // Enough rows for many chunks after the first screenful; BIG_COUNT
    // asks for more.
    const int kCount = qEnvironmentVariableIntValue("BIG_COUNT") > 0 ? qEnvironmentVariableIntValue("BIG_COUNT")
                                                                     : KvPresets::kFirstRows + 12 * KvPresets::kRowChunk;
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

    // A timer of no interval runs once per turn of the event loop: it notes
    // every row count the loop saw between the first row and the last.
    QSet<int> seen;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&]() { seen.insert(p->m_presetWidgets.size()); });
    turn.start();
    // The load itself starts from the event loop, as a click would.
    QTimer::singleShot(0, [this]() { select("Big"); });
    bool started = false;
    for (int waited = 0; waited < 600000; waited += 5) {
        pump(5);
        started = started || p->m_presetWidgets.size() > 0;
        if (started && p->pendingRows() == 0)
            break;
    }
    turn.stop();
    ASSERT_EQ(p->pendingRows(), 0);
    ASSERT_EQ(p->m_presetWidgets.size(), kCount);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(p->m_presetWidgets.at(i)->presetItem()->m_name, QStringLiteral("P%1").arg(i, 5, 10, QChar('0')))
            << "row " << i;
    // The loop turned while rows were still to come, more than once: the
    // rows came in chunks, not in one go.
    int between = 0;
    for (int n : seen)
        between += n > 0 && n < kCount;
    EXPECT_GE(between, 2);
    pump(30);
    saveShot(rig->win.get(), "panel-many-rows");
}
