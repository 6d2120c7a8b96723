// The description file: fetch, parse, version order, automatic schedule,
// and what the user sees for each answer.
#include "updatesupport.h"

#include "app/shell/KvRunMode.h"
#include "app/shell/KvUpdateManager.h"

#include <QDate>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Tests compare this with the last entry of the server's request list, so the manager must ask for
// exactly this path below the configured site.
const char* const kPath = "/updates/velmororvella_mac.txt";

// `rest` lands unescaped after the version element, so it must be well-formed markup itself.
// `version` is not escaped either, which lets a test put child elements inside it.
QByteArray describe(const QString& version, const QString& rest = QString())
{
    // The two-argument arg() fills both places in one pass, so a percent sign in `version` is not
    // taken for a place marker.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<VelmorOrvella>\n  <version>%1</version>\n%2</VelmorOrvella>\n")
        .arg(version, rest)
        .toUtf8();
}

// Gives each test its own local server and a fresh manager pointed at it. A test sets the reply
// and the schedule settings, creates an Answerer before the check so that it can catch the box,
// then calls check() and compares boxes, requests and settings. The settings, the site variable
// and the user-present flag are shared by the whole process, so one test's values could reach the
// next.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Some tests set this variable again after the manager exists and expect the new site to
        // be used, so it must be read at check time and not only at construction.
        qputenv("ORVELLA_UPDATE_SITE", server.base().toLatin1());
        QSettings().clear();
        manager.reset(new KvUpdateManager(nullptr));
        track(manager.get());
    }
    void TearDown() override
    {
        // Goes before the settings are cleared, so nothing written while the manager is destroyed
        // can survive into the next test.
        manager.reset();
        QSettings().clear();
        // Restored here and not in the test that turns it off, so that it also happens when that
        // test stops early on a failed assertion.
        KvRunMode::setUserPresent(true);
    }
    // A later call replaces the reply, which lets loops serve a different body for each case.
    void serveDescription(const QByteArray& body) { server.serve(kPath, Canned{200, body, {}, false, -1, false, 10}); }
    // Runs one check and waits until its reply has been handled.
    void check(bool automatic)
    {
        manager->doUpdate(automatic);
        // A failed ASSERT returns only from this helper; the calling test carries on with its own
        // expectations.
        ASSERT_TRUE(waitSettled(manager.get()));
    }
    // Declared before the manager, so it is destroyed after it.
    LocalServer server;
    std::unique_ptr<KvUpdateManager> manager;
};

TEST_F(UpdateCheck, VersionsCompareAsText)
{
    struct Case {
        const char* version;
        bool offered;
    };
    // The expectations fit a running version of 1.0.0. "1.0.0a" is longer with the same start, so
    // it is greater; "1.0" is a mere prefix, so it is smaller; "10.0" wins at its second
    // character, because '0' sorts after '.'.
    const Case cases[] = {{"1.0.0", false}, {"1.0.1", true}, {"1.1", true},    {"1.0.0a", true},
                          {"10.0", true},   {"1.0", false},  {"0.9.9", false}};
    for (const Case& c : cases) {
        for (bool automatic : {false, true}) {
            SCOPED_TRACE(std::string(c.version) + (automatic ? " automatic" : " manual"));
            QSettings().setValue("ENABLE_AUTOUPD", 1);
            // An automatic check stores today's date, which would make the next automatic round
            // skip its request.
            QSettings().remove("LAST_AUTOUPD");
            serveDescription(describe(c.version));
            // Declining keeps each check at a single request, which the total at the end relies
            // on.
            Answerer answer([](const QString&) { return QStringLiteral("No"); });
            check(automatic);
            ASSERT_EQ(server.requests.last(), QString(kPath));
            if (c.offered) {
                ASSERT_EQ(answer.headlines(), QStringList{"Updates available."});
                EXPECT_EQ(answer.boxes[0].info, QStringLiteral("Do you want to download version V%1 now?").arg(c.version));
            } else if (automatic) {
                EXPECT_TRUE(answer.boxes.isEmpty());
            } else {
                ASSERT_EQ(answer.headlines(), QStringList{"Updates Not Available"});
                EXPECT_EQ(answer.boxes[0].info, "You are running the latest version of the software. \n");
            }
        }
    }
    // Seven versions in two modes, one request each: no check was skipped and no declined offer
    // fetched anything.
    EXPECT_EQ(server.requests.size(), 14);
}

TEST_F(UpdateCheck, AutomaticCheckFollowsSwitchAndWeek)
{
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    struct Case {
        const char* name;
        QVariant enable;
        QVariant last;
        int requests;
    };
    // The switch must be present and on. The last check must lie more than 7 days back: 7 days
    // gives no request, 8 days gives one. A date that cannot be read counts as never checked.
    const Case cases[] = {
        {"switch absent", QVariant(), QVariant(), 0},
        {"switch 0", QVariant(0), QVariant(), 0},
        {"never checked", QVariant(1), QVariant(), 1},
        {"7 days ago", QVariant(1), QDate::currentDate().addDays(-7).toString("yyyyMMdd"), 0},
        {"today", QVariant(1), today, 0},
        {"8 days ago", QVariant(1), QDate::currentDate().addDays(-8).toString("yyyyMMdd"), 1},
        {"garbage", QVariant(1), QVariant("garbage"), 1},
        {"switch as text", QVariant("true"), QVariant(), 1},
    };
    serveDescription(describe("1.0.0"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        // An invalid QVariant stands for an absent key, so nothing is written for it.
        if (c.enable.isValid())
            QSettings().setValue("ENABLE_AUTOUPD", c.enable);
        if (c.last.isValid())
            QSettings().setValue("LAST_AUTOUPD", c.last);
        Answerer answer;
        // The server's list keeps growing over the cases, so only the difference belongs to this
        // one.
        const int before = server.requests.size();
        check(true);
        EXPECT_EQ(server.requests.size() - before, c.requests);
        EXPECT_TRUE(answer.boxes.isEmpty());
        // A check that ran stamps today's date, even over garbage. A skipped one leaves the value
        // untouched; where the key was absent, both sides are invalid QVariants and compare equal.
        if (c.requests)
            EXPECT_EQ(QSettings().value("LAST_AUTOUPD").toString(), today);
        else
            EXPECT_EQ(QSettings().value("LAST_AUTOUPD"), c.last);
    }
}

TEST_F(UpdateCheck, ManualCheckLeavesTheScheduleAlone)
{
    // The old date would make an automatic check due, so a manual check that touched the schedule
    // would show up as a changed date.
    serveDescription(describe("1.0.0"));
    QSettings().setValue("LAST_AUTOUPD", "20200101");
    Answerer answer;
    check(false);
    EXPECT_EQ(answer.headlines(), QStringList{"Updates Not Available"});
    EXPECT_EQ(QSettings().value("LAST_AUTOUPD").toString(), "20200101");
    EXPECT_FALSE(QSettings().contains("ENABLE_AUTOUPD"));
}

TEST_F(UpdateCheck, WrongRootWritesALine)
{
    // The line comes first; Qt's offscreen platform may add its own after
    // the manual check's box.
    auto checkedLine = [this](bool automatic) {
        testing::internal::CaptureStderr();
        check(automatic);
        const std::string err = testing::internal::GetCapturedStderr();
        // Without a newline, find() gives npos and adding 1 wraps to 0, so the result is empty and
        // the comparison fails.
        return err.substr(0, err.find('\n') + 1);
    };
    for (bool automatic : {false, true}) {
        serveDescription("<Foo><version>9.9</version></Foo>");
        QSettings().setValue("ENABLE_AUTOUPD", 1);
        QSettings().remove("LAST_AUTOUPD");
        Answerer answer;
        // The line is written in both modes; only the box depends on the mode. Version 9.9 would
        // be offered if the root name were not checked first.
        EXPECT_EQ(checkedLine(automatic), "Foo is Not a VelmorOrvellaupdate file, \n");
        EXPECT_EQ(answer.boxes.size(), automatic ? 0 : 1);
    }
    // Every "Velmor" of the name gets a blank; the case must match exactly.
    Answerer answer;
    serveDescription("<VelmorLensVelmor><version>9.9</version></VelmorLensVelmor>");
    // The blank added after the final "Velmor" meets the one before "is", hence two spaces.
    EXPECT_EQ(checkedLine(false), "Velmor LensVelmor  is Not a VelmorOrvellaupdate file, \n");
    serveDescription("<velmororvella><version>9.9</version></velmororvella>");
    EXPECT_EQ(checkedLine(false), "velmororvella is Not a VelmorOrvellaupdate file, \n");
}

// A manual check that cannot use the reply always ends in the box that says
// why; the automatic one stays quiet.
TEST_F(UpdateCheck, BadDescriptionsPerMode)
{
    // 71680 blanks exceed the limit of 65536 bytes, while the document itself is well-formed and
    // newer, so only its size can get it refused.
    const QByteArray big = describe("9.9", QString(70 * 1024, QLatin1Char(' ')) + "<!-- padding -->\n");
    // Each entity ten of the one before, ten deep: 10^11 characters.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE VelmorOrvella [\n <!ENTITY a \"aaaaaaaaaa\">\n";
    for (char c = 'b'; c <= 'k'; ++c) {
        // For 'b' this is "&a;", repeated ten times to make b's value, and so on up to 'k'.
        const QByteArray previous = QByteArray("&") + char(c - 1) + ";";
        bomb += QByteArray(" <!ENTITY ") + c + " \"" + previous.repeated(10) + "\">\n";
    }
    bomb += "]>\n<VelmorOrvella><version>&k;</version></VelmorOrvella>\n";
    auto body = [](const QByteArray& b) { return Canned{200, b, {}, false, -1, false, 10}; };
    const QString invalid = "The update description is not valid (%1). \n";
    const QString notFirst = invalid.arg("it does not begin with a <version> element");
    const struct Case {
        const char* name;
        Canned reply;
        QString info; // a start of it where it ends in "..."
    } cases[] = {
        {"not XML", body("version=9.9"),
         invalid.arg("not XML: error occurred while parsing element at line 1, column 1")},
        {"empty body", body(""), invalid.arg("the reply is empty")},
        {"blank body", body(" \n"), invalid.arg("the reply is empty")},
        {"cut short", body("<VelmorOrvella><version>9.9</version>"),
         invalid.arg("not XML: unexpected end of file at line 1, column 38")},
        {"entity bomb", body(bomb), "The update description is not valid (not XML: The XML entity ..."},
        {"wrong root", body("<Foo><version>9.9</version></Foo>"),
         invalid.arg("its root element is <Foo>, not <VelmorOrvella>")},
        {"comment first", body("<VelmorOrvella><!-- x --><version>9.9</version></VelmorOrvella>"), notFirst},
        {"no children", body("<VelmorOrvella/>"), notFirst},
        {"version second", body("<VelmorOrvella><notes>n</notes><version>9.9</version></VelmorOrvella>"), notFirst},
        {"not found", Canned{404, "gone", {}, false, -1, false, 10}, "Error transferring ..."},
        {"over 64 KiB", body(big), "Refused: the update description is too large (more than 65536 bytes). \n"},
        {"over 64 KiB, no length", Canned{200, big, {}, true, -1, false, 10},
         "Refused: the update description is too large (more than 65536 bytes). \n"},
        {"no content", Canned{204, "", {}, false, -1, false, 10}, "The server answered with HTTP status 204. \n"},
    };
    for (const Case& c : cases) {
        for (bool automatic : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (automatic ? " automatic" : " manual"));
            server.serve(kPath, c.reply);
            QSettings().setValue("ENABLE_AUTOUPD", 1);
            QSettings().remove("LAST_AUTOUPD");
            Answerer answer;
            // Runs only when a box appears, so only manual rounds save a picture. "over 64 KiB, no
            // length" becomes "check-failed-over-64-KiB-no-length".
            answer.onBox = [&c](QWidget* box) {
                saveShot(box, QString("check-failed-") + QString(c.name).replace(' ', '-').replace(',', ""));
            };
            // Keeps the line that a wrong root writes out of the test log; its text is checked in
            // WrongRootWritesALine.
            testing::internal::CaptureStderr();
            check(automatic);
            testing::internal::GetCapturedStderr();
            if (automatic) {
                EXPECT_TRUE(answer.boxes.isEmpty());
                continue;
            }
            ASSERT_EQ(answer.headlines(), QStringList{"Check For Update failed"});
            const QString& info = answer.boxes[0].info;
            // The middle of these messages is not pinned down, so only the start without its three
            // dots and the common ending are compared.
            if (c.info.endsWith("...")) {
                EXPECT_TRUE(info.startsWith(c.info.chopped(3))) << info.toStdString();
                EXPECT_TRUE(info.endsWith(". \n")) << info.toStdString();
            } else {
                EXPECT_EQ(info, c.info);
            }
        }
    }
}

TEST_F(UpdateCheck, UnreachableSiteFailsTheManualCheckOnly)
{
    RefusingAddress refusing;
    // Replaces the site from SetUp; `refusing` has to live through both rounds.
    qputenv("ORVELLA_UPDATE_SITE", refusing.base().toLatin1());
    for (bool automatic : {false, true}) {
        // Makes the automatic check due, so its silence comes from the failed connection and not
        // from a skipped check.
        QSettings().setValue("ENABLE_AUTOUPD", 1);
        QSettings().remove("LAST_AUTOUPD");
        Answerer answer;
        check(automatic);
        if (automatic) {
            EXPECT_TRUE(answer.boxes.isEmpty());
        } else {
            ASSERT_EQ(answer.headlines(), QStringList{"Check For Update failed"});
            EXPECT_EQ(answer.boxes[0].info, "Connection refused. \n");
        }
    }
}

TEST_F(UpdateCheck, PlainHttpSiteElsewhereIsRefusedWithoutARequest)
{
    for (const char* site : {"http://download.velmorlabs.com", "ftp://127.0.0.1", "http://"})
        EXPECT_FALSE(KvUpdateManager::isAllowedUrl(QUrl(QString(site) + kPath))) << site;
    for (const char* site : {"https://download.velmorlabs.com", "http://127.0.0.1:8", "http://localhost", "http://[::1]"})
        EXPECT_TRUE(KvUpdateManager::isAllowedUrl(QUrl(QString(site) + kPath))) << site;
    qputenv("ORVELLA_UPDATE_SITE", "http://192.0.2.1");
    Answerer answer;
    testing::internal::CaptureStderr();
    manager->doUpdate(false);
    // The refusal is expected without a reply to wait for, so the event loop just runs briefly to
    // let the box appear and be answered.
    pump(100);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer.headlines(), QStringList{"Check For Update failed"});
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(UpdateCheck, ServerTextsStayPlainText)
{
    // The version's child element adds only its text, giving "9x". The escaped notes decode to a
    // literal tag, which must reach the details box as characters.
    serveDescription(describe("9<b>x</b>", "<link mac_setup=\"\"/><notes>&lt;img src=x&gt; notes</notes>"));
    Answerer answer([](const QString&) { return QStringLiteral("No"); });
    check(false);
    ASSERT_EQ(answer.boxes.size(), 1);
    EXPECT_EQ(answer.boxes[0].info, "Do you want to download version V9x now?");
    EXPECT_EQ(answer.boxes[0].infoFormat, Qt::PlainText);
    EXPECT_EQ(answer.boxes[0].details, "<img src=x> notes");
}

TEST_F(UpdateCheck, WithoutAUserNoBoxIsShown)
{
    KvRunMode::setUserPresent(false);
    // The setup link points at the same server, so a download started by mistake would count as a
    // second request.
    serveDescription(describe("2.0", "<link mac_setup=\"" + server.base() + "/setup.dmg\"/>"));
    Answerer answer;
    testing::internal::CaptureStderr();
    check(false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answer.boxes.isEmpty());
    // With no user present, headline and question go to stderr, joined by a colon.
    EXPECT_NE(err.find("Updates available.: Do you want to download version V2.0 now?"), std::string::npos) << err;
    // The offer counts as declined: nothing is fetched.
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_FALSE(manager->isDownloading());
}

} // namespace
