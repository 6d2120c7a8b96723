// A render without edits gives the picture back through the processes a
// user runs: the test host playing the photo editor (orvella-host, which
// loads the filter plug-in and runs the built application over shared
// memory) and velmor-orvella --apply.
#include "startupenv.h"

#include "app/samples/samplepicture.h"
#include "common/faithfulfixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdlib>
#include <vector>

#if defined(ORVELLA_APP) && defined(ORVELLA_HOST) && defined(ORVELLA_KVIMAGEIO)

namespace {

// A 16-bit file sample after the editor's scaling to 0..32768, the
// exchange's limit of 32767 (which comes back as 32768) and back.
uint16_t viaEditor(uint16_t v)
{
    uint32_t e = (v * 32768u + 32767u) / 65535u;
    e = std::min<uint32_t>(e, 32767u);
    if (e == 32767u)
        e = 32768u;
    return static_cast<uint16_t>((e * 65535u + 16384u) / 32768u);
}

// After the image library's scaling to 0..32767 and back.
uint16_t viaLibrary(uint16_t v)
{
    const uint32_t u = (v * 32767u + 32767u) / 65535u;
    return static_cast<uint16_t>((u * 65535u + 16383u) / 32767u);
}

} // namespace

TEST(FaithfulProcesses, NoEditGivesThePictureBackOnBothRoads)
{
    startuptest::app();
    for (const faithful::Fixture& f : {faithful::patches(), faithful::rectangles()}) {
        SCOPED_TRACE(f.name);
        const QString dir = startuptest::scratchDir();
        const QString in = QDir(dir).filePath("faithful-p-in.tif"), hostOut = QDir(dir).filePath("faithful-p-host.tif"),
                      applyOut = QDir(dir).filePath("faithful-p-apply.tif");
        samples::Picture pic;
        pic.width = f.width;
        pic.height = f.height;
        pic.rgb = f.rgb;
        ASSERT_TRUE(samples::writeTiff16(in.toStdString(), pic, samples::srgbProfile()));
        QFile::remove(hostOut);
        QFile::remove(applyOut);
        // A recorded run with no parameters: scripted, every slider at 0.
        const QString params = QDir(dir).filePath("faithful-p-params.txt");
        {
            QFile empty(params);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        QString err;
        ASSERT_EQ(startuptest::runBuilt(QStringLiteral(ORVELLA_HOST), {"run", in, hostOut, "--params", params}, &err), 0) << err.toStdString();
        ASSERT_EQ(startuptest::runBuilt(QStringLiteral(ORVELLA_APP), {"--apply", in, "--out", applyOut}, &err), 0) << err.toStdString();
        samples::Picture host, apply;
        std::vector<unsigned char> icc;
        int bits = 0;
        ASSERT_TRUE(samples::readTiff(hostOut.toStdString(), host, icc, bits));
        ASSERT_TRUE(samples::readTiff(applyOut.toStdString(), apply, icc, bits));
        ASSERT_EQ(host.rgb.size(), f.rgb.size());
        ASSERT_EQ(apply.rgb.size(), f.rgb.size());
        int worstHost = 0, worstApply = 0;
        for (size_t i = 0; i < f.rgb.size(); ++i) {
            worstHost = std::max(worstHost, std::abs(int(host.rgb[i]) - int(viaEditor(f.rgb[i]))));
            worstApply = std::max(worstApply, std::abs(int(apply.rgb[i]) - int(viaLibrary(f.rgb[i]))));
        }
        EXPECT_EQ(worstHost, 0);
        EXPECT_EQ(worstApply, 0);
    }
}

namespace {

// Mean distance of the luma from its 3 x 3 mean, inside the picture.
double localContrast(const samples::Picture& p)
{
    auto luma = [&](int x, int y) {
        const uint16_t* s = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
        return 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
    };
    double sum = 0;
    int n = 0;
    for (int y = 1; y + 1 < p.height; ++y)
        for (int x = 1; x + 1 < p.width; ++x) {
            double mean = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    mean += luma(x + i, y + j);
            sum += std::abs(luma(x, y) - mean / 9);
            ++n;
        }
    return sum / n;
}

} // namespace

// The composition adds the effects' change, it does not undo it: the
// local-contrast effect's fine amount still raises local contrast.
TEST(FaithfulProcesses, FineAmountStillRaisesLocalContrast)
{
    startuptest::app();
    const QString dir = startuptest::scratchDir();
    const QString in = QDir(dir).filePath("faithful-fine-in.tif"), out = QDir(dir).filePath("faithful-fine-out.tif");
    const samples::Picture pic = samples::makeSamplePicture(160, 120);
    ASSERT_TRUE(samples::writeTiff16(in.toStdString(), pic, samples::srgbProfile()));
    QFile::remove(out);
    QString err;
    const int rc = startuptest::runBuilt(QStringLiteral(ORVELLA_APP), {"--apply", in, "--set", "Quorin/FineAmount=1", "--out", out}, &err);
    if (rc != 0 && err.contains("Quorin"))
        GTEST_SKIP() << "local-contrast effect not built";
    ASSERT_EQ(rc, 0) << err.toStdString();
    samples::Picture back;
    std::vector<unsigned char> icc;
    int bits = 0;
    ASSERT_TRUE(samples::readTiff(out.toStdString(), back, icc, bits));
    EXPECT_GT(localContrast(back), 1.2 * localContrast(pic));
}

namespace {

// An 8-bit PNG of the sample picture, or of its luma alone (a grey document).
QString eightBitPicture(const QString& name, bool grey)
{
    const samples::Picture pic = samples::makeSamplePicture(160, 120);
    QImage im(pic.width, pic.height, QImage::Format_RGB888);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const uint16_t* s = &pic.rgb[(static_cast<size_t>(y) * pic.width + x) * 3];
            const int r = s[0] >> 8, g = s[1] >> 8, b = s[2] >> 8, l = (299 * r + 587 * g + 114 * b) / 1000;
            im.setPixel(x, y, grey ? qRgb(l, l, l) : qRgb(r, g, b));
        }
    const QString path = QDir(startuptest::scratchDir()).filePath(name);
    return im.save(path) ? path : QString();
}

// Each sample of b minus a's, for pictures of one size.
std::vector<int> differences(const QImage& a, const QImage& b)
{
    std::vector<int> d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            d.insert(d.end(), {qRed(q) - qRed(p), qGreen(q) - qGreen(p), qBlue(q) - qBlue(p)});
        }
    return d;
}

} // namespace

// Both roads round an edited 8-bit picture to the nearest level: the host
// road's outputs do not come back half a level darker than --apply's, and a
// grey document under a colour slider comes back exactly on both.
TEST(FaithfulProcesses, EightBitEditsRoundAlikeOnBothRoads)
{
    startuptest::app();
    const QString dir = startuptest::scratchDir();
    struct Row {
        bool grey;
        const char* host;
        const char* apply;
    };
    const Row rows[] = {{false, "kc00 f -0.5\n", "Quorin/FineAmount=-0.5"},
                        {true, "hs21 f -1\n", "Adjust/SelectiveLumGreens=-1"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        const QString in = eightBitPicture(row.grey ? "round-grey.png" : "round-colour.png", row.grey);
        ASSERT_FALSE(in.isEmpty());
        const QString params = QDir(dir).filePath("round-params.txt"), hostOut = QDir(dir).filePath("round-host.png"),
                      applyOut = QDir(dir).filePath("round-apply.png");
        {
            QFile f(params);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(row.host);
        }
        QFile::remove(hostOut);
        QFile::remove(applyOut);
        QString err;
        ASSERT_EQ(startuptest::runBuilt(QStringLiteral(ORVELLA_HOST), {"run", in, hostOut, "--params", params}, &err), 0) << err.toStdString();
        ASSERT_EQ(startuptest::runBuilt(QStringLiteral(ORVELLA_APP), {"--apply", in, "--set", row.apply, "--out", applyOut}, &err), 0) << err.toStdString();
        const QImage source(in), host(hostOut), apply(applyOut);
        ASSERT_EQ(host.size(), source.size());
        ASSERT_EQ(apply.size(), source.size());
        if (row.grey) {
            const std::vector<int> h = differences(source, host), a = differences(source, apply);
            EXPECT_EQ(std::count(h.begin(), h.end(), 0), static_cast<long>(h.size()));
            EXPECT_EQ(std::count(a.begin(), a.end(), 0), static_cast<long>(a.size()));
            continue;
        }
        const std::vector<int> d = differences(apply, host);
        double mean = 0;
        for (int v : d) {
            EXPECT_LE(std::abs(v), 1);
            mean += v;
        }
        mean /= static_cast<double>(d.size());
        EXPECT_LT(std::abs(mean), 0.1) << "the host road's 8-bit output is biased against --apply's";
    }
}

#endif
