// The presets on disk: folders, file names, safe paths, atomic rewrites,
// ratings, import and the existing-preset check.
#include "app/window/windowsupport.h"
#include "panel_support.h"

#include "app/presets/PresetItem.h"
#include "app/presets/PresetReader.h"
#include "app/presets/PresetStore.h"
#include "app/presets/PresetWriter.h"
#include "engine/TfxStack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// f closes on return, which flushes the bytes before the store looks at the file.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(bytes);
}

// Gives each test a store on a fresh temporary root. The root is a subfolder of tmp, so a path
// that escapes it lands in tmp, where a test can look for it.
struct StoreTest : ::testing::Test {
    StoreTest()
        : root(QDir(tmp.path()).filePath("Presets"))
    {
        PresetStore::ensureBuiltInCollections(root);
        store.reset(new PresetStore(root));
    }
    // Built on the root as the store reports it, so that paths compared with the store's own have
    // the same spelling.
    QString at(const QString& rel) const { return QDir(store->root()).filePath(rel); }

    QTemporaryDir tmp;
    QString root;
    std::unique_ptr<PresetStore> store;
};

} // namespace

// The rules that turn a preset name into a file name. They are not reversible: "Soft Glow" and
// "Soft_Glow" share one file.
TEST(PresetStoreRules, FileNames)
{
    const struct {
        const char* name;
        const char* file;
    } rows[] = {{"Soft Glow", "Soft_Glow.vmp"},  {"Soft  Glow", "Soft__Glow.vmp"}, {"Soft_Glow", "Soft_Glow.vmp"},
                {"../../x", "_.._.._x.vmp"},     {"", "_.vmp"},                    {".hidden", "_.hidden.vmp"},
                {"a/b", "a_b.vmp"},              {"tab\there", "tab_here.vmp"},   {"Snapshot 01", "Snapshot_01.vmp"}};
    // In "../../x" both slashes become underscores, and the leading dot then gets one in front:
    // _.._.._x.vmp. The result has no separator left and is not hidden.
    for (const auto& r : rows)
        EXPECT_EQ(PresetStore::fileNameFor(r.name), QString(r.file)) << r.name;
    // At most 200 bytes before the extension, never half a character.
    const QString longName = QString(150, QChar(0x00E9));  // 2 bytes each
    // 150 letters of 2 bytes make 300 bytes; the limit of 200 leaves 100 letters. The plain name
    // below comes to 200 bytes plus 4 for ".vmp".
    const QString file = PresetStore::fileNameFor(longName);
    EXPECT_EQ(file, QString(100, QChar(0x00E9)) + ".vmp");
    EXPECT_EQ(PresetStore::fileNameFor(QString(300, 'a')).toUtf8().size(), 204);
}

// Unlike preset names, collection names are not rewritten: an unsuitable one is refused.
TEST(PresetStoreRules, CollectionNamesSnapshotsAndRoot)
{
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a?b", "a<b", "a>b", "a\\b", "a:b", "a*b", "a|b",
                            "a\"b", "a^b", "a\nb"})
        EXPECT_FALSE(PresetStore::isAcceptableCollectionName(bad)) << bad;
    // One character over the longest accepted length.
    EXPECT_FALSE(PresetStore::isAcceptableCollectionName(QString(201, 'a')));
    for (const char* good : {"My Looks", "a.b", "Été", "x"})
        EXPECT_TRUE(PresetStore::isAcceptableCollectionName(QString::fromUtf8(good))) << good;

    // The number is padded to two digits and simply grows beyond 99.
    EXPECT_EQ(PresetStore::snapshotName(1), "Snapshot 01");
    EXPECT_EQ(PresetStore::snapshotName(10), "Snapshot 10");
    EXPECT_EQ(PresetStore::snapshotName(100), "Snapshot 100");

    QTemporaryDir tmp;
    QDir(tmp.path()).mkdir("real");
    QFile::link(QDir(tmp.path()).filePath("real"), QDir(tmp.path()).filePath("link"));
    qputenv("ORVELLA_PRESETS_DIR", QDir(tmp.path()).filePath("link").toLocal8Bit());
    // The root comes back with the link resolved. Checks that a path lies inside the root compare
    // real locations, so the root itself must be one.
    EXPECT_EQ(PresetStore::defaultRoot(), QDir(tmp.path()).filePath("real"));
    qunsetenv("ORVELLA_PRESETS_DIR");
    // Without the variable the path depends on the user's data folder, so only its end can be
    // checked.
    EXPECT_TRUE(PresetStore::defaultRoot().endsWith("/VelmorLabs/velmororvella/Presets"));
}

TEST_F(StoreTest, ListingKeepsFavoritesAndSnapshotsLast)
{
    QTemporaryDir empty;
    // Both names are listed even though the folder is empty.
    EXPECT_EQ(PresetStore(empty.path()).collections(), QStringList({"Favorites", "Snapshots"}));

    QTemporaryDir dir;
    QDir d(dir.path());
    for (const char* name : {"Portrait", "Favorites", "Architecture", "My Looks", "Snapshots", ".hidden"})
        d.mkdir(name);
    QFile::link(tmp.path(), d.filePath("Out"));  // resolves outside the root
    QFile::link(d.filePath("Portrait"), d.filePath("Also"));  // inside: a collection
    PresetStore s(dir.path());
    // The link inside the root counts as a collection under its own name, the one leading out is
    // left out, and so is the hidden folder. Favorites and Snapshots come after the sorted rest.
    EXPECT_EQ(s.collections(), QStringList({"Also", "Architecture", "My Looks", "Portrait", "Favorites", "Snapshots"}));
    // An empty path is the refusal; callers have to check for it before they join a file name to
    // it.
    EXPECT_EQ(s.collectionDir("Out"), QString());
    EXPECT_EQ(s.collectionDir(".."), QString());
    EXPECT_EQ(s.collectionDir("Portrait/../.."), QString());
    EXPECT_FALSE(s.removeCollection("Out"));
    // The target of the refused link must still be there, not only the link.
    EXPECT_TRUE(QFileInfo(tmp.path()).isDir());

    EXPECT_EQ(store->collections().size(), 10);
    for (const QString& name : PresetStore::builtInCollections())
        EXPECT_TRUE(QFileInfo(at(name)).isDir()) << qPrintable(name);
}

// Walks one collection through its life and checks the refusals on the way: taken names, names
// with a path in them, and the built-in collections, which can't be renamed or removed.
TEST_F(StoreTest, CollectionsAddRenameRemove)
{
    EXPECT_TRUE(store->addCollection("Mine"));
    EXPECT_FALSE(store->addCollection("Mine"));
    EXPECT_FALSE(store->addCollection("../Escape"));
    // The root is tmp/Presets, so "../Escape" would have appeared right here.
    EXPECT_FALSE(QFileInfo(QDir(tmp.path()).filePath("Escape")).exists());
    EXPECT_TRUE(store->renameCollection("Mine", "Ours"));
    EXPECT_FALSE(store->renameCollection("Portrait", "Other"));  // built-in
    EXPECT_FALSE(store->renameCollection("Ours", "General"));    // exists
    EXPECT_FALSE(store->removeCollection("Favorites"));

    writeAll(at("Ours/a.vmp"), "x");
    writeAll(at("Ours/notes.txt"), "x");
    writeAll(at("Ours/.keep"), "x");
    EXPECT_TRUE(store->hasVisibleFiles("Ours"));
    // The hidden file keeps the folder, which is reported; the visible
    // files are gone.
    EXPECT_FALSE(store->removeCollection("Ours"));
    // Shows how far a removal gets before it fails: a false result does not mean that the
    // collection is unchanged.
    EXPECT_EQ(QDir(at("Ours")).entryList(QDir::Files | QDir::Hidden), QStringList({".keep"}));
    QFile::remove(at("Ours/.keep"));
    // With the hidden file gone the same call succeeds on the now empty folder.
    EXPECT_TRUE(store->removeCollection("Ours"));
    EXPECT_FALSE(QFileInfo(at("Ours")).exists());
}

// Writes awkward names through the store and checks both where the files land and how they are
// listed.
TEST_F(StoreTest, PresetsWrittenInsideTheirFolderAndListed)
{
    Rig rig(64, 48, false);
    for (const char* name : {"../../x", "", ".hidden", "b Soft", "A soft"}) {
        PresetItem item;
        item.m_mainWindow_p = rig.win.get();
        item.m_name = name;
        ASSERT_TRUE(store->writePreset("Portrait", &item)) << name;
        // writePreset() fills in the record's path and collection, which later calls on the record
        // build on.
        EXPECT_EQ(QFileInfo(item.m_filePath).absolutePath(), at("Portrait"));
        EXPECT_EQ(item.m_collection, "Portrait");
    }
    // The extension is matched without regard to case, so this file is listed although its content
    // is no preset.
    writeAll(at("Portrait/UPPER.VMP"), "not a preset");
    writeAll(at("Portrait/.h.vmp"), "hidden");
    // The order ignores case: compared as lower case, the underscore comes before the letters. By
    // plain character code A_soft.vmp and UPPER.VMP would come first.
    EXPECT_EQ(store->presetFiles("Portrait"),
              QStringList({"_.._.._x.vmp", "_.hidden.vmp", "_.vmp", "A_soft.vmp", "b_Soft.vmp", "UPPER.VMP"}));
    // From tmp/Presets/Portrait the name "../../x" would lead to this file.
    EXPECT_FALSE(QFileInfo(QDir(tmp.path()).filePath("x.vmp")).exists());

    const QList<PresetItem*> items = readCollection(*store, "Portrait", rig.win.get());
    // Six names are listed but five records come back, because UPPER.VMP can't be read as a
    // preset.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items.at(0)->m_name, "../../x");
    EXPECT_EQ(items.at(3)->m_name, "A soft");
    EXPECT_EQ(items.at(4)->m_collection, "Portrait");
    qDeleteAll(items);
}

// A link inside a collection must not give write access to its target, neither by name nor by
// path.
TEST_F(StoreTest, LinksOutOfTheRootAreNotWrittenThrough)
{
    Rig rig(64, 48, false);
    const QString outside = QDir(tmp.path()).filePath("outside.vmp");
    writeAll(outside, "mine");
    // Trap.vmp is the file name the store derives from the preset name below, so the write runs
    // straight into the link.
    QFile::link(outside, at("Portrait/Trap.vmp"));
    PresetItem item;
    item.m_mainWindow_p = rig.win.get();
    item.m_name = "Trap";
    EXPECT_FALSE(store->writePreset("Portrait", &item));
    EXPECT_FALSE(store->setRatings(at("Portrait/Trap.vmp"), 5, 5));
    EXPECT_FALSE(store->removePresetFile(at("Portrait/Trap.vmp")));
    EXPECT_FALSE(store->removePresetFile(outside));
    // Checked after the rating and removal attempts as well, so one comparison covers them
    // together.
    EXPECT_EQ(readAll(outside), "mine");
    EXPECT_FALSE(store->writePreset("../..", &item));
}

// Covers the check made before saving over a preset, then import and export.
TEST_F(StoreTest, ExistingPresetAndImport)
{
    Rig rig(64, 48, false);
    PresetItem item;
    item.m_mainWindow_p = rig.win.get();
    item.m_name = "Soft Glow";
    ASSERT_TRUE(store->writePreset("General", &item));
    writeAll(at("General/Fixed.vmp"),
             "<root><VelmorLabs><VelmorOrvella Version=\"1.0.0\"><Fixed NAME=\"Fixed\" Mod=\"0\"/></VelmorOrvella>"
             "</VelmorLabs></root>");
    writeAll(at("General/Broken.vmp"), "<root><VelmorLabs");
    const struct {
        const char* name;
        int expected;
    } rows[] = {{"Soft Glow", 1}, {"Soft_Glow", 1}, {"soft glow", -1}, {"Fixed", 0}, {"Broken", PresetStore::kForeignFile}, {"None", -1}};
    for (const auto& r : rows)
        EXPECT_EQ(store->existingPreset("General", r.name), r.expected) << r.name;

    const QString source = QDir(tmp.path()).filePath("Soft_Glow.vmp");
    writeAll(source, "other content");
    const QByteArray before = readAll(at("General/Soft_Glow.vmp"));
    EXPECT_FALSE(store->importFile(source, "General"));  // saved since the load: refused
    EXPECT_EQ(readAll(at("General/Soft_Glow.vmp")), before);
    // Import copies the bytes without asking whether they form a preset, so the content arrives
    // unchanged.
    EXPECT_TRUE(store->importFile(source, "Portrait"));
    EXPECT_EQ(readAll(at("Portrait/Soft_Glow.vmp")), "other content");
    // Hidden files are included to show that the copy left no temporary file.
    EXPECT_EQ(QDir(at("Portrait")).entryList(QDir::Files | QDir::Hidden), QStringList({"Soft_Glow.vmp"}));
    EXPECT_FALSE(store->importFile(QDir(tmp.path()).filePath("missing.vmp"), "Macro"));
    EXPECT_TRUE(store->lastError().startsWith("Error: Cannot read file "));
    EXPECT_FALSE(store->importFile(source, "../.."));

    const QString exported = QDir(tmp.path()).filePath("exported");
    // The path is used exactly as given; no extension is added.
    EXPECT_TRUE(store->exportPreset(&item, exported));
    EXPECT_TRUE(readAll(exported).contains("NAME=\"Soft Glow\""));
}

// Ratings are changed in the text of the file, not by reading the record and writing it again. A
// rewrite through the one-effect window would lose the parameters of the effect it doesn't have.
TEST_F(StoreTest, RatingsRewriteOnlyTheRatings)
{
    // A predefined preset with two effects, read by a one-effect stack.
    usePlugins(Effects::HslOnly);
    Rig rig(64, 48, false);
    // The choice of effects is shared state that the Rig reads when it is built, so it is set back
    // right after, ahead of the ASSERT that could leave the test early.
    usePlugins(Effects::Both);
    ASSERT_EQ(rig.win->tfxStack()->numTfxs(), 1);
    // The description holds the text MyRating= inside a single-quoted value, so a plain search for
    // the attribute name would change the wrong place. The quote style, the accented category and
    // the indentation must survive too.
    const QByteArray original =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n    <VelmorLabs>\n"
        "        <VelmorOrvella Version=\"1.0.0\">\n"
        "            <Old_Look NAME=\"Old Look\" DESCRIPTION='say \"MyRating=&quot;9&quot;\"' Mod=\"0\" "
        "MyRating=\"1\" SharedRating=\"1\" CATEGORY=\"Été\">\n"
        "                <TFx NAME=\"TFxQuorin\" VERSION=\"\">\n                    <Parameters Amount=\"250\"/>\n"
        "                </TFx>\n                <TFx NAME=\"TFxHslAdj\" VERSION=\"\">\n"
        "                    <Parameters Selective=\"1\"/>\n                </TFx>\n            </Old_Look>\n"
        "        </VelmorOrvella>\n    </VelmorLabs>\n</root>\n";
    const QString file = at("Portrait/Old_Look.vmp");
    writeAll(file, original);
    ASSERT_TRUE(store->setRatings(file, 5, 5));
    // The expected text differs from the original in the two ratings alone, so comparing whole
    // files catches a change elsewhere.
    QByteArray expected = original;
    expected.replace("MyRating=\"1\" SharedRating=\"1\"", "MyRating=\"5\" SharedRating=\"5\"");
    EXPECT_EQ(readAll(file), expected);

    // Absent ratings are added; the preset stays predefined.
    writeAll(file, "<root><VelmorLabs><VelmorOrvella Version=\"1.0.0\"><A NAME=\"A\"/></VelmorOrvella></VelmorLabs></root>");
    ASSERT_TRUE(store->setRatings(file, 1, 1));
    // The missing ratings go behind the last attribute and before the "/>".
    EXPECT_EQ(readAll(file), "<root><VelmorLabs><VelmorOrvella Version=\"1.0.0\"><A NAME=\"A\" MyRating=\"1\" "
                             "SharedRating=\"1\"/></VelmorOrvella></VelmorLabs></root>");
    PresetReader reader("VelmorOrvella", nullptr, rig.win.get());
    ASSERT_EQ(reader.readFile(file), 1);
    std::unique_ptr<PresetItem> item(reader.currentPreset());
    // Without a Mod attribute the preset reads as not modifiable, and adding ratings must not
    // change that.
    EXPECT_FALSE(item->m_modifiable);
    EXPECT_EQ(item->m_myRating, 1);

    // A broken file is left alone.
    writeAll(file, "<root><VelmorLabs><VelmorOrvella Version=\"1.0.0\"><A NAME=\"A\"");
    // The start tag is never closed, so there is no reliable place for the ratings; the call
    // reports failure and writes nothing.
    EXPECT_FALSE(store->setRatings(file, 5, 5));
    EXPECT_EQ(readAll(file), "<root><VelmorLabs><VelmorOrvella Version=\"1.0.0\"><A NAME=\"A\"");
}

TEST_F(StoreTest, FavouritesAndSnapshots)
{
    Rig rig(64, 48, false);
    PresetItem own;
    own.m_mainWindow_p = rig.win.get();
    own.m_name = "Soft Glow";
    own.m_myRating = own.m_sharedRating = 5;
    ASSERT_TRUE(store->writePreset("Portrait", &own));
    ASSERT_TRUE(store->writePreset("Favorites", &own));
    ASSERT_TRUE(store->writePreset("General", &own));
    // Three copies are on disk, yet the expected count is 2. The checks on General below show both
    // ratings back at 1.
    EXPECT_EQ(store->clearFavoriteMark("Soft Glow"), 2);
    EXPECT_TRUE(store->deleteFavorite("Soft Glow"));
    // The file is gone after the first call, so a repeat reports false.
    EXPECT_FALSE(store->deleteFavorite("Soft Glow"));
    const QList<PresetItem*> items = readCollection(*store, "General", rig.win.get());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0)->m_myRating, 1);
    EXPECT_EQ(items.at(0)->m_sharedRating, 1);
    qDeleteAll(items);

    for (int i = 1; i <= 3; ++i) {
        PresetItem snap;
        snap.m_mainWindow_p = rig.win.get();
        snap.m_name = PresetStore::snapshotName(i);
        ASSERT_TRUE(store->writePreset("Snapshots", &snap));
    }
    writeAll(at("Snapshots/notes.txt"), "x");
    writeAll(at("Snapshots/.keep"), "x");
    // The count covers files that are not presets: three snapshots and notes.txt make 4. The
    // hidden file is neither counted nor deleted.
    EXPECT_EQ(store->deleteSnapshotPresets(), 4);
    EXPECT_EQ(QDir(at("Snapshots")).entryList(QDir::Files | QDir::Hidden), QStringList({".keep"}));
}

TEST(PresetStoreWindow, PreProcessingCreatesTheBuiltInCollections)
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).filePath("Root");
    // Set before the window is built, since its start-up creates the folders under this root.
    qputenv("ORVELLA_PRESETS_DIR", root.toLocal8Bit());
    {
        // The inner scope destroys the window before the variable is cleared and the folder
        // examined.
        Rig rig(64, 48);  // shown and pre-processed
    }
    qunsetenv("ORVELLA_PRESETS_DIR");
    QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList expected = PresetStore::builtInCollections();
    // Both lists are sorted because only the set of folders matters here, not the order in which
    // they are named.
    folders.sort();
    expected.sort();
    EXPECT_EQ(folders, expected);
    EXPECT_TRUE(QDir(root).entryList(QDir::Files).isEmpty());  // no preset files ship
}
