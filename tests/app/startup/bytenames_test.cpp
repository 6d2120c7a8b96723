// File names taken byte for byte on the --apply road and the window road:
// a photo, a preset and an output named with a Latin-1 byte (no UTF-8) are
// the files read and written, under LANG unset, C and C.UTF-8, and a
// message shows the byte as "\xNN".
#include "startupenv.h"
#include "windowfixture.h"

#include "app/samples/samplepicture.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/filenames.h"
#include "app/shell/standalone.h"
#include "common/childrun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#if defined(ORVELLA_APP) && defined(ORVELLA_KVIMAGEIO)

namespace {

using startuptest::entries;
using startuptest::freshFolder;


// A small picture under a name of any bytes.
void writePhoto(const std::string& path)
{
    const std::string plain = path.substr(0, path.rfind('/')) + "/plain.png";
    QImage img(32, 24, QImage::Format_RGB888);
    img.fill(QColor(180, 90, 40));
    ASSERT_TRUE(img.save(QString::fromStdString(plain)));
    ASSERT_EQ(std::rename(plain.c_str(), path.c_str()), 0);
}

std::string fileBytes(const std::string& path)
{
    return childrun::fileText(path);
}

struct Locale {
    const char* what;
    std::vector<std::string> env;
};

const Locale kLocales[] = {
    {"LANG unset", {"LANG", "LC_ALL", "LC_CTYPE"}},
    {"LANG=C", {"LANG=C", "LC_ALL", "LC_CTYPE"}},
    {"LANG=C.UTF-8", {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}},
};

childrun::Options optionsFor(const Locale& locale, const std::string& errFile)
{
    childrun::Options o;
    o.errFile = errFile;
    o.env = locale.env;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KVTRACE"})
        o.env.push_back(name);
    if (const char* lsan = std::getenv("LSAN_OPTIONS"))
        o.env.push_back(std::string("LSAN_OPTIONS=") + lsan + ":print_suppressions=0");
    return o;
}

} // namespace

// Photo, --preset and --out, each named with the odd byte, in one run per
// locale and byte: exit 0, the result under exactly the output's bytes, the
// photo and preset as they were, nothing under a name Qt would have made.
// A missing photo of such a name is named with the byte escaped.
TEST(AppProcess, ApplyTakesFileNamesByteForByte)
{
    startuptest::app();
    const std::string dir = freshFolder("bytenames"), err = freshFolder("bytenames-err") + "/stderr.txt";
    for (const Locale& locale : kLocales) {
        for (const char* byte : {"\xe9", "\xff"}) {
            const std::string hex = byte[0] == '\xe9' ? "\\xe9" : "\\xff";
            const std::string what = std::string(locale.what) + " " + hex;
            const std::string photo = dir + "/caf" + byte + ".png", preset = dir + "/caf" + byte + ".vmp",
                              out = dir + "/o" + byte + ".png";
            writePhoto(photo);
            std::FILE* f = std::fopen(preset.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("<root><VelmorLabs><VelmorOrvella Version=\"1\">\n<P>\n</P>\n</VelmorOrvella></VelmorLabs></root>\n",
                       f);
            std::fclose(f);
            const std::string photoBefore = fileBytes(photo), presetBefore = fileBytes(preset);
            {
                childrun::Child child({ORVELLA_APP, "--apply", photo, "--preset", preset, "--out", out},
                                      optionsFor(locale, err));
                const int status = child.wait(120000);
                ASSERT_NE(status, -1) << what << ": hung";
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << what << ": status " << status << ": " << fileBytes(err);
            }
            std::vector<std::string> expected = {std::string("caf") + byte + ".png", std::string("caf") + byte + ".vmp",
                                                 std::string("o") + byte + ".png"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(entries(dir), expected) << what;
            EXPECT_EQ(fileBytes(photo), photoBefore) << what;
            EXPECT_EQ(fileBytes(preset), presetBefore) << what;
            EXPECT_GT(fileBytes(out).size(), 8u) << what;
            // A photo of such a name that is not there.
            {
                childrun::Child child({ORVELLA_APP, "--apply", dir + "/missing" + byte + ".png"},
                                      optionsFor(locale, err));
                const int status = child.wait(120000);
                ASSERT_NE(status, -1) << what << ": hung";
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << what << ": status " << status;
                EXPECT_EQ(fileBytes(err), "velmor-orvella: the photo " + dir + "/missing" + hex + ".png does not exist\n")
                    << what;
            }
            for (const std::string& name : entries(dir))
                unlink((dir + "/" + name).c_str());
        }
    }
}

// The window road opens and saves the photo of a Latin-1 name it was given
// (as the command line hands it over), and only that file.
TEST(AppProcess, WindowRoadSavesTheFileNamedByteForByte)
{
    startuptest::app();
    const std::string dir = freshFolder("bytenames-window"), photo = dir + "/caf\xe9.tif";
    ASSERT_TRUE(samples::writeTiff16(photo, samples::makeSamplePicture(40, 30), samples::srgbProfile()));
    struct stat before;
    ASSERT_EQ(stat(photo.c_str(), &before), 0);
    KvRunMode::setUserPresent(true);
    startuptest::whenWindowShown([](MyMainWindow* w) {
        if (QPushButton* b = startuptest::windowButton(w, QStringLiteral("OK")))
            b->click();
    });
    char name[] = "velmor-orvella";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(standalone::runWindowRoad(startuptest::app(), filenames::fromBytes(photo.c_str()), argv, false,
                                        QStringLiteral(ORVELLA_KVIMAGEIO)),
              0);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"caf\xe9.tif"});
    struct stat after;
    ASSERT_EQ(stat(photo.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "saved in place through a new file";
}

#endif
