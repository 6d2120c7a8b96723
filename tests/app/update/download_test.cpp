// The installer download: progress window, cancel, failures, redirects,
// saving, and TLS.
#include "updatesupport.h"

#include "common/readability.h"

#include "app/shell/KvUpdateManager.h"
#include "app/shell/startup.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives KvUpdateManager through update runs against a local server. A typical case serves a
// canned description and installer, lets an Answerer press the buttons of the boxes that appear,
// waits until the manager has settled, then compares headlines, box texts, the server's request
// list and the saved file. The fixture holds the server and the manager, and a path has to be
// served before the check that leads to it. Stalled replies hold a download open until the server
// is released, which leaves time to examine the window or to cancel.
const char* const kPath = "/updates/velmororvella_mac.txt";

// Repeatable pseudo-random bytes from a linear congruential generator: the same n gives the same
// array, and a shorter array is a prefix of a longer one. The top eight bits are taken because the
// low bits of such a generator repeat quickly; the lowest one merely alternates. The first step
// wraps modulo 2^32 to 87628868, whose top byte is 5, so each non-empty array begins with 5.
QByteArray installerBytes(int n)
{
    QByteArray b(n, '\0');
    quint32 x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = char(x >> 24);
    }
    return b;
}

// Counts only a window that is on screen: a progress dialog that still exists but is hidden gives
// nullptr, the same as none at all. Cases therefore use it both to wait for the window and to
// check that it has gone.
QProgressDialog* progressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (QProgressDialog* d = qobject_cast<QProgressDialog*>(w))
            if (d->isVisible())
                return d;
    return nullptr;
}

// The fields are positional: status, body, extra headers, omitted length, declared length, stall,
// size of the first piece. With -1 the declared length is not overridden; a case that needs a
// wrong length, a missing one or a stall changes just that field.
Canned ok(const QByteArray& body)
{
    return Canned{200, body, {}, false, -1, false, 10};
}

// The target goes into the Location header as given, so a relative one reaches the client
// unresolved. The short body is there to show that a hop's own bytes are not taken for the
// installer's.
Canned redirect(const QString& to)
{
    return Canned{302, "moved", {{"Location", to.toLatin1()}}, false, -1, false, 10};
}

// Members are destroyed in reverse order of declaration, so the manager goes before the server it
// may still be connected to. Each case gets its own fixture, and with it its own server and
// request list.
class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ORVELLA_UPDATE_SITE", server.base().toLatin1());
        // Settings persist outside the process, so they are emptied on both sides of a case;
        // otherwise what one run stored could change the boxes of the next.
        QSettings().clear();
        renew();
    }
    // A manager of its own for each case: no connection, reply or flag of
    // an earlier case reaches the next.
    void renew()
    {
        // Emptied first on purpose: a single reset(new ...) would construct the new manager while
        // the old one is still alive, and the two would overlap.
        manager.reset();
        manager.reset(new KvUpdateManager(nullptr));
        track(manager.get());
    }
    void TearDown() override
    {
        // The manager goes first, so that anything it might store while ending is cleared as well.
        manager.reset();
        QSettings().clear();
    }
    // Serves a description whose link is the given installer address (a
    // path means one on this server) and accepts the offer.
    void offer(const QString& link, Answerer& answer)
    {
        // Only a leading slash is completed with the server's address. A bare "setup.dmg" or a
        // full address passes unchanged, which is how the refused links get into the description.
        const QString url = link.startsWith('/') ? server.base() + link : link;
        // The link is pasted into the XML unescaped, so it must not contain a quote, an ampersand
        // or an angle bracket.
        server.serve(kPath, ok("<VelmorOrvella><version>2.0</version><link mac_setup=\"" + url.toUtf8() +
                               "\"/><notes>Faster.</notes></VelmorOrvella>"));
        (void)answer;
        manager->doUpdate(false);
        // Returns once the Answerer has recorded a box, not when the download ends. The result is
        // dropped, so a timeout here shows up only in the caller's next assertion. If the Answerer
        // already holds boxes from an earlier check, this does not wait at all.
        waitFor([&]() { return !answer.boxes.isEmpty(); });
    }
    // Picks the button by the box's headline: the offer is accepted so that the download starts,
    // and the caller decides what happens to the finished file. Any other headline gets an empty
    // string, which names no button.
    static QString answerDownload(const QString& headline, const QString& completed)
    {
        if (headline == "Updates available.")
            return QStringLiteral("Yes");
        if (headline == "Download completed")
            return completed;
        return QString();
    }
    LocalServer server;
    std::unique_ptr<KvUpdateManager> manager;
};

TEST_F(UpdateDownload, SavesTheServedBytesWhereTheUserChooses)
{
    const QByteArray bytes = installerBytes(300 * 1024);
    Canned slow = ok(bytes);
    // The server sends the first 1000 bytes and then holds the rest until release(), so the window
    // can be measured while the download is certainly unfinished.
    slow.stall = true;
    slow.firstChunk = 1000;
    server.serve("/files/setup.dmg", slow);
    Answerer answer([](const QString& h) { return answerDownload(h, "Save"); });
    answer.onBox = [](QWidget* box) {
        if (box->findChildren<QPushButton*>().size() == 3)
            saveShot(box, "offer");
    };
    const QString target = QDir(scratchDir()).filePath("saved-setup.dmg");
    // A file left by an earlier run would make the final comparison meaningless and could bring up
    // the save dialog's question about replacing it.
    QFile::remove(target);
    answer.saveAs = target;
    offer("/files/setup.dmg", answer);
    // Two requests are the description and the installer; waiting for both shows that the window
    // belongs to a transfer the server has really seen.
    ASSERT_TRUE(waitFor([&]() { return progressWindow() != nullptr && server.requests.size() == 2; }));
    QProgressDialog* window = progressWindow();
    EXPECT_TRUE(manager->isDownloading());
    EXPECT_EQ(window->windowTitle(), "Download In Progress");
    EXPECT_EQ(window->labelText(), "Downloading setup.dmg ...");
    EXPECT_EQ(window->size(), QSize(400, 80));
    EXPECT_EQ(window->minimumSize(), QSize(400, 80));
    EXPECT_EQ(window->maximumSize(), QSize(400, 80));
    // The platform keeps opacity in 8 bits.
    EXPECT_NEAR(window->windowOpacity(), 0.66667, 0.002);
    EXPECT_EQ(window->pos(), QPoint(0, 519));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->isModal());
    saveShot(window, "download-window");

    server.release();
    ASSERT_TRUE(waitSettled(manager.get()));
    EXPECT_EQ(answer.headlines(), (QStringList{"Updates available.", "Download completed"}));
    EXPECT_EQ(answer.boxes[0].details, "Faster.");
    EXPECT_EQ(answer.boxes[1].info, "The update setup.dmg is completely downloaded. \nClick Save button to save the file.");
    EXPECT_EQ(answer.proposals[0], QDir::homePath() + "/Desktop/setup.dmg");
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two arrays of 300 KiB.
    EXPECT_TRUE(saved.readAll() == bytes);
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(server.requests, (QStringList{kPath, "/files/setup.dmg"}));
}

TEST_F(UpdateDownload, ProgressIsAPercentageAndClosesAtTheEnd)
{
    Canned slow = ok(installerBytes(4000));
    slow.stall = true;
    server.serve("/setup.dmg", slow);
    // Through a redirect, whose own small body must not count as progress.
    server.serve("/via", redirect(server.base() + "/setup.dmg"));
    Answerer answer([](const QString& h) { return answerDownload(h, "Cancel"); });
    offer("/via", answer);
    // Three requests here: the description, the redirect and the installer behind it.
    ASSERT_TRUE(waitFor([&]() { return progressWindow() != nullptr && server.requests.size() == 3; }));
    // Lets progress signals from the first real piece run out before recording starts, so that the
    // values below come from the direct calls.
    pump(50);
    QProgressDialog* window = progressWindow();
    ASSERT_NE(window, nullptr);
    QList<int> values;
    QObject::connect(window->findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                     [&values](int v) { values << v; });
    // The percentage is cut to a whole number: 50 of 200 gives 25, and 1 of 3 gives 33. A total of
    // -1 means the size is unknown; the bar then goes straight to 100 and the window closes, just
    // as at 200 of 200. The order matters, because the window stays closed after the fourth step.
    const struct {
        qint64 done, total;
        int value;
        bool open;
    } steps[] = {{50, 200, 25, true}, {1, 3, 33, true}, {0, 200, 0, true}, {5, -1, 100, false}, {200, 200, 100, false}};
    for (const auto& s : steps) {
        values.clear();
        manager->autoUpd_Progress(s.done, s.total);
        // The default of -2 stands for "no signal came" and cannot equal an expected value, so a
        // step that leaves the bar untouched fails here.
        EXPECT_EQ(values.value(0, -2), s.value) << s.done << "/" << s.total;
        EXPECT_EQ(window->isVisible(), s.open) << s.done << "/" << s.total;
    }
    // The server still holds the rest of the installer, and the window with its button has already
    // closed, so the download is ended through the slot itself before the server lets go.
    manager->autoUpd_cancelled();
    server.release();
    EXPECT_TRUE(waitSettled(manager.get()));
}

TEST_F(UpdateDownload, EndingTheManagerDuringADownloadShowsNothing)
{
    Canned slow = ok(installerBytes(4000));
    slow.stall = true;
    server.serve("/setup.dmg", slow);
    Answerer answer([](const QString& h) { return answerDownload(h, "Save"); });
    offer("/setup.dmg", answer);
    ASSERT_TRUE(waitFor([&]() { return manager->isDownloading() && server.requests.size() == 2; }));
    // Destroys the manager while its reply is still open. The pump afterwards gives queued events
    // a chance to run, so that a late failure box or a surviving window would be noticed.
    manager.reset();
    pump(50);
    EXPECT_EQ(answer.headlines(), QStringList{"Updates available."});
    EXPECT_EQ(progressWindow(), nullptr);
}

TEST_F(UpdateDownload, CancelShowsNothingAndANewCheckWorksAtOnce)
{
    Canned slow = ok(installerBytes(4000));
    slow.stall = true;
    server.serve("/setup.dmg", slow);
    Answerer answer([](const QString& h) { return answerDownload(h, "Save"); });
    offer("/setup.dmg", answer);
    ASSERT_TRUE(waitFor([&]() { return progressWindow() != nullptr && server.requests.size() == 2; }));

    // A second manual check while downloading asks nothing of the server.
    manager->doUpdate(false);
    // Checked without waiting: the box has been shown and answered by the time doUpdate returns.
    EXPECT_EQ(answer.headlines(), (QStringList{"Updates available.", "Download already started"}));
    EXPECT_EQ(answer.boxes[1].info, "Download of the update is already started and is not finished yet.\n");
    EXPECT_EQ(server.requests.size(), 2);

    QPushButton* cancel = progressWindow()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // click() delivers its signal directly, so the flag must be down already, with no turn of the
    // event loop in between.
    EXPECT_FALSE(manager->isDownloading());
    // An aborted reply may still report its end later; this pause gives such a report time to
    // raise a box, which the count below would reveal.
    pump(200);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(answer.boxes.size(), 2);

    server.serve(kPath, ok("<VelmorOrvella><version>1.0.0</version></VelmorOrvella>"));
    manager->doUpdate(false);
    ASSERT_TRUE(waitFor([&]() { return answer.boxes.size() == 3; }));
    EXPECT_EQ(answer.boxes[2].headline, "Updates Not Available");
    // Only the description was fetched again. The server is released after this, so the new check
    // succeeded while the cancelled reply was still being held.
    EXPECT_EQ(server.requests.size(), 3);
    server.release();
}

TEST_F(UpdateDownload, OutcomesByServerAndAddress)
{
    const QString base = server.base();
    server.serve("/ok/", ok("dir"));
    server.serve("/nolength.dmg", Canned{200, installerBytes(5000), {}, true, -1, false, 10});
    // Declares 1000 bytes but sends 100, so the transfer ends short.
    server.serve("/short.dmg", Canned{200, installerBytes(100), {}, false, 1000, false, 10});
    // Declares 2147483648 bytes, twice the limit of 1073741824, with a body of just 100, so only
    // the declared length can cause the refusal. The cast is needed because the shift does not fit
    // in an int.
    server.serve("/huge.dmg", Canned{200, installerBytes(100), {}, false, (qint64(1) << 31), false, 10});
    server.serve("/missing.dmg", Canned{404, "no", {}, false, -1, false, 10});
    server.serve("/empty.dmg", Canned{204, "", {}, false, -1, false, 10});
    server.serve("/hop.dmg", redirect(base + "/nolength.dmg"));
    // The target lies in a range reserved for documentation, so no real host is meant to answer
    // there; the row expects the refusal to come before any connection.
    server.serve("/away.dmg", redirect("http://192.0.2.1/setup.dmg"));
    server.serve("/loop.dmg", redirect(base + "/loop.dmg"));
    // Chains of n hops ending at the installer.
    for (int n = 1; n <= 6; ++n)
        for (int i = 1; i <= n; ++i)
            server.serve(QStringLiteral("/chain%1/%2").arg(n).arg(i),
                         redirect(i < n ? base + QStringLiteral("/chain%1/%2").arg(n).arg(i + 1) : base + "/nolength.dmg"));
    // A relative Location resolves against the hop's own address.
    server.serve("/relative/go", redirect("../nolength.dmg"));
    struct Case {
        const char* link;
        const char* outcome; // the box after the offer
        const char* detail;  // in its text
        // Counts the redirects as well as the installer itself, but not the description.
        int installerRequests;
    };
    // Up to five redirects are followed. /chain5/1 costs five hops plus the installer, six
    // requests in all; /chain6/1 also costs six, because its sixth answer is one redirect too many
    // and the installer is never asked for. /relative/go resolves to /nolength.dmg, two requests.
    // A link without a file name, such as /ok/, is saved under the name "download".
    const Case cases[] = {
        {"/nolength.dmg", "Download completed", "The update nolength.dmg is downloaded, but the server did not tell its size: whether it is complete could not be checked", 1},
        {"/ok/", "Download completed", "The update download is completely", 1},
        {"/ok/.", "Download completed", "The update download is completely", 1},
        {"/hop.dmg", "Download completed", "The update nolength.dmg is downloaded, but the server did not tell its size: whether it is complete could not be checked", 2},
        {"/chain2/1", "Download completed", "The update nolength.dmg is downloaded, but the server did not tell its size: whether it is complete could not be checked", 3},
        {"/chain3/1", "Download completed", "The update nolength.dmg is downloaded, but the server did not tell its size: whether it is complete could not be checked", 4},
        {"/chain5/1", "Download completed", "The update nolength.dmg is downloaded, but the server did not tell its size: whether it is complete could not be checked", 6},
        {"/chain6/1", "Download Failed", "More than 5 redirects", 6},
        {"/relative/go", "Download completed", "The update nolength.dmg is downloaded, but the server did not tell its size: whether it is complete could not be checked", 2},
        {"/short.dmg", "Download Failed", "", 1},
        {"/huge.dmg", "Download Failed", "larger than 1073741824 bytes", 1},
        {"/missing.dmg", "Download Failed", "", 1},
        {"/empty.dmg", "Download Failed", "HTTP status 204", 1},
        {"/away.dmg", "Download Failed", "Refused to follow a redirect to http://192.0.2.1/setup.dmg", 1},
        {"/loop.dmg", "Download Failed", "More than 5 redirects", 6},
        {"setup.dmg", "Download Failed", "not a secure (https) address", 0},
        {"http://192.0.2.1/setup.dmg", "Download Failed", "not a secure (https) address", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        renew();
        Answerer answer([](const QString& h) { return answerDownload(h, "Cancel"); });
        // The server outlives the rows and its list keeps growing, so each row looks only at what
        // was added after this point.
        const int before = server.requests.size();
        offer(c.link, answer);
        ASSERT_TRUE(waitSettled(manager.get()));
        EXPECT_EQ(answer.headlines(), (QStringList{"Updates available.", c.outcome}));
        if (QString(c.outcome) == "Download Failed") {
            EXPECT_TRUE(answer.boxes[1].info.startsWith("Download of the update has encountered a problem. \nPlease "
                                                        "refer to the error message below for possible cause. \n"));
        }
        EXPECT_TRUE(answer.boxes[1].info.contains(c.detail)) << answer.boxes[1].info.toStdString();
        // Refused addresses send nothing at all; a redirect costs one
        // request per hop, the surplus hop none. The description's own
        // requests are not counted (once taken as exactly one).
        const QStringList sent = server.requests.mid(before);
        EXPECT_EQ(sent.size() - sent.count(kPath), c.installerRequests)
            << server.requestLines.mid(before).join(QStringLiteral("; ")).toStdString();
        EXPECT_FALSE(manager->isDownloading());
        EXPECT_EQ(progressWindow(), nullptr);
    }
}

// With no link element the update is still offered, but the text of the notes does not reach the
// details, and the download fails after the description as the only request.
TEST_F(UpdateDownload, NotesInPlaceOfTheLinkOfferTheEarlierAddress)
{
    server.serve(kPath, ok("<VelmorOrvella><version>2.0</version><notes>N</notes></VelmorOrvella>"));
    Answerer answer([](const QString& h) { return answerDownload(h, "Cancel"); });
    manager->doUpdate(false);
    ASSERT_TRUE(waitSettled(manager.get()));
    EXPECT_EQ(answer.headlines(), (QStringList{"Updates available.", "Download Failed"}));
    EXPECT_EQ(answer.boxes[0].details, "");
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(UpdateDownload, SaveFailuresWriteOneLine)
{
    QBuffer data;
    // The content has to be set before opening, since QBuffer ignores setData while it is open.
    data.setData("abc");
    data.open(QIODevice::ReadOnly);
    const struct {
        QString name;
        const char* line;
    } cases[] = {
        {"/nonexistent-folder/setup.dmg",
         "Could not open /nonexistent-folder/setup.dmg for writing: No such file or directory\n"},
        {"", "Could not open  for writing: "},
    };
    for (const auto& c : cases) {
        // Fetching the captured text also ends the capture, so each pass starts one of its own.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(manager->saveToDisk(c.name, &data));
        // Searches rather than compares, so other output on the stream does no harm; the second
        // expected line stops before the system's reason, which is left open.
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos) << c.line;
    }
    const QString target = QDir(scratchDir()).filePath("rest.bin");
    // Saving starts at the device's current position, not at its beginning: from offset 1 of "abc"
    // the file receives "bc".
    data.seek(1);
    EXPECT_TRUE(manager->saveToDisk(target, &data));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("bc"));
}

TEST_F(UpdateDownload, CancelledSaveDialogSavesNothing)
{
    server.serve("/setup.dmg", ok("xyz"));
    Answerer answer([](const QString& h) { return answerDownload(h, "Save"); });
    // Capture begins before the offer because the small installer may be finished, and its save
    // dialog answered, while offer() is still waiting.
    testing::internal::CaptureStderr();
    offer("/setup.dmg", answer);
    ASSERT_TRUE(waitSettled(manager.get()));
    EXPECT_EQ(answer.proposals.size(), 1);
    // Save was pressed but no saveAs was set, so the dialog yields no name and saveToDisk reports
    // the open failure with a gap where the name would be.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not open  for writing: "), std::string::npos);
    EXPECT_FALSE(QFile::exists(QDir::homePath() + "/Desktop/setup.dmg"));
}

// A key and a certificate for 127.0.0.1, made with openssl.
struct Tls {
    // Removes both files along with the struct; key and cert are read into memory by make() and do
    // not depend on them later.
    QTemporaryDir dir;
    QSslKey key;
    QSslCertificate cert;
    // Gives false when openssl cannot be started, takes over a minute, crashes or reports an
    // error, and when either file cannot be read or parsed. Use key and cert only after true.
    bool make()
    {
        const QString k = dir.filePath("key.pem"), c = dir.filePath("cert.pem");
        QProcess openssl;
        // The client connects by IP address, so the certificate carries it as an IP entry in
        // subjectAltName. -nodes leaves the key without a passphrase, and -batch keeps openssl
        // from waiting for answers.
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", k,
                                                      "-out", c, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                                      "subjectAltName=IP:127.0.0.1", "-batch"});
        // An exit code means something only after a normal exit, so a failed start, a timeout and
        // a crash all become -1.
        const int rc = openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit ? openssl.exitCode() : -1;
        QFile kf(k), cf(c);
        if (rc != 0 || !kf.open(QIODevice::ReadOnly) || !cf.open(QIODevice::ReadOnly))
            return false;
        key = QSslKey(kf.readAll(), QSsl::Rsa);
        cert = QSslCertificate(cf.readAll());
        return !key.isNull() && !cert.isNull();
    }
};

TEST_F(UpdateDownload, HttpsWorksWhenTrustedAndFailsWhenNot)
{
    Tls tls;
    ASSERT_TRUE(tls.make());
    LocalServer secure(tls.key, tls.cert);
    ASSERT_TRUE(secure.base().startsWith("https://127.0.0.1:"));
    const QByteArray bytes = installerBytes(20000);
    secure.serve("/setup.dmg", ok(bytes));
    secure.serve(kPath, ok("<VelmorOrvella><version>2.0</version><link mac_setup=\"" + secure.base().toUtf8() +
                           "/setup.dmg\"/></VelmorOrvella>"));
    // The manager was created in SetUp with the plain server's address in place; the new address
    // takes effect because the check made below comes after this line.
    qputenv("ORVELLA_UPDATE_SITE", secure.base().toLatin1());
    {
        // Has to come before the check, since the certificate is self-signed and would otherwise
        // be rejected, as the second block shows.
        manager->addCaCertificates({tls.cert});
        Answerer answer([](const QString& h) { return answerDownload(h, "Save"); });
        const QString target = QDir(scratchDir()).filePath("tls-setup.dmg");
        QFile::remove(target);
        answer.saveAs = target;
        manager->doUpdate(false);
        ASSERT_TRUE(waitSettled(manager.get()));
        EXPECT_EQ(answer.headlines(), (QStringList{"Updates available.", "Download completed"}));
        QFile saved(target);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll() == bytes);
    }
    {
        // A fresh manager: a trusted connection would be reused.
        KvUpdateManager untrusting(nullptr);
        track(&untrusting);
        Answerer answer;
        const int before = secure.requests.size();
        untrusting.doUpdate(false);
        ASSERT_TRUE(waitSettled(&untrusting));
        EXPECT_EQ(answer.headlines(), QStringList{"Check For Update failed"});
        // No request arrived, so the connection failed during the handshake, before the path was
        // sent.
        EXPECT_EQ(secure.requests.size(), before);
    }
}

} // namespace

// With the application's look (style, font, sheet) installed, the update
// boxes a user meets (the offer, the finished download, no update, a failed
// download) pass the readability walk: texts fit and stand out.
TEST_F(UpdateDownload, BoxesReadWellInTheApplicationsLook)
{
    // Style and font belong to the whole application, not to this case, so they are noted here and
    // put back before the final expectations.
    const QString style = QApplication::style()->objectName();
    const QFont font = QApplication::font();
    startup::applyLook();
    readability::Findings findings;
    QStringList seen;
    Answerer answer([](const QString& h) { return answerDownload(h, "Cancel"); });
    // Runs for each box as it appears. Dialogs that are not message boxes are passed over, so seen
    // counts message boxes only, while findings gathers the results of all of them.
    answer.onBox = [&](QWidget* box) {
        QMessageBox* b = qobject_cast<QMessageBox*>(box);
        if (!b)
            return;
        readability::look(box, findings);
        seen << b->text();
        // Goes into the picture's name so that runs at different scale factors do not overwrite
        // each other's pictures.
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
        saveShot(box, "readable-" + QString::number(seen.size()) + "-x" + scale);
    };
    server.serve("/setup.dmg", ok(installerBytes(2000)));
    offer("/setup.dmg", answer);
    ASSERT_TRUE(waitFor([&]() { return answer.boxes.size() == 2; }));
    ASSERT_TRUE(waitSettled(manager.get()));
    server.serve(kPath, ok("<VelmorOrvella><version>0.1</version></VelmorOrvella>"));
    manager->doUpdate(false);
    ASSERT_TRUE(waitFor([&]() { return answer.boxes.size() == 3; }));
    ASSERT_TRUE(waitSettled(manager.get()));
    renew();
    server.serve("/gone.dmg", Canned{404, "gone", {}, false, -1, false, 10});
    // The Answerer already holds three boxes, so the wait inside offer() ends at once; the wait
    // for five below is what covers this offer and its failure.
    offer("/gone.dmg", answer);
    ASSERT_TRUE(waitFor([&]() { return answer.boxes.size() == 5; }));
    ASSERT_TRUE(waitSettled(manager.get()));

    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStyleFactory::create(style));
    QApplication::setFont(font);
    // Two boxes from the finished download, one from the check without an update and two from the
    // failed download make five.
    EXPECT_EQ(seen.size(), 5) << qPrintable(seen.join(" | "));
    EXPECT_TRUE(findings.empty()) << findings.table();
}

