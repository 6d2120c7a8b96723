// End to end: the test host playing the photo editor (orvella-host) loads
// the filter plug-in, which runs the built application over shared memory
// in run mode 0; the same parameters through --apply give the same picture.
#include "startupenv.h"

#include "app/samples/samplepicture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdlib>

#if defined(ORVELLA_APP) && defined(ORVELLA_HOST) && defined(ORVELLA_KVIMAGEIO)

namespace {

QString scratch(const QString& name)
{
    return QDir(startuptest::scratchDir()).filePath(name);
}

// The row of the parameter record that "Adjust" holds in the built product.
QString adjustPrefix()
{
    const QString filters = QFileInfo(QStringLiteral(ORVELLA_APP)).absolutePath() + QStringLiteral("/filters");
    return QFile::exists(filters + QStringLiteral("/libquorin.so")) ? QStringLiteral("hs") : QStringLiteral("kc");
}

uint16_t at(const samples::Picture& p, int x, int y, int c)
{
    return p.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c];
}

} // namespace

TEST(EndToEnd, HostRoadAndApplyGiveTheSamePicture)
{
    startuptest::app();
    const QString in = scratch("e2e-in.tif"), hostOut = scratch("e2e-host.tif"), applyOut = scratch("e2e-apply.tif");
    const QString params = scratch("e2e-params.txt");
    samples::Picture pic = samples::makeSamplePicture(128, 96);
    // Even samples enter both roads as the same 15-bit value (the host scales
    // by 32768/65535 and truncates, the image library by 32767/65535 and
    // rounds; both give v / 2). The engine is sensitive to a one-level step
    // at flat edges, so only equal inputs can give equal pictures.
    for (uint16_t& v : pic.rgb)
        v &= 0xFFFE;
    const std::vector<unsigned char> icc = samples::srgbProfile();
    ASSERT_TRUE(samples::writeTiff16(in.toStdString(), pic, icc));
    {
        QFile f(params);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((adjustPrefix() + "00 f 0.5\n").toLatin1());  // SelectiveHueReds
    }
    QFile::remove(hostOut);
    QFile::remove(applyOut);

    QString err;
    ASSERT_EQ(startuptest::runBuilt(QStringLiteral(ORVELLA_HOST), {"run", in, hostOut, "--params", params}, &err), 0)
        << err.toStdString();
    ASSERT_EQ(startuptest::runBuilt(QStringLiteral(ORVELLA_APP),
                  {"--apply", in, "--set", "Adjust/SelectiveHueReds=0.5", "--out", applyOut}, &err),
              0)
        << err.toStdString();

    samples::Picture host, apply;
    std::vector<unsigned char> hostIcc, applyIcc;
    int hostBits = 0, applyBits = 0;
    ASSERT_TRUE(samples::readTiff(hostOut.toStdString(), host, hostIcc, hostBits));
    ASSERT_TRUE(samples::readTiff(applyOut.toStdString(), apply, applyIcc, applyBits));
    for (const samples::Picture* p : {&host, &apply}) {
        EXPECT_EQ(p->width, pic.width);
        EXPECT_EQ(p->height, pic.height);
    }
    EXPECT_EQ(hostBits, 16);
    EXPECT_EQ(applyBits, 16);
    EXPECT_EQ(hostIcc, icc);
    EXPECT_EQ(applyIcc, icc);

    for (const samples::Patch& patch : pic.patches) {
        const int x = patch.x + patch.w / 2, y = patch.y + patch.h / 2;
        if (patch.name == "red") {
            EXPECT_GT(std::abs(int(at(host, x, y, 1)) - int(at(pic, x, y, 1))), 2000) << "red patch unchanged";
        }
        if (patch.grey) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(at(host, x, y, c), at(pic, x, y, c), 300) << patch.name;
        }
    }
    // On the way out the two scale back with their own rounding: at most 3 levels apart.
    int worst = 0;
    for (size_t i = 0; i < host.rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(host.rgb[i]) - int(apply.rgb[i])));
    EXPECT_LE(worst, 3);
}

#endif
