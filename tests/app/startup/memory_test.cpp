// A full-size render with both effects keeps within 40 bytes a pixel of the
// picture, input and output buffers included: the peak resident memory of
// --apply grows by at most that much a pixel between two picture sizes (the
// fixed part, code and libraries, cancels out). What a file's chunks claim
// does not move the peak far from that of the bare picture.
#include "app/samples/samplepicture.h"
#include "common/craftedprofiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A run's peak resident bytes and exit code (-1 when it did not exit).
struct Peak {
    double bytes = -1;
    int code = -1;
};

// One built program run to its end, standard error to `errFile` when one is
// given. The peak is never below the size of this program at the spawn.
Peak peakOf(std::vector<std::string> args, const std::string& errFile = std::string())
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) && std::strncmp(*e, "WAYLAND_DISPLAY=", 16))
            envStore.push_back(*e);
#ifdef ORVELLA_FILTER_PLUGIN
    envStore.push_back(std::string("ORVELLA_APP_PATH=") + ORVELLA_APP);
    envStore.push_back(std::string("ORVELLA_FILTER_PLUGIN=") + ORVELLA_FILTER_PLUGIN);
#endif
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!errFile.empty())
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Peak peak;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        struct rusage ru {};
        if (wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status)) {
            peak.bytes = static_cast<double>(ru.ru_maxrss) * 1024.0;
            peak.code = WEXITSTATUS(status);
        }
    }
    posix_spawn_file_actions_destroy(&fa);
    return peak;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Peak resident bytes of one --apply run with both effects; -1 on failure.
double peakOfApply(const std::string& photo, const std::string& out)
{
    const Peak p = peakOf({ORVELLA_APP, "--apply", photo, "--set", "Quorin/FineAmount=0.5", "--set",
                           "Adjust/SelectiveHueReds=0.3", "--out", out});
    return p.code == 0 ? p.bytes : -1;
}

} // namespace

TEST(ApplyMemory, BothEffectsStayWithinFortyBytesAPixel)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker's shadow memory is not the product's";
#endif
#ifndef ORVELLA_QUORIN_PLUGIN
    GTEST_SKIP() << "local-contrast plug-in not built";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int sizes[2][2] = {{1200, 800}, {3600, 2400}};
    double peak[2], pixels[2];
    for (int i = 0; i < 2; ++i) {
        const std::string photo = dir.filePath(QString("p%1.tif").arg(i)).toStdString();
        ASSERT_TRUE(samples::writeTiff16(photo, samples::makeSamplePicture(sizes[i][0], sizes[i][1]),
                                         samples::srgbProfile()));
        peak[i] = peakOfApply(photo, dir.filePath(QString("o%1.tif").arg(i)).toStdString());
        ASSERT_GT(peak[i], 0.0) << "--apply failed on " << photo;
        pixels[i] = double(sizes[i][0]) * sizes[i][1];
    }
    const double perPixel = (peak[1] - peak[0]) / (pixels[1] - pixels[0]);
    RecordProperty("bytes_per_pixel", std::to_string(perPixel));
    EXPECT_LE(perPixel, 40.0) << "peaks " << peak[0] / 1e6 << " MB and " << peak[1] / 1e6 << " MB";
}


// A 64 x 48 PNG whose 60 text chunks of 16 KB each inflate to nearly 16 MiB
// (zTXt, or iTXt alike) once took --apply to 2.9 GB; 60 of 7.5 MB (within
// libpng's own limit) took the host to 450 MB. Now the texts are kept within
// their budget: on both roads the peak stays within 100 MB of that of the
// same picture without them (the host's reader keeps none), and --apply
// names what it leaves out in one line.
TEST(ApplyMemory, PngTextChunksStayWithinTheirBudget)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker's shadow memory is not the product's";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string nearly16(size_t(16 << 20) - 64, 'A'), err = dir.filePath("err.txt").toStdString(),
                      params = dir.filePath("params.txt").toStdString();
    using craftedprofiles::Chunk;
    using craftedprofiles::textChunk;
    const struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        const char* type;
        int kept;
    } cases[] = {
        {"bare", {}, "", 0},
        {"60 zTXt of 16 MiB", std::vector<Chunk>(60, textChunk("zTXt", "Comment", nearly16)), "zTXt", 1},
        {"60 iTXt of 16 MiB", std::vector<Chunk>(60, textChunk("iTXt", "Comment", nearly16)), "iTXt", 1},
        {"60 zTXt of 7.5 MB", std::vector<Chunk>(60, textChunk("zTXt", "Comment", std::string(7500000, 'A'))), "zTXt",
         2},
    };
    double bare[2] = {-1, -1};
    int n = 0;
    for (const Case& c : cases) {
        const std::string photo = dir.filePath(QString("%1.png").arg(n++)).toStdString();
        craftedprofiles::writePng(photo, false, c.chunks, 64, 48);
        for (int host = 0; host < 2; ++host) {
            SCOPED_TRACE(std::string(c.what) + (host ? " (host)" : " (--apply)"));
#ifndef ORVELLA_HOST
            if (host)
                continue;
#else
            std::ofstream(params).flush();
#endif
            const std::string out = dir.filePath(QString("out-%1.png").arg(host)).toStdString();
            const Peak p = host ? peakOf({ORVELLA_HOST, "run", photo, out, "--params", params}, err)
                                : peakOf({ORVELLA_APP, "--apply", photo, "--out", out}, err);
            const std::string said = fileText(err);
            ASSERT_EQ(p.code, 0) << said;
            RecordProperty(std::string(c.what) + (host ? " host" : " apply") + " MB", std::to_string(p.bytes / 1e6));
            if (c.chunks.empty()) {
                bare[host] = p.bytes;
                continue;
            }
            EXPECT_LE(p.bytes - bare[host], 100e6) << "peaks " << bare[host] / 1e6 << " and " << p.bytes / 1e6 << " MB";
            const std::string named = std::string(c.type) + " \"Comment\"";
            EXPECT_EQ(said, host ? "" : "kvImageLoad: warning: " + std::to_string(60 - c.kept) + " text chunks left "
                                        "out, past the 16 MiB and 1000 chunks of text kept from a PNG file, so a save "
                                        "writes the file without them: " + named + ", " + named + ", " + named +
                                            " and " + std::to_string(57 - c.kept) + " more\n");
        }
    }
}
