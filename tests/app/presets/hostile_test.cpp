// The store over a hostile presets root: FIFOs, links to FIFOs and out of
// the root, unreadable files and a file-size limit standing in for a full
// disk. Every operation returns at once with its reason and leaves the
// files as they were.
#include "panel_support.h"

#include "app/presets/PresetItem.h"
#include "app/presets/PresetReader.h"
#include "app/presets/PresetStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void putFile(const QString& path, const QByteArray& bytes)
{
    // An existing file is truncated. A failed ASSERT leaves only this helper, not the test that
    // called it, though the test is still marked as failed.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(bytes);
}

QByteArray presetText(const QString& name, int mod)
{
    // The name fills both places of %1, as the element's tag and as its NAME, so it must be a
    // valid XML tag: "Good" with 1 gives <Good NAME="Good" Mod="1" ...>.
    return QStringLiteral("<root><VelmorLabs><VelmorOrvella Version=\"1.0.0\"><%1 NAME=\"%1\" Mod=\"%2\" "
                          "MyRating=\"1\" SharedRating=\"1\"/></VelmorOrvella></VelmorLabs></root>")
        .arg(name)
        .arg(mod)
        .toUtf8();
}

// Opens every FIFO it is given for writing now and then, so a reader that
// blocked in open() despite the fix gets free again (and its test fails on
// time instead of hanging the run).
class FifoRescuer {
public:
    explicit FifoRescuer(QStringList fifos)
        : m_fifos(std::move(fifos))
        , m_thread([this]() { run(); })
    {
    }
    ~FifoRescuer()
    {
        // The flag has to be set before the join, or run() would never end. It is looked at
        // between 50 ms naps, so the join is short.
        m_stop = true;
        m_thread.join();
    }
    // Readers it found waiting on a FIFO (and let go).
    std::atomic<int> rescued{0};

private:
    void run()
    {
        while (!m_stop) {
            // Thirty naps of 50 ms make about 1.5 seconds between rounds, the longest a stuck
            // reader normally waits. One long sleep would hold up the destructor as well.
            for (int i = 0; i < 30 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (const QString& f : m_fifos) {
                // Opens only while a reader has the FIFO open.
                const int fd = ::open(QFile::encodeName(f).constData(), O_WRONLY | O_NONBLOCK);
                // Without O_NONBLOCK this open would itself wait for a reader. On a FIFO nobody
                // reads it fails at once, and so it does on a path not made yet, which lets a test
                // list names it creates later. Closing straight away gives the freed reader an end
                // of file.
                if (fd >= 0) {
                    ++rescued;
                    ::close(fd);
                }
            }
        }
    }
    QStringList m_fifos;
    std::atomic<bool> m_stop{false};
    // Declared last because members are built in declaration order: the thread starts running at
    // once and uses the list and the flag above.
    std::thread m_thread;
};

// A file-size limit for this process while it lives: writes past it fail
// with EFBIG as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process; only when it is ignored does the write return EFBIG
        // to the code under test.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        rlimit lim = m_old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the signal gets its old handler back, so no write in between
        // can meet the limit with the default action in place.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old;
    void (*m_oldHandler)(int);
};

// A fresh store for each test, in a Presets folder inside the temporary one, which leaves room
// beside the root for files the store must treat as outside. It starts with one good preset in
// General, so a listing shows whether a bad neighbour hides the good ones.
struct HostileStore : ::testing::Test {
    HostileStore()
        : root(QDir(tmp.path()).filePath("Presets"))
    {
        // Order matters: the collections' folders must exist before putFile(), which makes none,
        // and at() asks the store for its root, so the store must be there too.
        PresetStore::ensureBuiltInCollections(root);
        store.reset(new PresetStore(root));
        putFile(at("General/Good.vmp"), presetText("Good", 1));
    }
    QString at(const QString& rel) const { return QDir(store->root()).filePath(rel); }
    // Names and contents of everything under the temporary folder.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> out;
        // A std::function rather than a plain lambda, since it calls itself for sub-folders. A
        // folder adds no entry of its own, so an empty one does not show in the result.
        std::function<void(const QString&)> walk = [&](const QString& dir) {
            // Hidden brings in .pipe, and System brings in FIFOs and broken links, which Qt
            // otherwise leaves out.
            for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                  QDir::NoDotAndDotDot)) {
                const QString rel = QDir(tmp.path()).relativeFilePath(info.filePath());
                // Links come first because isDir() and isFile() follow them: a link out of the
                // root would otherwise be recorded as its target's content. What is neither a
                // folder nor a readable regular file is only marked, as reading a FIFO here would
                // block the test itself.
                if (info.isSymLink())
                    out[rel] = "-> " + QFile::encodeName(info.symLinkTarget());
                else if (info.isDir())
                    walk(info.filePath());
                else if (info.isFile() && info.isReadable())
                    out[rel] = contentOf(info.filePath());
                else
                    out[rel] = "(special)";
            }
        };
        walk(tmp.path());
        return out;
    }

    // Must stay above root, which is initialised from its path.
    QTemporaryDir tmp;
    QString root;
    std::unique_ptr<PresetStore> store;
};

TEST_F(HostileStore, EveryOperationRefusesAtOnceAndChangesNothing)
{
    Rig rig(64, 48, false);
    // Each row of the table puts something else under this one name, and every operation is then
    // aimed at it.
    const QString trap = at("General/Trap.vmp");
    const QString hiddenFifo = at("General/.pipe");
    const QString outside = QDir(tmp.path()).filePath("outside.vmp");
    putFile(outside, presetText("Trap", 1));
    ASSERT_EQ(::mkfifo(QFile::encodeName(hiddenFifo).constData(), 0644), 0);
    FifoRescuer rescuer({trap, hiddenFifo});

    enum class Limit { None, FileSize };
    // One kind of trap with the outcome expected from each operation. The error texts are
    // fragments looked for in lastError(), and they count only where the matching flag is false.
    struct Row {
        const char* what;
        std::function<bool()> make;  // false: the row cannot be shown here
        Limit limit;
        int existing;              // existingPreset
        bool loads;                // the preset comes up as the panel reads the collection
        bool reads;                // PresetReader reads it
        bool writes;               // writePreset succeeds
        const char* writeError;    // part of the store's error when it does not
        bool rates;                // setRatings succeeds
        const char* rateError;
        bool importsFrom;          // importFile(trap) succeeds
        const char* importError;
    };
    // The outcomes differ by row. A link out of the root can be read and imported from, but is
    // neither listed nor written through. Under the file-size limit reading works and each write
    // fails, because the preset text is longer than the 64 bytes allowed.
    const Row rows[] = {
        {"FIFO", [&]() { return ::mkfifo(QFile::encodeName(trap).constData(), 0644) == 0; }, Limit::None,
         PresetStore::kForeignFile, false, false, false, "not a regular preset file", false, "not a regular file", false,
         "not a regular file"},
        {"link to a FIFO", [&]() { return QFile::link(".pipe", trap); }, Limit::None, PresetStore::kForeignFile,
         false, false, false, "not a regular preset file", false, "not a regular file", false, "not a regular file"},
        {"link out of the root", [&]() { return QFile::link(outside, trap); }, Limit::None, PresetStore::kForeignFile,
         false, true, false, "outside the presets folder", false, "outside the presets folder", true, ""},
        {"unreadable file",
         [&]() {
             // Written first, since the permissions taken away next would stop the write.
             putFile(trap, presetText("Trap", 1));
             QFile::setPermissions(trap, QFileDevice::Permissions());
             // Root reads it anyway: nothing to show then.
             return ::access(QFile::encodeName(trap).constData(), R_OK) != 0;
         },
         Limit::None, PresetStore::kForeignFile, false, false, false, "not writable", false, "Permission denied", false,
         "Permission denied"},
        {"file-size limit (full disk)", [&]() { putFile(trap, presetText("Trap", 1)); return true; },
         Limit::FileSize, 1, true, true, false, "File too large", false, "File too large", false, "File too large"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Clears what the previous row left, both the trap and the copy an import may have made in
        // Portrait. In the first row there is nothing to clear and these calls just fail.
        QFile::setPermissions(trap, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(trap);
        QFile::remove(at("Portrait/Trap.vmp"));
        if (!r.make()) {
            std::printf("[ SKIPPED  ] row \"%s\": cannot be made here (running as root?)\n", r.what);
            continue;
        }
        // Taken after the trap is made and before any operation, so the trap itself counts among
        // the things that must not change.
        const QMap<QString, QByteArray> before = snapshot();
        // Held by pointer because only one row wants it. The limit covers the whole process, so it
        // begins after the setup has written its files.
        std::unique_ptr<FileSizeLimit> limit;
        if (r.limit == Limit::FileSize)
            limit.reset(new FileSizeLimit(64));
        // No operation opens the trap to read it: one that waited on a FIFO
        // returns only once the rescuer has let it go.
        auto timed = [&](const char* op, const std::function<void()>& f) {
            // The rescuer counts each reader it frees, so an operation that blocked shows as a
            // higher count once it returns.
            const int before = rescuer.rescued;
            f();
            EXPECT_EQ(rescuer.rescued, before) << op << " waited on a FIFO";
        };

        timed("readCollection", [&]() {
            const QList<PresetItem*> items = readCollection(*store, "General", rig.win.get());
            QStringList names;
            for (PresetItem* item : items)
                names << item->m_name;
            // The caller owns the items, so the names are copied out before they are deleted.
            qDeleteAll(items);
            EXPECT_EQ(names, r.loads ? QStringList({"Good", "Trap"}) : QStringList({"Good"}));
        });
        // Reads the path directly, without the store, which is why the link out of the root gives
        // 1 here although readCollection() leaves it out.
        timed("readFile", [&]() {
            PresetReader reader("VelmorOrvella", nullptr, rig.win.get());
            EXPECT_EQ(reader.readFile(trap), r.reads ? 1 : 0);
        });
        timed("existingPreset", [&]() { EXPECT_EQ(store->existingPreset("General", "Trap"), r.existing); });
        timed("writePreset", [&]() {
            // The item's name and collection lead to the trap's own path, General/Trap.vmp, so the
            // write meets whatever the row put there.
            PresetItem item;
            item.m_mainWindow_p = rig.win.get();
            item.m_name = "Trap";
            item.m_modifiable = true;
            EXPECT_EQ(store->writePreset("General", &item), r.writes);
            if (!r.writes) {
                EXPECT_TRUE(store->lastError().contains(r.writeError)) << store->lastError().toStdString();
            }
        });
        timed("setRatings", [&]() {
            EXPECT_EQ(store->setRatings(trap, 5, 5), r.rates);
            if (!r.rates) {
                EXPECT_TRUE(store->lastError().contains(r.rateError)) << store->lastError().toStdString();
            }
        });
        // Here the trap is the source and Portrait the target, so a failure may come from either
        // end: from reading the FIFO, or from writing the copy under the size limit.
        timed("importFile", [&]() {
            EXPECT_EQ(store->importFile(trap, "Portrait"), r.importsFrom);
            if (!r.importsFrom) {
                EXPECT_TRUE(store->lastError().contains(r.importError)) << store->lastError().toStdString();
            }
        });
        // Back to normal before the comparison; the reset does nothing in rows without a limit.
        limit.reset();
        QMap<QString, QByteArray> after = snapshot();
        // take() checks the one new file a successful import may add and removes it from the map,
        // so the comparison below can demand full equality.
        if (r.importsFrom) {
            EXPECT_EQ(after.take("Presets/Portrait/Trap.vmp"), contentOf(outside));
        }
        EXPECT_EQ(after, before);
    }
}

TEST_F(HostileStore, ImportReadsNoMoreThanTheLimit)
{
    // A device never ends and a sparse file claims 2 MiB: neither is read whole.
    const QString sparse = QDir(tmp.path()).filePath("Big.vmp");
    {
        // resize() sets the length to 2097152 bytes without writing data, twice the 1048576 the
        // reader allows.
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(2 * 1024 * 1024));
    }
    const struct {
        QString source;
        const char* reason;
    } cases[] = {{"/dev/zero", "not a regular file"},
                 {sparse, "larger than 1048576 bytes"},
                 {QDir(tmp.path()).filePath("missing.vmp"), "No such file or directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_FALSE(store->importFile(c.source, "Portrait"));
        EXPECT_TRUE(store->lastError().startsWith("Error: Cannot read file "));
        EXPECT_TRUE(store->lastError().contains(c.reason)) << store->lastError().toStdString();
        // A refused import must not leave even a partial or hidden file in the target collection.
        EXPECT_TRUE(QDir(at("Portrait")).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    }
    // Exactly the limit still comes in.
    QFile f(sparse);
    // Shrinks the same file to the limit, which shows that the bound is inclusive. Its content is
    // nothing but zero bytes, so importFile() evidently copies without demanding a well-formed
    // preset.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(PresetReader::kMaxFileBytes));
    f.close();
    EXPECT_TRUE(store->importFile(sparse, "Portrait")) << store->lastError().toStdString();
    EXPECT_EQ(QFileInfo(at("Portrait/Big.vmp")).size(), PresetReader::kMaxFileBytes);
}

TEST_F(HostileStore, RemovingACollectionThatKeepsItsFolderFails)
{
    ASSERT_TRUE(store->addCollection("Mine"));
    putFile(at("Mine/A.vmp"), presetText("A", 1));
    // A sub-folder is something removeCollection() does not delete, so the folder cannot go.
    ASSERT_TRUE(QDir(at("Mine")).mkdir("kept"));
    EXPECT_FALSE(store->removeCollection("Mine"));
    EXPECT_TRUE(store->lastError().contains("it still holds hidden files or folders")) << store->lastError().toStdString();
    EXPECT_TRUE(store->collections().contains("Mine"));
    // Removal is not all or nothing: the preset files are already gone when the folder turns out
    // to be in use, and the collection stays listed. A second call finishes the job once the
    // sub-folder is away.
    EXPECT_FALSE(QFile::exists(at("Mine/A.vmp")));
    ASSERT_TRUE(QDir(at("Mine")).rmdir("kept"));
    EXPECT_TRUE(store->removeCollection("Mine")) << store->lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("Mine")));
}

} // namespace

TEST_F(PanelTest, StoreFailuresShowTheirReasonAndRowsStayAsOnDisk)
{
    writePreset("Portrait", "Soft", 0.3, 1);
    // The FIFO takes the very name the favourite's copy would get, so the click on the star has to
    // fail in the store.
    const QString favourite = at("Favorites/Soft.vmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(favourite).constData(), 0644), 0);
    FifoRescuer rescuer({favourite});
    writePreset("Mine", "Kept", 0.1);
    ASSERT_TRUE(QDir(at("Mine")).mkdir("sub"));
    open();
    select("Portrait");
    KvPresetsProbe probe(panel());

    // The favourite's copy cannot be written: no mark, and the reason.
    {
        // The answers are queued before the click, because a modal box holds up the call that
        // opened it until something closes it.
        ModalScript s;
        s.box();
        row(0)->favButton()->click();
        pump(30);
        ASSERT_EQ(s.texts.size(), 1);
        EXPECT_EQ(s.texts[0], "<h3>Favorite Failed</h3><p>Failed to save preset as favorite !<p>Error: Cannot write file " +
                                  favourite + ": a file that is not a regular preset file already has this name");
    }
    // The rating on disk, the one in the row's item and the star drawn must agree that nothing
    // happened. Icons have no useful comparison, so their rendered images are compared.
    EXPECT_EQ(factsOf(at("Portrait/Soft.vmp"), rig->win.get()).myRating, 1);
    EXPECT_EQ(row(0)->presetItem()->m_myRating, 1);
    EXPECT_EQ(row(0)->favIcon().pixmap(32).toImage(), QIcon(KVPresetItemWidget::kGreyStar).pixmap(32).toImage());

    // A name taken by something that is no preset file: the reason, and
    // the dialog again.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("Portrait/Pipe.vmp")).constData(), 0644), 0);
    FifoRescuer pipeRescuer({at("Portrait/Pipe.vmp")});
    {
        ModalScript s;
        // Queued in the order the panel asks: the name, the box with the reason, then the name
        // dialog once more. done() below fails if one of them never came.
        s.then(saveDialog("Pipe"));
        s.box();
        s.then(saveDialog("Pipe", QString(), false));
        probe.save();
        pump(30);
        EXPECT_TRUE(s.done());
        EXPECT_EQ(s.texts, QStringList{"<p>The preset cannot be saved under this name: a file that is not a regular "
                                       "preset file already has this name. Please use another name."});
    }
    EXPECT_FALSE(QFileInfo(at("Portrait/Pipe.vmp")).isFile());
    EXPECT_EQ(rowNames(), QStringList({"Soft"}));

    // An import on a full disk: the box says why, nothing is left behind.
    const QString source = QDir(tmp.path()).filePath("Glow.vmp");
    QFile::copy(at("Portrait/Soft.vmp"), source);
    {
        ModalScript s;
        s.then(fileDialog(source));
        s.box();
        // In force while the panel writes the copy, and gone at the end of this block, before the
        // later steps change files again.
        FileSizeLimit limit(64);
        probe.importFile();
        pump(30);
        EXPECT_TRUE(s.done());
        ASSERT_EQ(s.texts.size(), 1);
        EXPECT_EQ(s.texts[0], "<h3>Import Preset Failed</h3><p>Error: Cannot write file " + at("Portrait/Glow.vmp") +
                                  ": File too large");
    }
    // The FIFO Pipe.vmp is still there but not in this list, as Qt leaves it out without the
    // System filter. A leftover Glow.vmp, even a partial one, would show.
    EXPECT_EQ(QDir(at("Portrait")).entryList(QDir::Files | QDir::Hidden), QStringList({"Soft.vmp"}));
    QFile::remove(at("Portrait/Pipe.vmp"));
    EXPECT_EQ(rowNames(), QStringList({"Soft"}));

    // A collection whose folder stays (a sub-folder in it) stays listed,
    // with the rows of what is left.
    select("Mine");
    ASSERT_EQ(rowNames(), QStringList({"Kept"}));
    {
        ModalScript s;
        // Two boxes follow each other: the question, answered with Yes, and then the failure,
        // whose text is the second one recorded.
        s.box(QMessageBox::Yes);
        s.box();
        probe.removeCollection();
        pump(30);
        EXPECT_TRUE(s.done());
        ASSERT_EQ(s.texts.size(), 2);
        EXPECT_EQ(s.texts[1], "<p>The collection could not be removed.<p>Error: Cannot remove collection " + at("Mine") +
                                  ": it still holds hidden files or folders");
    }
    QListWidgetItem* current = panel()->m_collectionList_p->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(), QString("Mine"));
    EXPECT_FALSE(current->isHidden());
    EXPECT_TRUE(panel()->m_collections.contains("Mine"));
    // Kept.vmp was deleted before the folder refused to go, so the row must vanish although the
    // collection remains selected and visible.
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_TRUE(QFileInfo(at("Mine/sub")).isDir());
}
