// Both roads give back every pixel that no effect changed: the host road
// in-process over exchange segments (colour and grey documents, 8 and 16
// bits) and --apply in-process over files, on small fixtures.
#include "startupenv.h"

#include "app/exchange/CKVIPC.h"
#include "app/exchange/IPCParams2.h"
#include "app/samples/samplepicture.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/hostroad.h"
#include "app/shell/standalone.h"
#include "common/faithfulfixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using faithful::Fixture;
using Plane = CKVIPC<unsigned char>;

// The exchange as the host plug-in fills it for one fixture: colour in
// three planes, grey in plane 0 with the others left at their 0xFF fill.
struct Exchange {
    // This side creates the segments and holds them for as long as the object lives, so the tests
    // can still read the record and planes after the road has returned.
    std::unique_ptr<CKVIPC<IPCParams2>> param;
    std::unique_ptr<Plane> icc, planes[3];

    // The row sizes go into the record before a sample is written, because sample() takes its row
    // offset from planeRowBytes. The zeroed params leave the sliders at 0, the no-edit state the
    // tests start from.
    Exchange(const Fixture& f, bool grey)
    {
        param.reset(new CKVIPC<IPCParams2>(kIpcParamName, 1));
        IPCParams2* r = param->m_data_p;
        icc.reset(new Plane(kIpcSrcIccName, 16));
        r->iccSize = 0;
        std::memset(&r->params, 0, sizeof r->params);
        for (int row = 0; row < 2; ++row)
            for (int g = 0; g < 3; ++g)
                r->params.ip[row][g] = 1;
        r->runMode = 0;
        r->status = kIpcStatusPending;
        r->errorText[0] = 0;
        r->width = f.width;
        r->height = f.height;
        r->isGray = grey ? 1 : 0;
        r->bytesPerSample = f.eightBit ? 1 : 2;
        r->interleavedRowBytes = ipcInterleavedRowBytes(f.width);
        r->planeRowBytes = ipcPlaneRowBytes(f.width);
        // The 64 bytes come on top of the pixel rows; the 0xFF fill below covers the rows alone.
        const unsigned long count = static_cast<unsigned long>(r->planeRowBytes) * f.height + 64;
        const char* names[3] = {kIpcPlane0Name, kIpcPlane1Name, kIpcPlane2Name};
        for (int c = 0; c < 3; ++c) {
            planes[c].reset(new Plane(names[c], count));
            std::memset(planes[c]->m_data_p, 0xFF, static_cast<size_t>(r->planeRowBytes) * f.height);
            if (grey && c > 0)
                continue;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    sample(c, x, y) = faithful::hostSample(f, f.at(x, y)[c]);
        }
    }
    IPCParams2* record() { return param->m_data_p; }
    uint16_t& sample(int c, int x, int y)
    {
        // The row offset is in bytes and is added before the cast, while x counts 16-bit samples.
        // With 256 bytes a row, sample (5, 2) sits at byte 2 * 256 + 5 * 2 = 522.
        return reinterpret_cast<uint16_t*>(planes[c]->m_data_p + static_cast<size_t>(y) * record()->planeRowBytes)[x];
    }
    // The largest change of any sample against the fixture's.
    int worstChange(const Fixture& f, int channels)
    {
        // The road writes its result into these same planes, so after a run they are held against
        // the fixture converted by hostSample, just as the constructor filled them. Grey documents
        // must pass 1 channel, since planes 1 and 2 never held the fixture.
        int worst = 0;
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    worst = std::max(worst, std::abs(int(sample(c, x, y)) - int(faithful::hostSample(f, f.at(x, y)[c]))));
        return worst;
    }
};

// A fixture turned grey (the luma of its colours), 8 or 16 bits.
Fixture greyOf(Fixture f, bool eightBit)
{
    for (size_t i = 0; i < f.rgb.size(); i += 3) {
        // Pure red 65535 gives 196605 / 10 = 19660. For 8 bits that is cut down to a multiple of
        // 257, here 76 * 257 = 19532, so that the sample stands for a whole 8-bit level and
        // dividing by 257 loses nothing.
        uint16_t v = static_cast<uint16_t>((f.rgb[i] * 3 + f.rgb[i + 1] * 6 + f.rgb[i + 2]) / 10);
        if (eightBit)
            v = static_cast<uint16_t>(v / 257 * 257);
        f.rgb[i] = f.rgb[i + 1] = f.rgb[i + 2] = v;
    }
    f.eightBit = eightBit;
    f.name += eightBit ? " grey 8" : " grey 16";
    return f;
}

class Roads : public ::testing::Test {
protected:
    // The user-present flag and the trace's quiet switch are static state that outlives a test, so
    // both are set here and put back in TearDown.
    void SetUp() override
    {
        startuptest::app();
        startuptest::clearSettings();
        KvRunMode::setUserPresent(true);
        KvTrace::setQuiet(true);
    }
    void TearDown() override
    {
        KvRunMode::setUserPresent(true);
        KvTrace::setQuiet(false);
    }
    // The arguments after the application are the no-display flag and the lock timeout in
    // milliseconds.
    int hostRoad() { return hostroad::runHostRoad(startuptest::app(), false, 2000); }
};

// The image library's 16-bit scaling there and back, which no render can undo.
uint16_t fileRoundTrip(uint16_t v)
{
    // Adding half the divisor rounds to nearest in both directions, and the products fit in 32
    // bits. Two neighbouring values can share one 15-bit level: 1000 and 1001 both become 500, and
    // 500 comes back as 1000.
    const uint32_t u = (v * 32767u + 32767u) / 65535u;
    return static_cast<uint16_t>((u * 65535u + 16383u) / 32767u);
}

} // namespace

TEST_F(Roads, HostRoadGivesTheDocumentBackWhenNothingChanges)
{
    for (const Fixture& f : faithful::all()) {
        SCOPED_TRACE(f.name);
        // Built inside the loop, so one fixture's segments are released before the next ones are
        // created under the same names.
        Exchange e(f, false);
        ASSERT_EQ(hostRoad(), 0);
        EXPECT_EQ(ipcReadStatus(e.record()), kIpcStatusAccepted);
        EXPECT_EQ(e.worstChange(f, 3), 0);
        // The guard follows directly after the plane's counted bytes, so an intact one shows that
        // the road did not write just past the end of the last plane.
        EXPECT_TRUE(e.planes[2]->guardIntact());
    }
}

// Grey documents: defaults give plane 0 back; saturation and hue sliders
// (which a grey picture has nothing for) change nothing either.
TEST_F(Roads, HostRoadKeepsGreyDocumentsGrey)
{
    for (bool eightBit : {false, true}) {
        const Fixture f = greyOf(faithful::rectangles(), eightBit);
        for (bool sliders : {false, true}) {
            SCOPED_TRACE(f.name + (sliders ? " with sliders" : ""));
            Exchange e(f, true);
            // The sliders go into the record before the run, because the road takes its parameters
            // from there.
            if (sliders) {
                e.record()->params.fp[0][17] = 1.0;  // SelectiveSatOverall
                e.record()->params.fp[0][8] = 0.5;   // SelectiveHueOverall
                e.record()->params.fp[0][9] = -1.0;  // SelectiveSatReds
            }
            ASSERT_EQ(hostRoad(), 0);
            EXPECT_EQ(ipcReadStatus(e.record()), kIpcStatusAccepted);
            EXPECT_EQ(e.worstChange(f, 1), 0);
        }
    }
}

#ifdef ORVELLA_KVIMAGEIO
// --apply without edits: a 16-bit TIFF comes back within the image
// library's own scaling, an 8-bit PNG exactly.
TEST_F(Roads, ApplyGivesTheFileBackWhenNothingChanges)
{
    for (const Fixture& f : faithful::all()) {
        SCOPED_TRACE(f.name);
        const QString dir = startuptest::scratchDir();
        const QString in = QDir(dir).filePath(f.eightBit ? "faithful-in.png" : "faithful-in.tif");
        const QString out = QDir(dir).filePath(f.eightBit ? "faithful-out.png" : "faithful-out.tif");
        // The fixtures share file names, so an output left by the previous one could otherwise be
        // taken for this run's result.
        QFile::remove(out);
        if (f.eightBit) {
            QImage im(f.width, f.height, QImage::Format_RGB888);
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    im.setPixel(x, y, qRgb(f.at(x, y)[0] / 257, f.at(x, y)[1] / 257, f.at(x, y)[2] / 257));
            ASSERT_TRUE(im.save(in));
        } else {
            samples::Picture pic;
            pic.width = f.width;
            pic.height = f.height;
            pic.rgb = f.rgb;
            ASSERT_TRUE(samples::writeTiff16(in.toStdString(), pic, samples::srgbProfile()));
        }
        standalone::ApplyRequest request;
        request.photo = in;
        request.out = out;
        // argv needs writable characters, hence an array and not a string literal; the list ends
        // with a null pointer as in main().
        char name[] = "velmor-orvella";
        char* argv[] = {name, nullptr};
        ASSERT_EQ(standalone::runApplyRoad(request, argv, QStringLiteral(ORVELLA_KVIMAGEIO)), 0);
        int worst = 0;
        if (f.eightBit) {
            // The conversion gives one known layout whatever format the PNG loads in. A file that
            // cannot be read gives an empty image, which the size check stops before pixels are
            // read.
            const QImage back = QImage(out).convertToFormat(QImage::Format_RGB888);
            ASSERT_EQ(back.size(), QSize(f.width, f.height));
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    const QRgb p = back.pixel(x, y);
                    const int got[3] = {qRed(p), qGreen(p), qBlue(p)};
                    // Both sides are 8-bit levels here, and the fixture is divided by 257 exactly
                    // as when the input was written.
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(got[c] - f.at(x, y)[c] / 257));
                }
        } else {
            samples::Picture back;
            std::vector<unsigned char> icc;
            int bits = 0;
            ASSERT_TRUE(samples::readTiff(out.toStdString(), back, icc, bits));
            // The sizes must agree before the loop, which indexes both pictures with the fixture's
            // count.
            ASSERT_EQ(back.rgb.size(), f.rgb.size());
            // The expected value is the sample after the library's own scaling, so the tolerance
            // can stay at 0 and a one-level change by the render still shows.
            for (size_t i = 0; i < f.rgb.size(); ++i)
                worst = std::max(worst, std::abs(int(back.rgb[i]) - int(fileRoundTrip(f.rgb[i]))));
        }
        EXPECT_EQ(worst, 0);
    }
}
#endif
