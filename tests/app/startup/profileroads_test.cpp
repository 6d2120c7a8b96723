// Colour profiles and saving on the roads a user runs: velmor-orvella
// --apply and the test host playing the photo editor (orvella-host run), as
// real processes. A damaged profile refuses the photo and leaves it as it
// was; one that reads whole goes on, and whatever a save leaves out is
// named in one warning line.
#include "startupenv.h"

#include "app/kvimageio/imagefixtures.h"
#include "app/samples/samplepicture.h"
#include "common/craftedprofiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sched.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>


#if defined(ORVELLA_APP) && defined(ORVELLA_HOST) && defined(ORVELLA_KVIMAGEIO)

namespace {

using craftedprofiles::Bytes;

struct Outcome {
    int code = -1;
    std::string err;
};

std::string bytesOf(const QString& path)
{
    std::ifstream in(QFile::encodeName(path).constData(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder of its own for each run.
QString freshDir(const QString& name)
{
    const QString dir = QDir(startuptest::scratchDir()).filePath(QStringLiteral("profiles-") + name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// The names in the folder, sorted, as one line.
std::string filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name).join(' ').toStdString();
}

int warningLines(const std::string& err)
{
    int n = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        n += line.find("warning:") != std::string::npos;
    return n;
}

Outcome run(const QString& program, const QStringList& args)
{
    QString err;
    Outcome o;
    o.code = startuptest::runBuilt(program, args, &err);
    o.err = err.toStdString();
    return o;
}

// velmor-orvella --apply PHOTO: the result replaces the photo.
Outcome applyInPlace(const QString& photo)
{
    return run(QStringLiteral(ORVELLA_APP), {"--apply", photo});
}

// A scripted host run whose result replaces IN (or goes to OUT); the
// recorded parameters go to a file outside the picture's folder.
Outcome hostRun(const QString& in, const QString& out = QString())
{
    const QString params = QDir(startuptest::scratchDir()).filePath(QStringLiteral("profiles-params.txt"));
    QFile empty(params);
    if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Outcome();
    empty.close();
    return run(QStringLiteral(ORVELLA_HOST), {"run", in, out.isEmpty() ? in : out, "--params", params});
}

} // namespace

namespace {

// The crafted iCCP cases on one road, each saving in place. Refused: a
// non-zero exit, the profile named with what is wrong, the photo as it was
// and nothing beside it. Read whole: exit 0, the profile kept where the
// format takes it, and each thing left out named in one warning line.
void craftedPngProfilesOn(bool host)
{
    startuptest::app();
    const Bytes srgb = craftedprofiles::srgbProfile();
    for (const craftedprofiles::PngCase& c : craftedprofiles::pngCases()) {
        {
            SCOPED_TRACE(std::string(c.what) + (host ? " (host)" : " (--apply)"));
            const QString dir = freshDir(QStringLiteral("png"));
            const QString photo = QDir(dir).filePath(QStringLiteral("photo.png"));
            craftedprofiles::writePng(QFile::encodeName(photo).toStdString(), c.grey, c.chunks);
            const std::string before = bytesOf(photo);
            const Outcome o = host ? hostRun(photo) : applyInPlace(photo);
            EXPECT_EQ(o.code, c.refused ? (host ? 1 : 255) : 0) << o.err;
            for (const std::string& w : c.words)
                EXPECT_NE(o.err.find(w), std::string::npos) << w << "\n" << o.err;
            EXPECT_EQ(filesIn(dir), "photo.png");
            if (c.refused) {
                EXPECT_EQ(bytesOf(photo), before);
                EXPECT_NE(o.err.find("photo.png"), std::string::npos) << o.err;
                continue;
            }
            EXPECT_EQ(warningLines(o.err), c.warnings) << o.err;
            const craftedprofiles::PngColour saved = craftedprofiles::pngColour(QFile::encodeName(photo).toStdString());
            EXPECT_EQ(saved.iccp, c.kept);
            if (c.kept) {
                EXPECT_EQ(saved.icc, srgb);
            }
        }
    }
}

} // namespace

// One test a road: each runs in a CTest entry of its own.
TEST(ProfileRoads, CraftedPngProfilesThroughApply)
{
    craftedPngProfilesOn(false);
}

TEST(ProfileRoads, CraftedPngProfilesOnTheHostRoad)
{
    craftedPngProfilesOn(true);
}

// The crafted sets of ICC APP2 parts through --apply (the host reads no
// JPEG): parts in any order make the profile; a set that is not whole
// refuses the photo, which stays as it was.
TEST(ProfileRoads, CraftedJpegProfilePartsThroughApply)
{
    startuptest::app();
    const Bytes srgb = craftedprofiles::srgbProfile();
    const std::string base = craftedprofiles::plainJpeg();
    for (const craftedprofiles::JpegCase& c : craftedprofiles::jpegCases()) {
        SCOPED_TRACE(c.what);
        const QString dir = freshDir(QStringLiteral("jpeg"));
        const QString photo = QDir(dir).filePath(QStringLiteral("photo.jpg"));
        std::ofstream(QFile::encodeName(photo).constData(), std::ios::binary)
            << craftedprofiles::withIccParts(base, c.parts);
        const std::string before = bytesOf(photo);
        const Outcome o = applyInPlace(photo);
        EXPECT_EQ(filesIn(dir), "photo.jpg");
        if (!c.words) {
            EXPECT_EQ(o.code, 0) << o.err;
            EXPECT_EQ(warningLines(o.err), 0) << o.err;
            EXPECT_EQ(readJpegFacts(photo.toStdString()).icc, srgb);
            continue;
        }
        EXPECT_EQ(o.code, 255);
        EXPECT_NE(o.err.find("the colour profile in the JPEG file is damaged: " + std::string(c.words)),
                  std::string::npos) << o.err;
        EXPECT_EQ(bytesOf(photo), before);
    }
}

// The host's PNG writer follows the application's rule: the common
// 3144-byte sRGB profile becomes the sRGB chunk without a word; a profile
// libpng refuses is left out with one warning line naming OUT. Before, each
// failed the run after the plug-in had accepted.
TEST(ProfileRoads, HostPngWriterKeepsTheApplicationsRule)
{
    startuptest::app();
    const QString dir = freshDir(QStringLiteral("writer"));
    const QString common = QStringLiteral(ORVELLA_KVIMAGEIO_DATA) + QStringLiteral("/srgb-iec61966-2.1-8x6.png");
    samples::Picture pic = samples::makeSamplePicture(64, 48);
    const QString greyTiff = QDir(dir).filePath(QStringLiteral("grey-profile.tif")),
                  randomTiff = QDir(dir).filePath(QStringLiteral("random-profile.tif"));
    ASSERT_TRUE(samples::writeTiff16(greyTiff.toStdString(), pic, craftedprofiles::greyProfile()));
    ASSERT_TRUE(samples::writeTiff16(randomTiff.toStdString(), pic, craftedprofiles::declaring(craftedprofiles::randomBytes(560), 560)));
    const struct Case {
        QString in;
        const char* words;  // null: no warning
    } cases[] = {
        {common, nullptr},
        {greyTiff, "the PNG file is saved without its colour profile \"gray built-in\" (348 bytes), which libpng "
                   "refuses: profile 'ICC Profile': 'GRAY': Gray color space not permitted on RGB PNG"},
        {randomTiff, "the PNG file is saved without its colour profile \"unnamed\" (560 bytes), which libpng refuses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        const QString out = QDir(dir).filePath(QStringLiteral("out.png"));
        QFile::remove(out);
        const Outcome o = hostRun(c.in, out);
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(filesIn(dir), "grey-profile.tif out.png random-profile.tif");
        EXPECT_EQ(warningLines(o.err), c.words ? 1 : 0) << o.err;
        const craftedprofiles::PngColour saved = craftedprofiles::pngColour(out.toStdString());
        EXPECT_FALSE(saved.iccp);
        if (c.words) {
            EXPECT_NE(o.err.find("orvella-host: warning: " + out.toStdString() + ": " + c.words), std::string::npos)
                << o.err;
        } else {
            EXPECT_TRUE(saved.srgb);
        }
    }
}

namespace {

constexpr char kFilesMark[] = "\n-- left in the folder:";

// The host run in a child with a private tmpfs at `folder` filled to its
// last byte (gone with the child); its standard error, then kFilesMark and
// the names left in the folder but "fill", one a line. Code 77 and "skip"
// where no such mount may be made. Only system calls after the fork.
Outcome hostInFullTmpfs(const std::string& folder, const QStringList& args)
{
    std::vector<std::string> argStore = {ORVELLA_HOST};
    for (const QString& a : args)
        argStore.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) &&
            std::strncmp(*e, "QT_QPA_PLATFORM=", 16))
            envStore.push_back(*e);
    envStore.push_back(std::string("ORVELLA_APP_PATH=") + ORVELLA_APP);
    envStore.push_back(std::string("ORVELLA_FILTER_PLUGIN=") + ORVELLA_FILTER_PLUGIN);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const std::string fill = folder + "/fill";
    int fds[2];
    if (pipe(fds) != 0)
        return Outcome();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
            (void)!write(2, "skip", 4);
            _exit(77);
        }
        const int f = open(fill.c_str(), O_WRONLY | O_CREAT, 0600);
        static const char block[4096] = {};
        while (write(f, block, sizeof block) > 0) {
        }
        while (write(f, block, 1) > 0) {
        }
        close(f);
        const pid_t host = fork();
        if (host == 0) {
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        waitpid(host, &status, 0);
        (void)!write(2, kFilesMark, sizeof kFilesMark - 1);
        static char entries[8192];
        const int d = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        long n = 0;
        while ((n = syscall(SYS_getdents64, d, entries, sizeof entries)) > 0)
            for (long at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(entries + at);
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && std::strcmp(e->d_name, "fill")) {
                    (void)!write(2, "\n", 1);
                    (void)!write(2, e->d_name, std::strlen(e->d_name));
                }
                at += e->d_reclen;
            }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    }
    close(fds[1]);
    Outcome o;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        o.err.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

} // namespace

// A full disk on the host road names the cause and OUT (before: "cannot
// write: Write Error" naming the temporary file) and leaves nothing behind.
TEST(ProfileRoads, HostOnAFullDiskNamesTheCauseAndOut)
{
    startuptest::app();
    const QString dir = freshDir(QStringLiteral("fulldisk"));
    const QString in = QDir(dir).filePath(QStringLiteral("in.tif")), full = QDir(dir).filePath(QStringLiteral("full"));
    ASSERT_TRUE(samples::writeTiff16(in.toStdString(), samples::makeSamplePicture(64, 48), samples::srgbProfile()));
    const std::string before = bytesOf(in);
    const QString params = QDir(startuptest::scratchDir()).filePath(QStringLiteral("profiles-params.txt"));
    for (const char* name : {"out.tif", "out.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QDir().mkpath(full));
        const QString out = QDir(full).filePath(QString::fromLatin1(name));
        QFile(params).remove();
        QFile(params).open(QIODevice::WriteOnly);
        const Outcome o = hostInFullTmpfs(QFile::encodeName(full).toStdString(), {"run", in, out, "--params", params});
        if (o.code == 77 && o.err == "skip") {
            std::printf("no tmpfs may be mounted here: the full-disk case of %s is left out\n", name);
            continue;
        }
        EXPECT_EQ(o.code, 1) << o.err;
        const size_t mark = o.err.find(kFilesMark);
        ASSERT_NE(mark, std::string::npos) << o.err;
        const std::string message = o.err.substr(0, mark), left = o.err.substr(mark + std::strlen(kFilesMark));
        EXPECT_NE(message.find("orvella-host: cannot write the picture: " + out.toStdString() +
                               ": cannot write: No space left on device"),
                  std::string::npos) << message;
        EXPECT_EQ(message.find(".tmp-"), std::string::npos) << message;
        EXPECT_EQ(left, "") << left;
        EXPECT_EQ(bytesOf(in), before);
        ASSERT_TRUE(QDir(full).removeRecursively());
    }
}

#endif
