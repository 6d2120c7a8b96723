// A full-size render with both effects keeps within 40 bytes a pixel of the
// picture, input and output buffers included: the peak resident memory of
// --apply grows by at most that much a pixel between two picture sizes (the
// fixed part, code and libraries, cancels out).
#include "app/samples/samplepicture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Peak resident bytes of one --apply run with both effects; -1 on failure.
double peakOfApply(const std::string& photo, const std::string& out)
{
    std::vector<std::string> args = {ORVELLA_APP, "--apply", photo, "--set", "Quorin/FineAmount=0.5",
                                     "--set", "Adjust/SelectiveHueReds=0.3", "--out", out};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    double peak = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage ru {};
        if (wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            peak = static_cast<double>(ru.ru_maxrss) * 1024.0;
    }
    posix_spawn_file_actions_destroy(&fa);
    return peak;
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
