// The preset panel on disk: favourites, snapshots, saving, deleting,
// importing, exporting and the collection menu.
#include "panel_support.h"

#include "app/presets/KvSavePresetDialog.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace {

// Runs an action that opens modal dialogs and checks that the script answered them. The answers
// must be queued before the call, since the action opens its dialogs straight away. The checks are
// expectations and not assertions, so the caller still gets to compare the box texts after a
// failure here.
void runUntilDone(ModalScript& script, std::function<void()> action)
{
    action();
    // Lets events queued by the action run before the script is judged, so that a dialog coming up
    // late still counts.
    pump(30);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(script.unexpected.isEmpty()) << qPrintable(script.unexpected.join(" | "));
}

} // namespace

// The star is checked in both directions on disk: the first click makes a copy in Favorites and
// rates the original 5, the second deletes the copy and puts the rating back to 1.
TEST_F(PanelTest, StarMarksAndUnmarksAFavourite)
{
    const QString own = writePreset("Portrait", "Soft", 0.3, 1, true, "own text");
    // Same name in a collection that is never selected, already rated 5: it shows later that
    // taking the star away works by name across collections and not on the clicked row alone.
    const QString other = writePreset("General", "Soft", 0.3, 5);
    open();
    select("Portrait");
    MyMainWindow* w = rig->win.get();
    ASSERT_DOUBLE_EQ(w->m_params.fp[1][0], 0.0);  // the window's own differ from the preset's
    const QString copy = at("Favorites/Soft.vmp");

    row(0)->favButton()->click();
    FileFacts f = factsOf(copy, w);
    EXPECT_EQ(f.myRating, 5);
    EXPECT_EQ(f.sharedRating, 5);
    EXPECT_EQ(f.category, QString("MyVelmor"));
    EXPECT_EQ(f.name, QString("Soft"));
    EXPECT_DOUBLE_EQ(f.value, 0.3);  // the preset's parameters
    FileFacts o = factsOf(own, w);
    EXPECT_EQ(o.myRating, 5);
    EXPECT_EQ(o.sharedRating, 5);
    EXPECT_DOUBLE_EQ(o.value, 0.3);
    // Marking changes the rating inside the user's file, and the rest of the file, such as the
    // description, has to survive that.
    EXPECT_TRUE(readFile(own).contains("DESCRIPTION=\"own text\""));
    // QIcon has no equality operator, so the icons are compared as rendered pictures of the same
    // size.
    EXPECT_EQ(row(0)->favIcon().pixmap(32).toImage(), QIcon(KVPresetItemWidget::kBlueStar).pixmap(32).toImage());
    EXPECT_FALSE(panel()->m_thumbCache.contains("Favorites"));

    row(0)->favButton()->click();
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(factsOf(own, w).myRating, 1);
    EXPECT_EQ(factsOf(own, w).sharedRating, 1);
    EXPECT_EQ(factsOf(other, w).myRating, 1);  // the mark goes everywhere
    EXPECT_EQ(row(0)->favIcon().pixmap(32).toImage(), QIcon(KVPresetItemWidget::kGreyStar).pixmap(32).toImage());
}

// Snapshots left by a run that did not end keep their files: the new run's
// numbers go past them, so no row name appears twice.
TEST_F(PanelTest, SnapshotsOfAnEarlierRunAreNeitherOverwrittenNorRepeated)
{
    writePreset("Snapshots", "Snapshot 01", 0.3);
    // An unreadable file gives an empty array here, which the assertion below turns into a stop.
    // The file is closed when the lambda returns, before the panel opens.
    const QByteArray before = [&] {
        QFile f(at("Snapshots/Snapshot_01.vmp"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());
    open();
    KvPresets* p = panel();
    p->addSnapshot();
    p->addSnapshot();
    // The row of the earlier run stays first, and the two new ones continue from its number: 01 is
    // taken, so they become 02 and 03.
    EXPECT_EQ(rowNames(), QStringList({"Snapshot 01", "Snapshot 02", "Snapshot 03"}));
    QFile f(at("Snapshots/Snapshot_01.vmp"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// Follows snapshots from the button to the end of the panel: the click switches to their
// collection, each further one is added as the last row, and destroying the window removes their
// files.
TEST_F(PanelTest, SnapshotsAreNumberedAndLiveWithThePanel)
{
    writePreset("Portrait", "Soft", 0.3);
    open();
    select("Portrait");
    KvPresets* p = panel();
    // An empty cache entry is planted so that the check after the click can tell that taking a
    // snapshot dropped it. Left in place, it would hide the new picture.
    p->m_thumbCache.insert("Snapshots", {});
    p->m_snapshotButton_p->click();
    EXPECT_EQ(p->currentCollection(), QString("Snapshots"));
    ASSERT_EQ(rowNames(), QStringList({"Snapshot 01"}));
    FileFacts f = factsOf(at("Snapshots/Snapshot_01.vmp"), rig->win.get());
    EXPECT_EQ(f.myRating, 0);
    EXPECT_EQ(f.category, QString("MyVelmor"));
    EXPECT_EQ(row(0)->favIcon().pixmap(32).toImage(), QIcon(":/images/Camera.png").pixmap(32).toImage());
    EXPECT_NE(row(0)->presetItem()->m_thumb_p, nullptr);
    EXPECT_FALSE(p->m_thumbCache.contains("Snapshots"));
    // Going up to ten covers the change from a padded number to a full one: Snapshot 10 must come
    // last, after Snapshot 09.
    for (int i = 2; i <= 10; ++i)
        p->addSnapshot();
    EXPECT_EQ(rowNames().size(), 10);
    EXPECT_EQ(rowNames().last(), QString("Snapshot 10"));
    EXPECT_TRUE(QFile::exists(at("Snapshots/Snapshot_10.vmp")));
    // The last snapshot's thumbnail in the quick look applies that snapshot.
    rig->win->m_params.fp[1][0] = 0.5;
    p->addSnapshot();
    EXPECT_EQ(p->getPresetThumbs("Snapshots").size(), 11);
    // The window is moved away from 0.5 first, so the value found after applying can only come
    // from the snapshot. Positions count from zero: the eleventh snapshot is number 10.
    rig->win->m_params.fp[1][0] = 0.0;
    p->applyPreset(10);
    EXPECT_DOUBLE_EQ(rig->win->m_params.fp[1][0], 0.5);
    pump(30);
    saveShot(p, "panel-snapshots");

    // Two files that are no snapshots: the clean-up at the end takes the plain one along with the
    // presets but must leave the hidden one.
    QFile hidden(at("Snapshots/.keep")), notes(at("Snapshots/notes.txt"));
    hidden.open(QIODevice::WriteOnly);
    notes.open(QIODevice::WriteOnly);
    hidden.close();
    notes.close();
    // Destroys the window and its panel, which is what sets off the clean-up. The panel pointer
    // taken above must not be used after this.
    rig.reset();
    EXPECT_EQ(QDir(at("Snapshots")).entryList(QDir::Files | QDir::Hidden), QStringList({".keep"}));
}

// One probe saves again and again into the same panel, so each block builds on the rows and files
// the earlier ones left. The window's value of 0.25 differs from the 0.1 of the prepared files,
// which shows whether a file was really rewritten.
TEST_F(PanelTest, SaveSimplifiesTheNameAndAsksOnClashes)
{
    writePreset("Portrait", "Fixed", 0.1, 1, false);
    writePreset("General", "Theirs", 0.1, 1, false);
    open();
    select("Portrait");
    KvPresets* p = panel();
    KvPresetsProbe probe(p);
    rig->win->m_params.fp[1][0] = 0.25;
    {
        ModalScript s;
        // Runs of spaces shrink to one and the ends are trimmed in both name and author; the file
        // name takes an underscore for the space. The description keeps its line break.
        s.then(saveDialog("  Soft   Glow  ", QString(), true, "  Ann   Lee ", "line one\nline two"));
        runUntilDone(s, [&] { probe.save(); });
    }
    const QString file = at("Portrait/Soft_Glow.vmp");
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(rowNames(), QStringList({"Fixed", "Soft Glow"}));
    PresetItem* saved = row(1)->presetItem();
    EXPECT_EQ(saved->m_index, 1);
    EXPECT_EQ(saved->m_author, QString("Ann Lee"));
    EXPECT_EQ(saved->m_description, QString("line one\nline two"));
    EXPECT_EQ(saved->m_category, QString("Portrait"));
    FileFacts f = factsOf(file, rig->win.get());
    EXPECT_EQ(f.myRating, 1);
    EXPECT_DOUBLE_EQ(f.value, 0.25);
    EXPECT_TRUE(readFile(file).contains(QDate::currentDate().toString(Qt::ISODate).toLatin1()));
    // The folder has changed, so thumbnails cached for it no longer match; the mark makes the next
    // load drop them.
    EXPECT_TRUE(p->m_staleCollections.contains("Portrait"));
    EXPECT_TRUE(rig->win->spaceKeyEnabled());

    // Empty name, a predefined name, no collection: a box, then a new dialog.
    {
        ModalScript s;
        s.then(saveDialog("   "));
        s.box();
        s.then(saveDialog("Fixed"));
        s.box();
        s.then(saveDialog("Other", "-"));
        s.box();
        // This name has no row in the collection on show. It is refused because the clash is
        // looked for in the collection chosen in the dialog.
        s.then(saveDialog("Theirs", "General"));
        s.box();
        // Cancelling ends the save. All five dialogs belong to one call, as every refusal brings
        // up a new one.
        s.then(saveDialog("x", QString(), false));
        runUntilDone(s, [&] { probe.save(); });
        EXPECT_EQ(s.texts, QStringList({"<p>The preset name is empty. Please enter a preset name.",
                                        "<p>The preset name you entered is a predefined preset. Please use another name.",
                                        "<p>Please choose a collection.",
                                        "<p>The preset name you entered is a predefined preset. Please use another name."}));
    }
    EXPECT_EQ(rowNames(), QStringList({"Fixed", "Soft Glow"}));

    // A preset of the user's: replaced only after Yes, and comes back last.
    writePreset("Portrait", "Alpha", 0.1);
    // The new file was written behind the panel's back, so leaving the collection and coming back
    // makes the panel read the folder again.
    select("General");
    select("Portrait");
    ASSERT_EQ(rowNames(), QStringList({"Alpha", "Fixed", "Soft Glow"}));
    {
        ModalScript s;
        s.then(saveDialog("Alpha"));
        // Answering No ends the save at once, without the new dialog that the refusals above lead
        // to.
        s.box(QMessageBox::No);
        runUntilDone(s, [&] { probe.save(); });
    }
    EXPECT_DOUBLE_EQ(factsOf(at("Portrait/Alpha.vmp"), rig->win.get()).value, 0.1);
    {
        ModalScript s;
        s.then(saveDialog("Alpha"));
        s.box(QMessageBox::Yes);
        runUntilDone(s, [&] { probe.save(); });
        EXPECT_EQ(s.texts, QStringList({"<p>The preset name already exists. Do you want to overwrite it?"}));
    }
    EXPECT_EQ(rowNames(), QStringList({"Fixed", "Soft Glow", "Alpha"}));
    // The replaced row moved from first to last, so the records need new numbers: each must again
    // equal its row's position.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(row(i)->presetItem()->m_index, i);
    EXPECT_DOUBLE_EQ(factsOf(at("Portrait/Alpha.vmp"), rig->win.get()).value, 0.25);

    // Another collection gets the file and no row.
    {
        ModalScript s;
        s.then(saveDialog("Elsewhere", "General"));
        runUntilDone(s, [&] { probe.save(); });
    }
    EXPECT_TRUE(QFile::exists(at("General/Elsewhere.vmp")));
    EXPECT_EQ(rowNames().size(), 3);

    // A collection made in the dialog is created by the save.
    {
        ModalScript s;
        s.then(saveDialog("Fresh One", "+Fresh"));
        runUntilDone(s, [&] { probe.save(); });
    }
    EXPECT_TRUE(QFile::exists(at("Fresh/Fresh_One.vmp")));
    // The name list and the list widget must stay in step, so the new collection is expected at
    // the end of both.
    EXPECT_EQ(p->m_collections.last(), QString("Fresh"));
    EXPECT_EQ(p->m_collectionList_p->item(p->m_collectionList_p->count() - 1)->text(), QString("Fresh"));
}

// Covers both kinds of preset: a predefined one is refused, the user's own goes from disk and from
// the rows.
TEST_F(PanelTest, DeleteRemovesTheFileAndReloads)
{
    writePreset("Portrait", "Fixed", 0.1, 1, false);
    const QString mine = writePreset("Portrait", "Mine", 0.2);
    open();
    select("Portrait");
    KvPresets* p = panel();
    row(0)->nameButton()->click();
    EXPECT_FALSE(p->m_deleteButton_p->isEnabled());
    {
        ModalScript s;
        s.box();
        // Calls the handler directly, since the disabled button would not pass a click on. The
        // handler has to refuse by itself.
        runUntilDone(s, [&] { KvPresetsProbe(p).remove(); });
        EXPECT_EQ(s.texts, QStringList({"<h3>Delete Preset Failed</h3><p>You cannot delete a predefined preset."}));
    }
    row(1)->nameButton()->click();
    EXPECT_TRUE(p->m_deleteButton_p->isEnabled());
    // No script is set up for this click: deleting one's own preset asks no question.
    p->m_deleteButton_p->click();
    EXPECT_FALSE(QFile::exists(mine));
    EXPECT_EQ(rowNames(), QStringList({"Fixed"}));
    EXPECT_FALSE(p->m_deleteButton_p->isEnabled());
    // The deleted preset was at position 1, which no longer exists after the reload, so the
    // current position must be back at 0.
    EXPECT_EQ(p->m_currentIndex, 0);
}

// Off until its file-dialog answers are made reliable: on a loaded machine the
// dialog can still be up when the next answer comes, and one run in three hung.
TEST_F(PanelTest, ImportCopiesReadablePresetsOnlyAndExportWritesThePath)
{
    open();
    select("Portrait");
    KvPresets* p = panel();
    KvPresetsProbe probe(p);
    // A preset outside the root, a clash and a file that is no preset.
    QDir(tmp.path()).mkdir("outside");
    // The helper writes into collections under the root, so the preset is made there and then
    // copied out.
    writePreset("Elsewhere", "Glow", 0.4);
    const QString source = QDir(tmp.path()).filePath("outside/Glow.vmp");
    ASSERT_TRUE(QFile::copy(at("Elsewhere/Glow.vmp"), source));
    // Files that hold no readable preset of ours: malformed, over the size
    // limit, another product's.
    const QString junk = QDir(tmp.path()).filePath("outside/Junk.vmp");
    const QString big = QDir(tmp.path()).filePath("outside/Big.vmp");
    const QString foreign = QDir(tmp.path()).filePath("outside/Foreign.vmp");
    QByteArray oversized = readFile(source);
    // Spaces right after the opening tag, whose six characters the offset skips, leave the XML
    // well formed. At 1100 * 1024 = 1126400 extra bytes, size alone is the ground for refusal.
    oversized.insert(oversized.indexOf("<root>") + 6, QByteArray(1100 * 1024, ' '));
    QByteArray theirs = readFile(source);
    theirs.replace("VelmorOrvella", "VelmorOther");
    const QPair<QString, QByteArray> unreadable[] = {{junk, "<root><oops"}, {big, oversized}, {foreign, theirs}};
    for (const auto& f : unreadable) {
        // The file object lives for one turn of the loop, so its content is flushed and closed
        // before any import reads it.
        QFile out(f.first);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.second);
    }
    {
        ModalScript s;
        s.then(fileDialog(source));
        runUntilDone(s, [&] { probe.importFile(); });
    }
    EXPECT_EQ(readFile(at("Portrait/Glow.vmp")), readFile(source));
    EXPECT_TRUE(rowNames().isEmpty());  // listed at the next load
    {
        ModalScript s;
        s.then(fileDialog(source));
        s.box();
        for (const auto& f : unreadable) {
            s.then(fileDialog(f.first));
            s.box();
        }
        // An empty answer stands for a dismissed dialog and must bring no box. With the clash and
        // the three unreadable files that makes five dialogs, one for each import call below.
        s.then(fileDialog(QString()));
        runUntilDone(s, [&] {
            for (int i = 0; i < 5; ++i)
                probe.importFile();
        });
        const QString failed = "<h3>Import Preset Failed</h3><p>The file holds no readable preset.";
        EXPECT_EQ(s.texts, QStringList({"<p>The preset file already exists.", failed, failed, failed}));
    }
    for (const char* name : {"Junk.vmp", "Big.vmp", "Foreign.vmp"})
        EXPECT_FALSE(QFile::exists(at(QString("Portrait/") + name))) << name;

    select("General");
    select("Portrait");
    ASSERT_EQ(rowNames(), QStringList({"Glow"}));
    row(0)->nameButton()->click();
    // The path has no extension on purpose: the export must write exactly the path given, which
    // reading it back at the end confirms.
    const QString out = QDir(tmp.path()).filePath("outside/exported");
    {
        ModalScript s;
        s.then(fileDialog(out));
        // The folders of this path do not exist. The export does not create them but reports the
        // failure.
        s.then(fileDialog(QDir(tmp.path()).filePath("missing/dir/x.vmp")));
        s.box();
        runUntilDone(s, [&] {
            probe.exportFile();
            probe.exportFile();
        });
        EXPECT_EQ(s.texts, QStringList({"<h3>Export Preset Failed</h3><p>Failed to export the preset."}));
    }
    EXPECT_DOUBLE_EQ(factsOf(out, rig->win.get()).value, 0.4);
}

// Walks one collection through its life: added as Mine, renamed to Ours, then deleted, with the
// refusals tried at each stage.
TEST_F(PanelTest, CollectionMenuRefusesBadNamesAndBuiltIns)
{
    open();
    KvPresets* p = panel();
    KvPresetsProbe probe(p);
    const QString illegal = "<p>The collection name contains illegal character for collection name. \n"
                            "Please enter another name without using the following characters: / ? \\ : * | \" ^";
    {
        ModalScript s;
        s.input("a/b");
        s.box();
        // Two dots contain none of the characters the message lists, yet get the same refusal: as
        // a folder name they would mean the parent folder.
        s.input("..");
        s.box();
        s.input("Portrait");
        s.box();
        s.input("Mine");
        runUntilDone(s, [&] { probe.addCollection(); });
        EXPECT_EQ(s.texts, QStringList({illegal + " ", illegal + " ",
                                        "<p>The Collection name you entered already exists. Please use another name."}));
    }
    EXPECT_TRUE(QFileInfo(at("Mine")).isDir());
    EXPECT_EQ(p->currentCollection(), QString("Mine"));
    EXPECT_EQ(p->m_collections.last(), QString("Mine"));
    EXPECT_TRUE(rig->win->spaceKeyEnabled());

    // A file in the folder's place: the folder cannot be made, nothing listed.
    QFile blocker(at("Blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        // The count is taken before the attempt, so a stray entry left in the list by the failed
        // creation would show.
        const int listedBefore = p->m_collectionList_p->count();
        ModalScript s;
        s.input("Blocked");
        s.box();
        runUntilDone(s, [&] { probe.addCollection(); });
        EXPECT_EQ(s.texts, QStringList({"<p>The collection folder could not be changed."}));
        EXPECT_FALSE(p->m_collections.contains("Blocked"));
        EXPECT_EQ(p->m_collectionList_p->count(), listedBefore);
        EXPECT_EQ(p->currentCollection(), QString("Mine"));
    }

    select("Portrait");
    {
        ModalScript s;
        // Only boxes are scripted: for a built-in collection the refusal comes before any name or
        // confirmation is asked for.
        s.box();
        s.box();
        runUntilDone(s, [&] {
            probe.renameCollection();
            probe.removeCollection();
        });
        EXPECT_EQ(s.texts, QStringList({"<p>This is a built-in collection, it cannot be renamed.",
                                        "<p>This is a built-in collection, it cannot be deleted."}));
    }

    // A folder made behind the panel's back: the rename fails, nothing changes.
    select("Mine");
    QDir(root).mkdir("Taken");
    const QStringList before = p->m_collections;
    {
        ModalScript s;
        // The panel does not list this name, so its own check for duplicates lets it through and
        // the failure comes from the disk.
        s.input("Taken");
        s.box();
        runUntilDone(s, [&] { probe.renameCollection(); });
        EXPECT_EQ(s.texts, QStringList({"<p>The collection folder could not be changed."}));
    }
    EXPECT_EQ(p->m_collections, before);
    EXPECT_EQ(p->m_collectionList_p->currentItem()->text(), QString("Mine"));
    {
        ModalScript s;
        s.input("Ours");
        runUntilDone(s, [&] { probe.renameCollection(); });
    }
    EXPECT_TRUE(QFileInfo(at("Ours")).isDir());
    EXPECT_FALSE(QFileInfo(at("Mine")).exists());
    EXPECT_EQ(p->m_collectionList_p->currentItem()->text(), QString("Ours"));

    // The folder is given content, so that deleting the collection has to remove a folder that is
    // not empty.
    writePreset("Ours", "Kept", 0.1);
    {
        ModalScript s;
        s.box(QMessageBox::No);
        runUntilDone(s, [&] { probe.removeCollection(); });
    }
    EXPECT_TRUE(QFile::exists(at("Ours/Kept.vmp")));
    {
        ModalScript s;
        s.box(QMessageBox::Yes);
        runUntilDone(s, [&] { probe.removeCollection(); });
    }
    EXPECT_FALSE(QFileInfo(at("Ours")).exists());
    EXPECT_FALSE(p->m_collections.contains("Ours"));
    QListWidgetItem* current = p->m_collectionList_p->currentItem();
    // The list still has a current item after the deletion, but a hidden one, so no visible
    // collection appears chosen. The check for null comes first because the next line uses the
    // pointer.
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->isHidden());
}
