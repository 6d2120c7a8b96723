// The preset panel: collections listed and selected at start, rows made in
// chunks, choosing and applying presets, hover previews, thumbnails and
// their cache.
#include "panel_support.h"

#include "app/shell/KvAnimatedWaitDialog.h"

#include <QPushButton>
#include <QSignalSpy>

namespace {

QStringList listed(KvPresets* p)
{
    QStringList names;
    for (int i = 0; i < p->m_collectionList_p->count(); ++i)
        names << p->m_collectionList_p->item(i)->text();
    return names;
}

int waitDialogCount()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<KvAnimatedWaitDialog*>(w) != nullptr;
    return n;
}

} // namespace

TEST_F(PanelTest, CollectionsListedAndTheStoredOneSelected)
{
    QDir(root).mkdir("My Looks");
    writePreset("Portrait", "Soft", 0.1);
    struct Case {
        const char* stored;  // nullptr: no setting
        const char* selected;
        int rows;
    };
    const Case cases[] = {{nullptr, "Architecture", 0}, {"Portrait", "Portrait", 1}, {"Gone", nullptr, 0},
                          {"Snapshots", "Snapshots", 0}};
    for (const Case& c : cases) {
        QSettings settings;
        if (c.stored)
            settings.setValue("LAST_USED_COLLECTION", c.stored);
        else
            settings.remove("LAST_USED_COLLECTION");
        settings.sync();
        open();
        KvPresets* p = panel();
        EXPECT_EQ(listed(p), QStringList({"Architecture", "Documentary", "Fashion", "General", "Landscape", "Macro",
                                          "My Looks", "Portrait", "Wedding", "Favorites", "Snapshots"}));
        EXPECT_EQ(p->m_collections, listed(p));
        QListWidgetItem* current = p->m_collectionList_p->currentItem();
        if (c.selected) {
            ASSERT_NE(current, nullptr) << c.selected;
            EXPECT_EQ(current->text(), QString(c.selected));
        } else {
            EXPECT_EQ(current, nullptr);
        }
        EXPECT_EQ(p->currentCollection(), QString(c.stored ? c.stored : "Architecture"));
        EXPECT_EQ(rowNames().size(), c.rows) << (c.stored ? c.stored : "-");
        rig.reset();
    }
}

TEST_F(PanelTest, RowsComeInChunksAndAreCompletedOnDemand)
{
    QSettings().setValue("SHOW_PRESET_PREVIEWS", false);
    open();
    for (int i = 0; i < 130; ++i)
        writePreset("General", QString("P%1").arg(i, 3, 10, QChar('0')), i / 1000.0, i % 3 == 0 ? 5 : 1);
    KvPresets* p = panel();
    select("General");
    EXPECT_EQ(p->m_presetWidgets.size(), KvPresets::kFirstRows);
    EXPECT_EQ(p->pendingRows(), 130 - KvPresets::kFirstRows);
    for (int waited = 0; p->pendingRows() > 0 && waited < 60000; waited += 10)
        pump(10);
    ASSERT_EQ(p->m_presetWidgets.size(), 130);
    for (int i = 0; i < 130; ++i) {
        EXPECT_EQ(p->m_presetWidgets.at(i)->presetItem()->m_index, i);
        EXPECT_EQ(p->m_presetWidgets.at(i)->id(), i);
        EXPECT_FALSE(p->m_presetWidgets.at(i)->favIcon().isNull());
    }
    pump(30);
    saveShot(p, "panel-130-rows");

    // Indexing right after a load makes the pending rows first.
    select("Portrait");
    select("General");
    ASSERT_GT(p->pendingRows(), 0);
    p->applyPreset(120);
    EXPECT_EQ(p->pendingRows(), 0);
    EXPECT_DOUBLE_EQ(rig->win->m_params.fp[1][0], 0.12);
    EXPECT_TRUE(p->m_presetWidgets.at(120)->isSelected());
    EXPECT_EQ(p->getPresetsInfo(QString()).size(), 130);
    EXPECT_EQ(p->getPresetsInfo(QString()).value(3).rating, 5);

    // Leaving before the chunks are done frees the records without rows.
    select("General");
    select("Portrait");
    pump(100);
    EXPECT_EQ(p->m_presetWidgets.size(), 0);
    EXPECT_EQ(p->pendingRows(), 0);
}

TEST_F(PanelTest, ChoosingSelectsEveryRowOfTheNameAndApplies)
{
    open();
    writePreset("Portrait", "Cool", -0.4);
    const QString warm = writePreset("Portrait", "Warm", 0.2);
    // A predefined preset of the same name in a file of its own.
    QByteArray bytes = readFile(warm);
    bytes.replace("Mod=\"1\"", "Mod=\"0\"");
    QFile copy(at("Portrait/Warm2.vmp"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(bytes);
    copy.close();
    select("Portrait");
    KvPresets* p = panel();
    ASSERT_EQ(rowNames(), QStringList({"Cool", "Warm", "Warm"}));
    EXPECT_FALSE(p->m_deleteButton_p->isEnabled());
    QSignalSpy applied(p, &KvPresets::presetApplied);

    row(0)->nameButton()->click();
    EXPECT_EQ(applied.count(), 1);
    EXPECT_DOUBLE_EQ(rig->win->m_params.fp[1][0], -0.4);
    EXPECT_TRUE(p->m_deleteButton_p->isEnabled());
    row(0)->nameButton()->click();  // selected already: not applied again
    EXPECT_EQ(applied.count(), 1);

    // The second row selects the third too (handed over once more, nested),
    // and the delete button follows the later, predefined one.
    row(1)->nameButton()->click();
    EXPECT_EQ(applied.count(), 3);
    EXPECT_FALSE(row(0)->isSelected());
    EXPECT_TRUE(row(1)->isSelected());
    EXPECT_TRUE(row(2)->isSelected());
    EXPECT_FALSE(p->m_deleteButton_p->isEnabled());
    EXPECT_DOUBLE_EQ(rig->win->m_params.fp[1][0], 0.2);
    saveShot(p, "panel-two-selected");

    // Positions outside the rows do nothing.
    for (int bad : {-1, 3, 1000})
        p->applyPreset(bad);
    EXPECT_EQ(applied.count(), 3);
}

TEST_F(PanelTest, RowIconsAndTooltipsFollowTheRecord)
{
    open();
    writePreset("Portrait", "A", 0, 1, true, "<img src=\"/etc/x.png\"> & more\nsecond line");
    writePreset("Portrait", "B", 0, 5);
    writePreset("Portrait", "C", 0, 0);
    writePreset("Portrait", "D", 0, -1);
    select("Portrait");
    const QString icons[4] = {KVPresetItemWidget::kGreyStar, KVPresetItemWidget::kBlueStar,
                              ":/images/Camera.png", ":/images/Camera.png"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(row(i)->favIcon().pixmap(32).toImage(), QIcon(icons[i]).pixmap(32).toImage()) << i;
    // Text from the file is shown as text.
    const QString tip = row(0)->toolTip();
    EXPECT_TRUE(tip.contains("&lt;img")) << qPrintable(tip);
    EXPECT_FALSE(tip.contains("<img"));
    EXPECT_TRUE(row(1)->toolTip().isEmpty());
    pump(30);
    saveShot(panel(), "panel-rating-icons");
}

TEST_F(PanelTest, ThumbnailsFitTheSquareAndAreCached)
{
    QSettings().setValue("SHOW_PRESET_PREVIEWS", false);
    struct Case {
        int w, h;
        QSize thumb;
    };
    const Case cases[] = {{300, 200, QSize(600, 400)}, {1200, 1200, QSize(600, 600)}};
    for (const Case& c : cases) {
        writePreset("Portrait", "Soft", 0.3);
        writePreset("Portrait", "Hard", -0.3);
        open(c.w, c.h);
        select("Portrait");
        KvPresets* p = panel();
        const QMap<int, QImage> thumbs = p->getPresetThumbs("Portrait");
        ASSERT_EQ(thumbs.size(), 2);
        for (const QImage& im : thumbs)
            EXPECT_EQ(im.size(), c.thumb) << c.w;
        EXPECT_EQ(p->presetWidgets().at(0)->presetItem()->m_thumb_p->size(), c.thumb);
        EXPECT_FALSE(p->isBusy());
        EXPECT_NE(thumbs.value(0), thumbs.value(1));  // the presets' own parameters
        rig.reset();
    }
    EXPECT_EQ(KvPresets::scaledThumb(QImage(300, 200, QImage::Format_RGB32)).size(), QSize(600, 400));
}

TEST_F(PanelTest, CacheEntriesAndWhatDropsThem)
{
    QSettings().setValue("SHOW_PRESET_PREVIEWS", false);
    writePreset("Portrait", "Soft", 0.3);
    open();
    KvPresets* p = panel();

    // An empty collection: no picture, no wait dialog, no entry.
    select("General");
    const int dialogs = waitDialogCount();
    EXPECT_TRUE(p->getPresetThumbs("General").isEmpty());
    EXPECT_EQ(waitDialogCount(), dialogs);
    EXPECT_FALSE(p->m_thumbCache.contains("General"));

    select("Portrait");
    ASSERT_EQ(p->getPresetThumbs("Portrait").size(), 1);
    ASSERT_TRUE(p->m_thumbCache.contains("Portrait"));
    // A marker picture shows whether the entry is used again.
    QImage marker(7, 7, QImage::Format_RGB32);
    marker.fill(Qt::red);
    p->m_thumbCache["Portrait"].insert(0, marker);
    select("General");
    select("Portrait");  // rows rebuilt: the entry still serves
    EXPECT_EQ(p->getPresetThumbs("Portrait").value(0), marker);

    // Files changed since the entry was made: rendered anew.
    writePreset("Portrait", "Hard", -0.3);
    select("General");
    select("Portrait");
    const QMap<int, QImage> fresh = p->getPresetThumbs("Portrait");
    EXPECT_EQ(fresh.size(), 2);
    EXPECT_NE(fresh.value(0), marker);

    // A stale collection's entry goes on its next load, once.
    p->m_thumbCache["Portrait"].insert(0, marker);
    p->m_staleCollections << "Portrait";
    select("General");
    select("Portrait");
    EXPECT_FALSE(p->m_staleCollections.contains("Portrait"));
    EXPECT_NE(p->getPresetThumbs("Portrait").value(0), marker);
    // The quick look drops it every time while the name stays stale.
    p->m_staleCollections << "Portrait";
    p->m_thumbCache["Portrait"].insert(0, marker);
    QSignalSpy quick(p, &KvPresets::quickLookClicked);
    KvPresetsProbe(p).quickView();
    EXPECT_EQ(quick.count(), 1);
    EXPECT_TRUE(p->m_staleCollections.contains("Portrait"));
    EXPECT_NE(p->getPresetThumbs("Portrait").value(0), marker);
}

TEST_F(PanelTest, HoverReportsTheThumbnailWhenAllowed)
{
    writePreset("Portrait", "Soft", 0.3);
    writePreset("Portrait", "Zed", 0.1);
    open();
    KvPresets* p = panel();
    select("Portrait");
    // The load renders the thumbnails after its last row.
    for (int waited = 0; !p->m_thumbCache.contains("Portrait") && waited < 60000; waited += 10)
        pump(10);
    ASSERT_TRUE(p->m_thumbCache.contains("Portrait"));
    QSignalSpy entered(p, &KvPresets::presetEntered);
    QApplication::setActiveWindow(rig->win.get());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(row(0), &enter);
    ASSERT_EQ(entered.count(), 1);
    EXPECT_EQ(entered.first().at(0).toString(), QString("Soft"));
    EXPECT_EQ(entered.first().at(1).toInt(), 0);
    EXPECT_EQ(entered.first().at(2).value<QPixmap>().size(), QSize(600, 450));

    // A map without the index: the record's own picture.
    p->m_thumbCache["Portrait"].remove(1);
    p->doPresetEntered(row(1)->presetItem());
    EXPECT_EQ(entered.count(), 2);
    delete row(1)->presetItem()->m_thumb_p;
    row(1)->presetItem()->m_thumb_p = nullptr;
    p->doPresetEntered(row(1)->presetItem());
    EXPECT_EQ(entered.count(), 2);

    // Busy window, rendering, previews off: nothing.
    // The progress call runs pending events, which may end an earlier run's
    // progress: called until the window says it is busy.
    for (int i = 0; i < 50 && rig->win->okToHover(); ++i)
        rig->win->doProgressProc(10, 1000);
    ASSERT_FALSE(rig->win->okToHover());
    p->doPresetEntered(row(0)->presetItem());
    rig->win->doProgressProc(1000, 1000);
    p->m_renderingThumbs = true;
    p->doPresetEntered(row(0)->presetItem());
    p->m_renderingThumbs = false;
    p->m_showPreviews = false;
    p->doPresetEntered(row(0)->presetItem());
    EXPECT_EQ(entered.count(), 2);
}
