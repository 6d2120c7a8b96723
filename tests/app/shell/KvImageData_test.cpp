// The engine bridge over the real HSL plug-in and a generated chart: view
// regions, requests, busy paths (reached from the chain's progress signal,
// as the window's progress handler pumps events), renders and history.
#include "app/shell/KvImageData.h"

#include "app/shell/KvImageDataHost.h"
#include "app/shell/KvParamSlots.h"
#include "app/shell/ParamHistory.h"
#include "app/shell/ShellCodes.h"
#include "bridgesupport.h"

#include "engine/TFxCommonData.h"
#include "engine/TParamFloat.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// The window's side of the seam: records go through the effects as the
// window's own operations do.
class FakeHost : public KvImageDataHost {
public:
    // Value-initialises the record, so currentParams has a definite answer before the first
    // applyParams.
    explicit FakeHost(TfxStack* stack) : m_params(), m_stack(stack) {}
    ICCInfo getICCInfo() override { return {nullptr, 0, nullptr, 0}; }
    piParam getParamsFromTfxStack() override { return KvParamSlots::readStack(m_stack); }
    void setParamsForTFxs(piParam params) override { KvParamSlots::writeStack(m_stack, params); }
    // Stores the record and logs the call but leaves the effects alone. The history tests can thus
    // read what was applied, and how many times, without a chain run mixing in.
    void applyParams(piParam params) override
    {
        m_params = params;
        applied.append(params);
    }
    piParam currentParams() const override { return m_params; }

    piParam m_params;
    QVector<piParam> applied;

private:
    // Borrowed from the fixture, which resets the bridge, the caller of this host, before it
    // resets the stack.
    TfxStack* m_stack;
};

// One updateView signal. The overload that carries no region is stored with an empty rect and a
// dec of 0.
struct Shot {
    QString mode;
    QRect rect;
    int dec;
    QImage image;
};

// Everything the bridge sends to the window.
struct Received {
    // The lambdas capture this, so the bridge must be gone before this object is. The fixture
    // declares received last, which would destroy it first, and therefore resets the bridge in
    // TearDown.
    void attach(KvImageData* bridge)
    {
        QObject::connect(bridge, QOverload<QRect&, int, const QImage&, const QString&>::of(&KvImageData::updateView),
                         [this](QRect& r, int d, const QImage& im, const QString& m) {
                             // A deep copy, for two reasons: the bridge reuses its preview
                             // buffers, so a shared image could change later, and a shared
                             // reference kept here would hold a buffer that the bridge expects to
                             // get back.
                             shots.append({m, r, d, im.copy()});
                         });
        QObject::connect(bridge, QOverload<const QImage&, const QString&>::of(&KvImageData::updateView),
                         [this](const QImage& im, const QString& m) { shots.append({m, QRect(), 0, im.copy()}); });
        QObject::connect(bridge, &KvImageData::historyStatusChange, [this](int s) { statuses.append(s); });
        QObject::connect(bridge, &KvImageData::applyDone, [this](int n) { applied.append(n); });
    }
    int count(const QString& mode) const
    {
        int n = 0;
        for (const Shot& s : shots)
            n += s.mode == mode ? 1 : 0;
        return n;
    }
    // Searches from the newest shot backwards and gives null when the mode was not sent. The
    // pointer goes into the shots list, so use it before the next signal or clear.
    const Shot* last(const QString& mode) const
    {
        for (int i = shots.size() - 1; i >= 0; --i) {
            if (shots[i].mode == mode)
                return &shots[i];
        }
        return nullptr;
    }
    QList<Shot> shots;
    QList<int> statuses;
    QList<int> applied;
};

// A chain of HSL effects, a chart of w x h and a bridge set up over it.
class Bridge : public ::testing::Test {
protected:
    // The order matters: host and bridge take the raw stack pointer, so the stack comes first, and
    // received is attached before setup so that signals sent during setup would be recorded too.
    // pad adds room at the end of the chart's rows.
    void build(int w, int h, int effects = 1, int pad = 0)
    {
        stack = makeHslStack(effects);
        ASSERT_TRUE(stack);
        chart.reset(new Chart(w, h, pad));
        host.reset(new FakeHost(stack.get()));
        bridge.reset(new KvImageData(host.get(), stack.get()));
        received.attach(bridge.get());
        ASSERT_EQ(setupBridge(), 0);
    }
    // Passes the chart's own planes, not copies. A full render writes its result back into them,
    // so the chart has to stay alive as long as the bridge may render.
    int setupBridge()
    {
        unsigned char* p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = reinterpret_cast<unsigned char*>(chart->planes[k]);
        return bridge->setup(chart->w, chart->h, p[0], p[1], p[2], chart->rowBytes, kImageModeColor16);
    }
    // x, y, w and h are in full picture pixels, whatever the decimation. The bridge clips them to
    // the picture.
    void view(int x, int y, int w, int h, int dec)
    {
        QRect r(x, y, w, h);
        bridge->setInRectDec(r, dec);
    }
    TParamFloat* slider(const char* key, int effect = 0) { return hslSlider(stack->tfxPtr(effect), key); }
    // Calls fn once from inside the next run, as the progress handler
    // does when it pumps events.
    void duringNextRun(std::function<void()> fn)
    {
        // The connection stays after the call and progress is emitted repeatedly, so a shared flag
        // limits fn to one call. With the bridge as context object, the connection ends when the
        // bridge is destroyed.
        auto done = std::make_shared<bool>(false);
        QObject::connect(stack.get(), &TFx::progress, bridge.get(), [fn, done](int) {
            if (*done)
                return;
            *done = true;
            // Runs after the flag is set: fn may pump events or ask for another run, and a
            // progress signal from there would otherwise enter fn again.
            fn();
        });
    }
    void TearDown() override
    {
        // The bridge goes first because it works through a raw pointer to the stack, and because
        // its signals lead into received.
        bridge.reset();
        stack.reset();
    }

    std::unique_ptr<TfxStack> stack;
    std::unique_ptr<Chart> chart;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<KvImageData> bridge;
    Received received;
};

// Takes size before position, unlike QRect: w, h, x, y, dec.
bool sameRoi(const TRoi& r, int w, int h, int x, int y, int dec)
{
    return r.w == w && r.h == h && r.x == x && r.y == y && r.dec == dec;
}

} // namespace

TEST(KvImageDataRegions, NavigatorAndPresetThumbnailsCoverTheWholePicture)
{
    struct Case {
        int w, h;
        int thumbW, thumbH, thumbDec;
        int presetW, presetH, presetDec;
    };
    // Reduced sizes are whole divisions by the decimation. 6000 x 4000 gives 375 x 250 at 16 and
    // 600 x 400 at 10. For 100000 x 300 the navigator stays at full size, while the preset picture
    // at 32 is 3125 wide and 300 / 32, rounded down to 9, high.
    const Case cases[] = {
        {640, 480, 640, 480, 1, 640, 480, 1},
        {6000, 4000, 375, 250, 16, 600, 400, 10},
        {200, 150, 200, 150, 1, 200, 150, 1},
        {1, 1, 1, 1, 1, 1, 1, 1},
        {100000, 300, 100000, 300, 1, 3125, 9, 32},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameRoi(KvImageData::thumbRegion(c.w, c.h), c.thumbW, c.thumbH, 0, 0, c.thumbDec)) << c.w;
        EXPECT_TRUE(sameRoi(KvImageData::presetThumbRegion(c.w, c.h), c.presetW, c.presetH, 0, 0, c.presetDec))
            << c.w;
    }
}

TEST_F(Bridge, SetupBuildsTheSourceDisplayImageAndRegions)
{
    build(640, 480, 1, 6);
    EXPECT_EQ(bridge->m_image.size(), QSize(640, 480));
    EXPECT_TRUE(sameRoi(bridge->thumbRoi(), 640, 480, 0, 0, 1));
    EXPECT_TRUE(sameRoi(bridge->presetThumbRoi(), 640, 480, 0, 0, 1));
    // No view rectangle has been set yet, so the preview region is empty, though its decimation is
    // already a valid 1.
    EXPECT_TRUE(sameRoi(bridge->previewRoi(), 0, 0, 0, 0, 1));
    TIm* src = bridge->commonData()->m_im_p;
    EXPECT_EQ(src->width(TIm::THUMBNAIL), 640);
    EXPECT_EQ(src->height(TIm::PRESETTHUMB), 480);
    ASSERT_NE(bridge->history(), nullptr);
    EXPECT_EQ(bridge->history()->status(), 0);
    // The red patch shows red on the display.
    const QRgb red = bridge->m_image.pixel(8, 8);
    EXPECT_GT(qRed(red), 150);
    EXPECT_LT(qGreen(red), 80);
}

TEST_F(Bridge, SetupRefusesPlanesThatFormNoPicture)
{
    struct Case {
        int w, h, rowBytes;
        bool nullPlane;
    };
    // Width zero, height zero, rows one byte short (16 pixels of two bytes need 32, not 31), and a
    // correct row size with a null first plane.
    const Case cases[] = {{0, 16, 64, false}, {16, 0, 64, false}, {16, 16, 31, false}, {16, 16, 32, true}};
    for (const Case& c : cases) {
        // Each case has its own stack, chart, host and bridge, hiding the fixture's members.
        // Reverse destruction order takes the bridge down before the things it points to.
        auto stack = makeHslStack(1);
        ASSERT_TRUE(stack);
        Chart chart(32, 16);
        const std::vector<unsigned short> before = chart.r;
        FakeHost host(stack.get());
        KvImageData bridge(&host, stack.get());
        LineCatcher lines;
        unsigned char* p0 = c.nullPlane ? nullptr : reinterpret_cast<unsigned char*>(chart.planes[0]);
        EXPECT_EQ(bridge.setup(c.w, c.h, p0, reinterpret_cast<unsigned char*>(chart.planes[1]),
                               reinterpret_cast<unsigned char*>(chart.planes[2]), c.rowBytes, kImageModeColor16),
                  -1)
            << c.w << " " << c.h << " " << c.rowBytes;
        EXPECT_TRUE(lines.has("no picture to set up"));
        EXPECT_EQ(chart.r, before);
        // After a refused setup each of these entry points must answer with -1 or a null image,
        // and the chart must still hold its first values.
        EXPECT_EQ(bridge.doProcImage(true), -1);
        EXPECT_TRUE(bridge.getLoupeViewImage(QRect()).isNull());
        EXPECT_TRUE(bridge.procPresetThumbView(piParam{}).isNull());
        EXPECT_TRUE(bridge.getHistViewImage(256, 192).isNull());
        EXPECT_EQ(chart.r, before);
    }
}

TEST_F(Bridge, ViewListsChooseTheComponentImages)
{
    build(192, 128);
    view(0, 0, 192, 128, 1);
    struct Case {
        QStringList views;
        QSet<TIm::CImId> requests;
        const char* sideView;   // the one side image sent, or none
        QSize sideSize;
    };
    // PREVIEWROI is requested in each case. The histogram needs the THUMBNAIL component, as it is
    // made from that image, and wins when both views are listed. MASKROI adds no request, and
    // neither does lower-case "thumbnail", since names are matched by case.
    const Case cases[] = {
        {{"THUMBNAIL"}, {TIm::PREVIEWROI, TIm::THUMBNAIL}, "THUMBNAIL", QSize(192, 128)},
        {{"HISTOGRAM"}, {TIm::PREVIEWROI, TIm::THUMBNAIL}, "HISTOGRAM", QSize(256, 192)},
        {{"HISTOGRAM", "THUMBNAIL"}, {TIm::PREVIEWROI, TIm::THUMBNAIL}, "HISTOGRAM", QSize(256, 192)},
        {{"LOUPEROI"}, {TIm::PREVIEWROI, TIm::LOUPEROI}, nullptr, QSize()},
        {{"MASKROI"}, {TIm::PREVIEWROI}, nullptr, QSize()},
        {{"thumbnail"}, {TIm::PREVIEWROI}, nullptr, QSize()},
    };
    float hue = 0.1f;
    for (const Case& c : cases) {
        received.shots.clear();
        // Raised before use, so the six cases run with hues from 0.2 to 0.7 and each one has a
        // changed parameter to compute.
        slider("SelectiveHueReds")->setValue(hue += 0.1f);
        // Computes before it returns, which is why the shots are counted below without pumping
        // events.
        bridge->onParamChanging(0, c.views);
        EXPECT_EQ(bridge->requests(), c.requests) << c.views.join(",").toStdString();
        EXPECT_FALSE(bridge->isFinal());
        EXPECT_EQ(received.count("PREVIEWROI"), 1);
        const int sides = received.count("THUMBNAIL") + received.count("HISTOGRAM") + received.count("LOUPEROI");
        // The loupe case falls through both branches: its request is checked above, but not
        // whether a loupe image was sent.
        if (c.sideView) {
            EXPECT_EQ(sides, 1) << c.sideView;
            ASSERT_NE(received.last(c.sideView), nullptr) << c.sideView;
            EXPECT_EQ(received.last(c.sideView)->image.size(), c.sideSize);
        } else if (!c.requests.contains(TIm::LOUPEROI)) {
            EXPECT_EQ(sides, 0);
        }
    }
}

TEST_F(Bridge, ViewRectangleIsClippedAndDecimated)
{
    build(2400, 1600);
    // Reaches exactly to the picture's edges (800 + 1600 = 2400, 600 + 1000 = 1600), so nothing is
    // clipped here.
    view(800, 600, 1600, 1000, 2);
    EXPECT_EQ(bridge->viewRect(), QRect(800, 600, 1600, 1000));
    EXPECT_EQ(bridge->viewDec(), 2);
    bridge->onViewChanged("beforeImage");
    const Shot* before = received.last("beforeImage");
    ASSERT_NE(before, nullptr);
    // The signalled rect mixes scales: its corner stays in picture pixels, its size is that of the
    // reduced image, 1600 / 2 by 1000 / 2.
    EXPECT_EQ(before->rect, QRect(800, 600, 800, 500));
    EXPECT_EQ(before->dec, 2);
    EXPECT_EQ(before->image.size(), QSize(800, 500));

    // Beyond the picture and with a decimation below 1.
    view(2000, -50, 1000, 450, 0);
    EXPECT_EQ(bridge->viewRect(), QRect(2000, 0, 400, 400));
    EXPECT_EQ(bridge->viewDec(), 1);
    bridge->onViewChanged("beforeImage");
    EXPECT_EQ(received.last("beforeImage")->rect, QRect(2000, 0, 400, 400));
}

TEST_F(Bridge, FinalRequestRunsTheWholeChainTenMillisecondsLater)
{
    build(192, 128, 2);
    view(0, 0, 192, 128, 1);
    // Gives the loupe a region, so that the LOUPEROI request below has something to render. The
    // shots are cleared afterwards to count only the final run's images.
    bridge->getLoupeViewImage(QRect(0, 0, 64, 48));
    received.shots.clear();
    slider("SelectiveHueReds", 1)->setValue(0.5f);
    bridge->onParamChanged({"LOUPEROI"});
    EXPECT_TRUE(bridge->isFinal());
    // The call only marks the request as final and schedules it. The run needs the event loop,
    // which pump provides.
    EXPECT_EQ(received.count("PREVIEWROI"), 0);
    pump(60);
    EXPECT_EQ(received.count("PREVIEWROI"), 1);
    EXPECT_EQ(received.count("LOUPEROI"), 1);
    const Shot* shot = received.last("PREVIEWROI");
    EXPECT_EQ(shot->rect, QRect(0, 0, 192, 128));
    // The second effect's change shows: the whole chain ran.
    EXPECT_GT(qAbs(qRed(shot->image.pixel(8, 8)) - qRed(bridge->m_image.pixel(8, 8))) +
                  qAbs(qGreen(shot->image.pixel(8, 8)) - qGreen(bridge->m_image.pixel(8, 8))),
              20);
}

TEST_F(Bridge, BusyChainDropsInteractiveRequests)
{
    build(192, 128);
    view(0, 0, 192, 128, 1);
    slider("SelectiveHueReds")->setValue(0.5f);
    // The nested calls arrive while the outer run is still inside the chain. The interactive
    // change and the preset thumbnail are refused at once; the unprocessed look is put off and
    // turns up after the pump.
    duringNextRun([this] {
        EXPECT_TRUE(stack->isBusy());
        slider("SelectiveHueReds")->setValue(-0.5f);
        bridge->onParamChanging(0, {"THUMBNAIL"});
        EXPECT_TRUE(bridge->procPresetThumbView(piParam{}).isNull());
        // An unprocessed look waits for the run instead of cutting the
        // source under it.
        bridge->onViewChanged("beforeImage");
        EXPECT_EQ(received.count("beforeImage"), 0);
    });
    bridge->onParamChanging(0, {});
    EXPECT_EQ(received.count("PREVIEWROI"), 1);
    // Long enough for a retry to show itself, if interactive requests were retried as final ones
    // are.
    pump(250);
    // Neither computed nor retried: only the outer run's image.
    EXPECT_EQ(received.count("PREVIEWROI"), 1);
    EXPECT_EQ(received.count("THUMBNAIL"), 0);
    EXPECT_EQ(received.count("beforeImage"), 1);
}

TEST_F(Bridge, BusyChainRetriesFinalRequestsUntilFree)
{
    build(192, 128);
    view(0, 0, 192, 128, 1);
    slider("SelectiveHueReds")->setValue(0.5f);
    // Starts at -1 so that the check for 0 also fails when the nested call did not happen at all.
    int refusedInside = -1;
    duringNextRun([this, &refusedInside] {
        bridge->onParamChanged({});
        pump(250);   // the 10 ms run and two retries meet a busy chain
        refusedInside = received.count("PREVIEWROI");
    });
    bridge->onParamChanging(0, {});
    EXPECT_EQ(refusedInside, 0);
    pump(300);
    // One preview in total for the outer run and the retried request together. The count does not
    // tell which of the two sent it.
    EXPECT_EQ(received.count("PREVIEWROI"), 1);
    EXPECT_FALSE(stack->isBusy());
}

TEST_F(Bridge, ViewModeSwitchesBetweenSourceAndOutput)
{
    build(192, 128);
    view(0, 0, 192, 128, 1);
    // Computes the output once, so that the later switch back to the processed view can send it
    // without a run.
    bridge->onParamChanging(0, {});
    received.shots.clear();
    LineCatcher lines;
    bridge->onViewModeChanged(kViewProcessed);   // already stored
    EXPECT_TRUE(received.shots.isEmpty());
    EXPECT_TRUE(lines.has("mode = 11 , m_viewMode = 11"));

    bridge->onViewModeChanged(kViewOriginal);
    ASSERT_EQ(received.shots.size(), 1);
    EXPECT_EQ(received.shots[0].mode, "beforeImage");
    EXPECT_EQ(received.shots[0].rect, QRect(0, 0, 192, 128));

    bridge->onViewModeChanged(kViewProcessed);   // region unchanged: no run
    pump(50);
    ASSERT_EQ(received.shots.size(), 2);
    EXPECT_EQ(received.shots[1].mode, "afterImage");
    EXPECT_EQ(received.shots[1].image.size(), QSize(192, 128));

    received.shots.clear();
    // Sends the source image without storing the mode. The unknown mode 5 adds no image, so the
    // two calls give one shot and the stored mode is still the processed one.
    bridge->updateViewNoCompute(kViewOriginal);
    bridge->updateViewNoCompute(5);
    EXPECT_EQ(received.shots.size(), 1);
    EXPECT_EQ(bridge->viewMode(), kViewProcessed);
}

TEST_F(Bridge, DefaultLoupeTakesTheWholeWidthOfANarrowPicture)
{
    build(200, 300);
    view(0, 0, 200, 300, 1);
    const QImage loupe = bridge->getLoupeViewImage(QRect());
    EXPECT_EQ(loupe.size(), QSize(200, 243));
    // An empty rectangle asks for the default loupe: the full width of 200, and 243 rows centred
    // in 300, so y is (300 - 243) / 2, rounded down to 28.
    EXPECT_TRUE(sameRoi(bridge->loupeRoi(), 200, 243, 0, 28, 1));
    EXPECT_EQ(bridge->getLoupeViewImage(QRect(10, 20, 64, 48)).size(), QSize(64, 48));
}

TEST_F(Bridge, HistogramPictureFollowsTheNavigatorThumbnail)
{
    build(192, 128);
    const QImage hist = bridge->getHistViewImage(256, 192);
    EXPECT_EQ(hist.size(), QSize(256, 192));
    // Asking for the picture also switches the bridge into histogram mode.
    EXPECT_TRUE(bridge->histogramMode());
}

TEST_F(Bridge, FullRenderWritesThePictureBackIntoThePlanes)
{
    build(192, 128, 1, 4);
    // Built with the same arguments as the fixture's chart, so it serves as the untouched
    // reference after the render overwrites the planes.
    Chart original(192, 128, 4);
    ASSERT_EQ(bridge->doProcImage(true), 0);
    // Zero parameters: the picture comes back as it was, row padding and all.
    EXPECT_EQ(chart->r, original.r);
    EXPECT_EQ(chart->g, original.g);
    EXPECT_EQ(chart->b, original.b);
    EXPECT_TRUE(received.applied.isEmpty());

    slider("SelectiveHueReds")->setValue(1.0f);
    // With false, each successful render reports applyDone with a running count, here 1 and then
    // 2. The render with true above reported nothing.
    EXPECT_EQ(bridge->doProcImage(false), 0);
    EXPECT_EQ(bridge->doProcImage(false), 0);
    EXPECT_EQ(received.applied, (QList<int>{1, 2}));
    // Pixel (8, 8) lies in the red patch. Turning the hue of the reds has to show in the other two
    // planes, so their differences are added up.
    EXPECT_GT(std::abs(chart->at(1, 8, 8) - original.at(1, 8, 8)) + std::abs(chart->at(2, 8, 8) - original.at(2, 8, 8)),
              2000);
    // Grey keeps nearly all its value (the effect's smoothing bleeds a little).
    EXPECT_LE(std::abs(chart->at(0, 56, 8) - original.at(0, 56, 8)), 400);
}

TEST_F(Bridge, CancelledFullRenderLeavesThePlanesAlone)
{
    build(192, 128, 2);
    slider("SelectiveHueReds", 1)->setValue(1.0f);
    const std::vector<unsigned short> r = chart->r, g = chart->g, b = chart->b;
    // Cancels from within the run, at its first progress signal. The planes must not be partly
    // written by then, and the call returns -1.
    duringNextRun([this] { stack->cancelProc(); });
    EXPECT_EQ(bridge->doProcImage(true), -1);
    EXPECT_EQ(chart->r, r);
    EXPECT_EQ(chart->g, g);
    EXPECT_EQ(chart->b, b);
    // Refused while busy as well.
    int inner = 0;
    duringNextRun([this, &inner] { inner = bridge->doProcImage(false); });
    slider("SelectiveHueReds", 1)->setValue(0.5f);
    // Succeeds, so the earlier cancel ended only the run it hit. The nested call is refused with
    // -1 and, although made with false, sends no applyDone.
    EXPECT_EQ(bridge->doProcImage(true), 0);
    EXPECT_EQ(inner, -1);
    EXPECT_TRUE(received.applied.isEmpty());
}

TEST_F(Bridge, PresetThumbnailRendersARecordAndPutsTheParametersBack)
{
    build(192, 128, 2);
    // Values off zero on both effects, so that a render which left its own record in the stack
    // would show in the comparison at the end.
    slider("SelectiveSatBlues")->setValue(0.3f);
    slider("SelectiveLumGreens", 1)->setValue(-0.2f);
    const piParam before = KvParamSlots::readStack(stack.get());

    piParam zero = {};
    // Turns the group flags on. With a flag at 0 its group is off, and the reds value set below
    // might not reach the picture.
    for (auto& row : zero.ip)
        for (int32_t& f : row)
            f = 1;
    piParam reds = zero;
    reds.fp[0][0] = 1.0;   // SelectiveHueReds
    const QImage plain = bridge->procPresetThumbView(zero);
    const QImage moved = bridge->procPresetThumbView(reds);
    ASSERT_EQ(plain.size(), QSize(192, 128));
    ASSERT_EQ(moved.size(), QSize(192, 128));
    const QRgb a = plain.pixel(8, 8), b = moved.pixel(8, 8);
    EXPECT_GT(qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)), 30);
    const QRgb ga = plain.pixel(56, 8), gb = moved.pixel(56, 8);   // grey
    EXPECT_LE(qAbs(qRed(ga) - qRed(gb)) + qAbs(qGreen(ga) - qGreen(gb)) + qAbs(qBlue(ga) - qBlue(gb)), 6);

    const piParam after = KvParamSlots::readStack(stack.get());
    // Compares the whole records bitwise, so each slot and flag of both effects has to come back
    // exactly, not just nearly.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(Bridge, HistoryRequestsDriveTheHistoryAndReportItsStatus)
{
    build(32, 32);
    auto record = [](double tag) {
        piParam p = {};
        p.fp[0][0] = tag;
        return p;
    };
    // Request 1 saves the host's current record, 2 steps back and 3 steps forward, both handing
    // the record to the host through applyParams.
    host->m_params = record(1);
    bridge->historyRequest(1);
    host->m_params = record(2);
    bridge->historyRequest(1);
    bridge->historyRequest(2);
    EXPECT_EQ(host->m_params.fp[0][0], 1.0);
    bridge->historyRequest(3);
    EXPECT_EQ(host->m_params.fp[0][0], 2.0);
    bridge->historyRequest(2);
    host->m_params = record(3);
    bridge->historyRequest(1);
    bridge->historyRequest(0);
    // One status per request: 0 after the first save, 1 when there is a step back, 2 when there is
    // a step forward. Saving record 3 after stepping back gives 1, as no forward step is left, and
    // request 0 returns the status to 0.
    EXPECT_EQ(received.statuses, (QList<int>{0, 1, 2, 1, 2, 1, 0}));

    const int applied = host->applied.size();
    bridge->historyRequest(7);
    bridge->historyRequest(-1);
    // mid(7) skips the statuses already checked. Unknown requests still report the status, but
    // apply no record.
    EXPECT_EQ(received.statuses.mid(7), (QList<int>{0, 0}));
    EXPECT_EQ(host->applied.size(), applied);
}

TEST_F(Bridge, PreviewRunsOnTheViewRegionAfterAnUnprocessedLook)
{
    build(192, 128);
    view(0, 0, 96, 64, 1);   // red patch at its corner
    bridge->onParamChanging(0, {});
    // Moves the source cut elsewhere without a processed run. Going back to the first region then
    // matches the last run's region, yet the source must be cut again, or the preview would show
    // the green patch.
    view(112, 64, 64, 64, 1);   // green patch at its corner
    bridge->onViewChanged("beforeImage");
    view(0, 0, 96, 64, 1);
    slider("SelectiveSatBlues")->setValue(0.5f);
    received.shots.clear();
    bridge->onParamChanging(0, {});
    const Shot* shot = received.last("PREVIEWROI");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->rect, QRect(0, 0, 96, 64));
    // In the restored view this is picture pixel (8, 8), in the red patch. In the view used for
    // the unprocessed look it would be (120, 72), in the green one.
    const QRgb corner = shot->image.pixel(8, 8);
    EXPECT_GT(qRed(corner), qGreen(corner) + 80);
}

TEST_F(Bridge, FailedSecondSetupRendersNothing)
{
    build(64, 32);
    const std::vector<unsigned short> r = chart->r;
    unsigned char* p[3];
    for (int k = 0; k < 3; ++k)
        p[k] = reinterpret_cast<unsigned char*>(chart->planes[k]);
    // Rows shorter than the width: a render would run past the planes.
    EXPECT_EQ(bridge->setup(64, 32, p[0], p[1], p[2], 100, kImageModeColor16), -1);
    EXPECT_EQ(bridge->doProcImage(true), -1);
    EXPECT_EQ(chart->r, r);
    EXPECT_TRUE(bridge->m_image.isNull());
}

TEST_F(Bridge, PreviewImagesTakeTurnsWhileTheCanvasHoldsTheLastOne)
{
    build(192, 128);
    view(0, 0, 192, 128, 1);
    // Assignment shares the pixels instead of copying them, so the bridge must not draw the next
    // preview into this buffer.
    QImage held;   // as the canvas keeps the image it shows
    QList<const uchar*> buffers;
    QObject::connect(bridge.get(), QOverload<QRect&, int, const QImage&, const QString&>::of(&KvImageData::updateView),
                     [&](QRect&, int, const QImage& im, const QString& mode) {
                         if (mode != "PREVIEWROI")
                             return;
                         // constBits reads the address without detaching. bits could make a
                         // private copy and give an address that says nothing about the bridge's
                         // buffers.
                         buffers.append(im.constBits());
                         held = im;
                     });
    for (int k = 0; k < 4; ++k) {
        slider("SelectiveHueReds")->setValue(0.1f * (k + 1));
        bridge->onParamChanging(0, {});
    }
    ASSERT_EQ(buffers.size(), 4);
    // Two buffers alternate: while the first is held the second is drawn, and holding the second
    // releases the first for the third run. Hence 2 equals 0 and 3 equals 1.
    EXPECT_NE(buffers[0], buffers[1]);
    EXPECT_EQ(buffers[2], buffers[0]);
    EXPECT_EQ(buffers[3], buffers[1]);
    EXPECT_EQ(held.size(), QSize(192, 128));
}
