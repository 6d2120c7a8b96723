// Hostile servers: silent, slow, cut and long replies with shortened
// timeouts, the description size cap, the download kept on disk, and the
// installer saved on a full disk.
#include "updatesupport.h"

#include "app/shell/KvUpdateManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

const char* const kDescription = "/updates/velmororvella_mac.txt";

QByteArray patterned(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

Canned ok(const QByteArray& body)
{
    return Canned{200, body, {}, false, -1, false, 10};
}

QByteArray offerFor(const QString& link)
{
    return "<VelmorOrvella><version>2.0</version><link mac_setup=\"" + link.toUtf8() + "\"/></VelmorOrvella>";
}

QString answerDownload(const QString& headline)
{
    if (headline == "Updates available.")
        return QStringLiteral("Yes");
    if (headline == "Download completed")
        return QStringLiteral("Save");
    if (headline.contains("already exists"))
        return QStringLiteral("Yes");  // replace the file
    return QString();
}

class UpdateTimeouts : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ORVELLA_UPDATE_SITE", server.base().toLatin1());
        // Wide enough that a loaded machine under the sanitizers, whose event
        // loop may stall for a second, meets none of them by accident.
        qputenv("ORVELLA_UPDATE_IDLE_MS", "3000");
        qputenv("ORVELLA_UPDATE_CHECK_MS", "8000");
        qputenv("ORVELLA_UPDATE_DOWNLOAD_MS", "20000");
        QSettings().clear();
        manager.reset(new KvUpdateManager(nullptr));
        track(manager.get());
    }
    void TearDown() override
    {
        manager.reset();
        qunsetenv("ORVELLA_UPDATE_IDLE_MS");
        qunsetenv("ORVELLA_UPDATE_CHECK_MS");
        qunsetenv("ORVELLA_UPDATE_DOWNLOAD_MS");
        QSettings().clear();
    }
    LocalServer server;
    std::unique_ptr<KvUpdateManager> manager;
};

TEST_F(UpdateTimeouts, ChecksEndWithTheirReason)
{
    EXPECT_EQ(KvUpdateManager::idleTimeoutMs(), 3000);
    EXPECT_EQ(KvUpdateManager::checkTimeoutMs(), 8000);
    Canned silent = ok("");
    silent.silent = true;
    Canned slow = ok(QByteArray("<VelmorOrvella><version>2.0</version></VelmorOrvella>") + QByteArray(400, ' '));
    slow.dripMs = 50;  // a byte every 50 ms keeps the idle timer quiet
    const QByteArray big = "<VelmorOrvella><version>9.9</version><notes>" + QByteArray(65 * 1024, 'n') +
                           "</notes></VelmorOrvella>";
    Canned bigNoLength = ok(big);
    bigNoLength.omitLength = true;
    const struct {
        const char* name;
        Canned reply;
        const char* info;
        int maxMs;
    } cases[] = {
        {"silent", silent, "The server sent nothing for 3 seconds. \n", 5000},
        {"one byte every 50 ms", slow, "The update description did not arrive within 8 seconds. \n", 6000},
        {"over 64 KiB", ok(big), "Refused: the update description is too large (more than 65536 bytes). \n", 5000},
        {"over 64 KiB without a length", bigNoLength,
         "Refused: the update description is too large (more than 65536 bytes). \n", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(kDescription, c.reply);
        Answerer answer;
        answer.onBox = [&c](QWidget* box) { saveShot(box, QString("check-failed-") + QString(c.name).replace(' ', '-')); };
        manager->doUpdate(false);
        ASSERT_TRUE(waitSettled(manager.get(), 60000));
        ASSERT_EQ(answer.headlines(), QStringList{"Check For Update failed"});
        EXPECT_EQ(answer.boxes[0].info, c.info);
    }
}

TEST_F(UpdateTimeouts, DownloadsSilentSlowCutAndLong)
{
    const QString base = server.base();
    const QByteArray bytes = patterned(24000);
    Canned silent = ok("");
    silent.silent = true;
    // Long: 24 pieces 400 ms apart take well over the idle and check
    // timeouts, yet data keeps coming, so it completes within the download's
    // deadline.
    Canned longer = ok(bytes);
    longer.dripMs = 400;
    longer.dripBytes = 1000;
    // Dripping: a byte every 50 ms would take 20 minutes.
    Canned dripping = ok(bytes);
    dripping.dripMs = 50;
    // Cut: the connection closes after part of the body.
    Canned cutWithLength = Canned{200, bytes.left(5000), {}, false, bytes.size(), false, 10};
    Canned cutWithoutLength = Canned{200, bytes.left(5000), {}, true, -1, false, 10};
    // Stopped: a first piece, then nothing.
    Canned stopped = ok(bytes);
    stopped.stall = true;
    stopped.firstChunk = 3000;
    server.serve("/silent.dmg", silent);
    server.serve("/long.dmg", longer);
    server.serve("/dripping.dmg", dripping);
    server.serve("/cut.dmg", cutWithLength);
    server.serve("/cutnolength.dmg", cutWithoutLength);
    server.serve("/stopped.dmg", stopped);
    const struct {
        const char* link;
        const char* outcome;
        const char* detail;
        QByteArray saved;  // empty: nothing saved
    } cases[] = {
        {"/silent.dmg", "Download Failed", "The server sent nothing for 3 seconds", {}},
        {"/stopped.dmg", "Download Failed", "The server sent nothing for 3 seconds", {}},
        {"/dripping.dmg", "Download Failed", "The download did not finish within 20 seconds", {}},
        {"/cut.dmg", "Download Failed", "", {}},
        {"/cutnolength.dmg", "Download completed", "whether it is complete could not be checked", bytes.left(5000)},
        {"/long.dmg", "Download completed", "The update long.dmg is completely downloaded", bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        manager.reset(new KvUpdateManager(nullptr));
        track(manager.get());
        const QString target = QDir(scratchDir()).filePath(QString("saved-") + (c.link + 1));
        QFile::remove(target);
        server.serve(kDescription, ok(offerFor(base + c.link)));
        Answerer answer(answerDownload);
        answer.saveAs = target;
        manager->doUpdate(false);
        ASSERT_TRUE(waitFor([&]() { return answer.boxes.size() >= 2 && settled(manager.get()); }, 60000));
        ASSERT_EQ(answer.headlines(), (QStringList{"Updates available.", c.outcome}));
        EXPECT_TRUE(answer.boxes[1].info.contains(c.detail)) << answer.boxes[1].info.toStdString();
        EXPECT_FALSE(manager->isDownloading());
        QFile saved(target);
        if (c.saved.isEmpty()) {
            EXPECT_FALSE(saved.exists());
        } else {
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_TRUE(saved.readAll() == c.saved);
        }
    }
    server.release();
}

TEST_F(UpdateTimeouts, TheDownloadIsKeptOnDiskNotInMemory)
{
    // The temporary folder of this case alone: the download's file shows
    // up there while the reply waits for the rest.
    const QString tmp = QDir(scratchDir()).filePath("tmp-stream");
    QDir().mkpath(tmp);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.toLocal8Bit());
    qputenv("ORVELLA_UPDATE_IDLE_MS", "20000");
    const QByteArray bytes = patterned(3 * 1024 * 1024);
    Canned held = Canned{200, bytes, {}, true, -1, true, 2 * 1024 * 1024};
    server.serve("/big.dmg", held);
    server.serve(kDescription, ok(offerFor(server.base() + "/big.dmg")));
    const QString target = QDir(scratchDir()).filePath("saved-big.dmg");
    QFile::remove(target);
    Answerer answer(answerDownload);
    answer.saveAs = target;
    manager->doUpdate(false);
    // The file may have no name yet (O_TMPFILE): found through the
    // descriptors open on the folder.
    auto stored = [&]() {
        qint64 size = -1;
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System))
            if (fd.symLinkTarget().startsWith(tmp + "/"))
                size = qMax(size, QFileInfo(fd.filePath()).size());
        return size;
    };
    // Written through a small buffer: nearly all of the first 2 MiB is on disk.
    EXPECT_TRUE(waitFor([&]() { return stored() >= 2 * 1024 * 1024 - 128 * 1024; }, 20000)) << stored();
    server.release();
    ASSERT_TRUE(waitFor([&]() { return answer.boxes.size() >= 2 && settled(manager.get()); }, 20000));
    ASSERT_EQ(answer.headlines(), (QStringList{"Updates available.", "Download completed"}))
        << answer.boxes.last().info.toStdString();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == bytes);
    // Saved and gone from the temporary folder.
    EXPECT_EQ(stored(), -1);
    EXPECT_TRUE(QDir(tmp).entryList(QDir::Files | QDir::Hidden).isEmpty());
    qputenv("TMPDIR", oldTmp);
}

TEST_F(UpdateTimeouts, SavingOnAFullDiskKeepsTheOldFileAndSaysWhy)
{
    const QByteArray bytes = patterned(300 * 1024);
    server.serve("/setup.dmg", ok(bytes));
    server.serve(kDescription, ok(offerFor(server.base() + "/setup.dmg")));
    const QString target = QDir(scratchDir()).filePath("existing-setup.dmg");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old installer");
    }
    // From the "Download completed" box on, files stop at 64 KiB, as on a
    // full disk; the replace question of the save dialog is answered Yes.
    rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    bool limited = false;
    Answerer answer(answerDownload);
    answer.saveAs = target;
    answer.onBox = [&](QWidget* box) {
        if (answer.boxes.last().headline == "Save Failed")
            saveShot(box, "save-failed-full-disk");
        if (limited || answer.boxes.last().headline != "Download completed")
            return;
        rlimit lim = before;
        lim.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &lim);
        limited = true;
    };
    manager->doUpdate(false);
    const bool done = waitFor([&]() { return answer.boxes.size() >= 3 && settled(manager.get()); }, 20000);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(done) << answer.headlines().join(" | ").toStdString();
    EXPECT_TRUE(limited);
    QStringList headlines;
    for (const QString& h : answer.headlines())
        if (!h.contains("already exists"))
            headlines << h;
    ASSERT_EQ(headlines, (QStringList{"Updates available.", "Download completed", "Save Failed"}));
    EXPECT_EQ(answer.boxes.last().info, "The update could not be saved as " + target + ". \nFile too large");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the old installer"));
    // Nothing of the attempt is left beside it.
    EXPECT_EQ(QDir(scratchDir()).entryList({"existing-setup.dmg*"}, QDir::Files | QDir::Hidden),
              QStringList{"existing-setup.dmg"});
}

} // namespace
