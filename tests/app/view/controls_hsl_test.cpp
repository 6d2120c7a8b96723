// The controls over the real HSL effect, loaded from a "filters" folder
// beside this program, and end to end through the engine: slider drags,
// parameter records through the slot maps, and a Hide stroke drawn on the
// canvas.
#include "app/exchange/piParam.h"
#include "app/shell/KvParamSlots.h"
#include "app/view/KVVisualFeedbackFrame.h"
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvEfxStackUi.h"
#include "app/view/KvGroupHeader.h"
#include "app/view/KvImage.h"
#include "app/view/KvSlider.h"
#include "app/view/KvTfxHeader.h"
#include "app/view/canvas_support.h"

#include "controls_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>

#include <cstring>
#include <memory>

using namespace controls_test;

namespace {

// The order is the slot order within one page, so a slot is page * 9 + range. "SelectiveSatAquas"
// is page 1, range 4, which gives slot 13. Reordering this list breaks the slot checks below.
const char* const kRanges[9] = {"Reds", "Oranges", "Yellows", "Greens", "Aquas", "Blues", "Purples", "Magentas", "Overall"};
// Joined with a name from kRanges this gives a parameter key. The order also matches the HUE, SAT
// and LUM tabs, so the index serves as page number and tab number alike.
const char* const kPages[3] = {"SelectiveHue", "SelectiveSat", "SelectiveLum"};

// The part of the main window that these controls talk to: the record
// through the slot maps, recompute on moves, the whole chain on final
// changes, and the mask edits from the canvas.
class TestBridge : public QObject {
public:
    // Connects the panels that exist at this moment; a panel built later would not be heard. The
    // bridge keeps references, so the chain and the UI must outlive it. Its own destruction drops
    // the connections, because it is the receiver.
    TestBridge(Chain& chain, KvEfxStackUi& ui) : m_chain(chain), m_ui(ui)
    {
        // Slots that no signal has written must read as zero, since the tests look at the record
        // directly.
        std::memset(&m_params, 0, sizeof(m_params));
        for (KvEffectUiWidget* panel : ui.m_panels) {
            connect(panel, &KvEffectUiWidget::sliderMoved, this, &TestBridge::onSliderMoved);
            connect(panel, &KvEffectUiWidget::sliderChanged, this, &TestBridge::onSliderChanged);
            connect(panel, &KvEffectUiWidget::groupEnabled, this, &TestBridge::onGroupEnabled);
        }
    }
    // A panel's position in the list is used both as the effect's index in the stack and as the
    // row in the record, so panels and effects have to stand in the same order. The result is -1
    // for a panel that is not in the list, and callers use it as an index unchecked, so pass only
    // panels of m_ui.
    int indexOf(KvEffectUiWidget* panel) const { return m_ui.m_panels.indexOf(panel); }
    void onSliderMoved(KvEffectUiWidget* panel, KvSlider*)
    {
        // procCurrentTFx takes no effect argument, so the moved panel's effect has to be made
        // current first. Otherwise a move in one panel would recompute whichever effect was
        // selected last.
        m_chain.stack.setCurrentTfx(indexOf(panel));
        ++moves;
        m_chain.stack.procCurrentTFx({TIm::PREVIEWROI});
    }
    void onSliderChanged(KvEffectUiWidget* panel, KvSlider* s)
    {
        m_chain.stack.procOutput({TIm::PREVIEWROI});
        // The map's value() returns 0 for an unknown key, so a key without a slot would be written
        // to slot 0. The float widens to double without loss, which lets the drag test compare the
        // two exactly.
        m_params.fp[indexOf(panel)][panel->m_paramSlots.value(s->m_key)] = s->m_value;
        ++finals;
    }
    void onGroupEnabled(TFx* fx, const QString& key, bool on)
    {
        // The signal carries the effect and not the panel, so the panel is looked up by its effect
        // to find the row and the group's slot.
        for (KvEffectUiWidget* panel : m_ui.m_panels) {
            if (panel->tfx() == fx)
                m_params.ip[indexOf(panel)][panel->m_groupSlots.value(key)] = on ? 1 : 0;
        }
    }
    // The record pushed into a panel as the main window does.
    void push(KvEffectUiWidget* panel, const piParam& p)
    {
        // The panel's own maps are walked rather than the record, so just the slots this effect
        // owns are read. Any nonzero integer counts as an enabled group, and both maps are
        // complete before the single updateParams call.
        const int row = indexOf(panel);
        QMap<QString, bool> flags;
        QMap<QString, float> values;
        for (auto it = panel->m_groupSlots.constBegin(); it != panel->m_groupSlots.constEnd(); ++it)
            flags[it.key()] = p.ip[row][it.value()] != 0;
        for (auto it = panel->m_paramSlots.constBegin(); it != panel->m_paramSlots.constEnd(); ++it)
            values[it.key()] = static_cast<float>(p.fp[row][it.value()]);
        panel->updateParams(flags, values, true);
    }

    piParam m_params;
    int moves = 0;
    int finals = 0;

private:
    Chain& m_chain;
    KvEfxStackUi& m_ui;
};

class Hsl : public ::testing::Test {
protected:
    static constexpr int W = 240;
    static constexpr int H = 160;

    void SetUp() override
    {
        // The order matters: the application has to exist before any widget, the effects have to
        // be in the stack before the panels are built from it, and the preview region is set
        // before procOutput is asked to fill it.
        app();
        ASSERT_TRUE(controls_test::installHueShift());
        m_chain = std::make_unique<Chain>(W, H);
        m_hsl = m_chain->stack.addTFx("TFxHslAdj", "Adjust", 0);
        ASSERT_NE(m_hsl, nullptr);
        // The fixture never deletes this effect itself; it goes into the stack as a raw pointer.
        // With index 1 it sits behind the HSL effect, so its panel and its record row are also
        // number 1.
        m_test = new TestEffect();
        m_chain->stack.insertTFx(m_test, 1);
        m_chain->start();
        ASSERT_TRUE(m_chain->cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(W / 2, H / 2, 0, 0, 2)));
        ASSERT_TRUE(m_chain->stack.procOutput({TIm::FULLIMAGE, TIm::PREVIEWROI}));
        m_ui = std::make_unique<KvEfxStackUi>(&m_chain->stack, W, H, 324, nullptr);
    }
    void TearDown() override
    {
        // The UI was built on a pointer to the chain's stack and its panels refer to the effects
        // in it, so it has to go before the chain.
        m_ui.reset();
        m_chain.reset();
    }
    KvEffectUiWidget* hslPanel() const { return m_ui->m_panels.at(0); }
    KvSlider* slider(const QString& key) const { return qobject_cast<KvSlider*>(hslPanel()->control(key)); }
    // A missing key or a parameter of another type gives null here, and most callers use the
    // result without a test, so the key must be spelled exactly.
    TParamFloat* param(const QString& key) const { return qobject_cast<TParamFloat*>(m_hsl->paramPtr(key)); }

    std::unique_ptr<Chain> m_chain;
    TFx* m_hsl = nullptr;
    TestEffect* m_test = nullptr;
    std::unique_ptr<KvEfxStackUi> m_ui;
};

} // namespace

TEST_F(Hsl, PanelOfTheHslEffect)
{
    KvEffectUiWidget* panel = hslPanel();
    EXPECT_EQ(m_ui->m_headers.at(0)->titleLabel()->text(), "HUE / SAT / LUM");
    for (int page = 0; page < 3; ++page) {
        for (int r = 0; r < 9; ++r) {
            const QString key = QString(kPages[page]) + kRanges[r];
            // The default of -1 separates a missing key from a real slot 0, which
            // "SelectiveHueReds" holds. Over the loops the expected slots run from 0 to 26.
            EXPECT_EQ(panel->m_paramSlots.value(key, -1), page * 9 + r) << key.toStdString();
            EXPECT_EQ(panel->paramGroupSlots().value(key, -1), 0) << key.toStdString();
            ASSERT_NE(slider(key), nullptr);
            EXPECT_EQ(slider(key)->m_group_p, m_hsl->paramPtr("Selective"));
        }
    }
    EXPECT_EQ(panel->m_paramSlots.size(), 27);
    EXPECT_EQ(panel->numParams(), 27);
    EXPECT_EQ(panel->m_groupSlots, (QMap<QString, int>{{"Selective", 0}, {"TFxCommon", 1}}));
    EXPECT_EQ(panel->groupHeaders().at(0)->titleLabel()->text(), "HSL Filter");
    ASSERT_EQ(panel->tabButtons().size(), 3);
    const char* tabs[3] = {"HUE", "SAT", "LUM"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panel->tabButtons().at(i)->text(), tabs[i]);
        EXPECT_EQ(panel->tabButtons().at(i)->size(), QSize(50, 21));
    }
    QStackedWidget* pages = panel->tabStacks().at(0);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(panel->tabButtons().at(0)->isChecked());
    // Clicking the third tab has to do two things: turn the stack to page 2 and release the first
    // button, as the tabs exclude one another.
    panel->tabButtons().at(2)->click();
    EXPECT_EQ(pages->currentIndex(), 2);
    EXPECT_TRUE(panel->tabButtons().at(2)->isChecked());
    EXPECT_FALSE(panel->tabButtons().at(0)->isChecked());
    EXPECT_EQ(slider("SelectiveHueOverall")->groove()->styleSheet(), KvSlider::grooveStyle(""));
    EXPECT_EQ(slider("SelectiveSatReds")->groove()->styleSheet(), KvSlider::grooveStyle("SLIDER_RED_SAT"));

    // The panel's maps are the record's numbering.
    const KvParamSlots maps(m_hsl);
    EXPECT_EQ(panel->m_paramSlots, maps.slotMap);
    EXPECT_EQ(panel->m_groupSlots, maps.groupMap);
}

TEST_F(Hsl, BuildingLogsNoMissingPicture)
{
    // The trace has to exist before the second UI is built, because messages logged while widgets
    // are created would otherwise be missed.
    Trace trace;
    KvEfxStackUi again(&m_chain->stack, W, H, 324, nullptr);
    again.resize(380, 700);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    again.m_panels.at(0)->clickEffectMaskGroup();
    QCoreApplication::processEvents();
    // grab() paints the whole widget tree, so complaints that appear during painting, and not at
    // construction, are caught as well.
    again.grab();
    EXPECT_FALSE(trace.has("Could not create pixmap"));
    EXPECT_FALSE(trace.has("Could not parse"));
}

TEST_F(Hsl, ResetCoversEveryTabPage)
{
    // One range on each of the three pages is changed, while a single page is in front. A reset
    // that handled just the current page would leave the other two at 0.5.
    for (const char* page : kPages)
        param(QString(page) + "Greens")->setValue(0.5f);
    hslPanel()->resetAllParams();
    for (const char* page : kPages)
        EXPECT_FLOAT_EQ(param(QString(page) + "Greens")->value(), 0.0f) << page;
    EXPECT_EQ(slider("SelectiveLumGreens")->valueBox()->text(), "0.00");
}

TEST_F(Hsl, DraggingASliderRecomputesThePreview)
{
    TestBridge bridge(*m_chain, *m_ui);
    // A clone is needed because the recompute goes to the same output entry, which is read again
    // below. A plain reference could end up comparing the new picture with itself.
    const TPImage before = m_chain->stack.outImagePtr()->m_cims[TIm::PREVIEWROI]->clone();
    m_ui->resize(380, 900);
    m_ui->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_ui.get()));
    // The tab group starts closed: open it as the user would.
    QTest::mouseClick(hslPanel()->groupHeaders().at(0), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    KvSlider* s = slider("SelectiveHueReds");
    QSlider* g = s->groove();
    QCoreApplication::processEvents();
    // The mouse events go to a point in the window, so the groove must lie inside the visible part
    // of the scroll area. The event passes around this call let the opened group get its layout
    // first and the scrolling take effect after.
    m_ui->scrollArea()->ensureWidgetVisible(g);
    QCoreApplication::processEvents();
    // Events are sent to the window and not to the slider, so Qt does its own hit testing and
    // mouse grabbing, as in a real drag.
    QWindow* window = m_ui->windowHandle();
    // The value is still 0, so the handle is taken to be at the middle of the groove. The childAt
    // check that follows makes sure nothing covers that point.
    const QPoint handle = g->mapTo(m_ui.get(), QPoint(g->width() / 2, g->height() / 2));
    ASSERT_EQ(m_ui->childAt(handle), g);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, handle);
    QTest::mouseMove(window, handle + QPoint(40, 0));
    // Set at once, before any release.
    const float moved = param("SelectiveHueReds")->value();
    EXPECT_GT(moved, 0.3f);
    EXPECT_FLOAT_EQ(moved, s->m_value);
    EXPECT_GT(bridge.moves, 0);
    const TPImage& after = *m_chain->stack.outImagePtr()->m_cims[TIm::PREVIEWROI];
    // A hue change shows in the two colour planes. NORM_INF is the largest difference of a single
    // pixel, and the two are added so that a change in either plane can be enough.
    EXPECT_GT(cv::norm(before.m_Dr, after.m_Dr, cv::NORM_INF) + cv::norm(before.m_Db, after.m_Db, cv::NORM_INF), 100.0);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, handle + QPoint(40, 0));
    // A drag may send several moves but just one final change, at the release. The record is
    // written there and not during the moves.
    EXPECT_EQ(bridge.finals, 1);
    EXPECT_DOUBLE_EQ(bridge.m_params.fp[0][0], double(moved));
}

TEST_F(Hsl, RecordRoundTripsThroughTheSlotMaps)
{
    TestBridge bridge(*m_chain, *m_ui);
    piParam in;
    std::memset(&in, 0, sizeof(in));
    // The values run from -0.5 to 0.5 in steps of 0.125 on each page: slot 0 gives -0.5, slot 13
    // gives 0 and slot 26 gives 0.5. Eighths are exact in float, so the round trip loses nothing.
    for (int slot = 0; slot < 27; ++slot)
        in.fp[0][slot] = (slot % 9 - 4) / 8.0;
    in.ip[0][0] = 0; // "Selective" off
    in.ip[0][1] = 1;
    in.fp[1][0] = -0.25;
    in.ip[1][0] = 1;
    in.ip[1][1] = 1;
    bridge.push(hslPanel(), in);
    bridge.push(m_ui->m_panels.at(1), in);
    // Switching the group off does not stop its values from being written, as the checks that
    // follow read them from the parameters.
    EXPECT_FALSE(qobject_cast<TParamGroup*>(m_hsl->paramPtr("Selective"))->enabled());
    EXPECT_FLOAT_EQ(param("SelectiveSatAquas")->value(), 0.0f);
    EXPECT_FLOAT_EQ(param("SelectiveLumOverall")->value(), 0.5f);
    EXPECT_EQ(slider("SelectiveHueReds")->valueBox()->text(), "-0.50");
    EXPECT_FLOAT_EQ(m_test->floats.at(0)->value(), -0.25f);

    piParam out;
    std::memset(&out, 0, sizeof(out));
    // readRow takes the values from the effect's parameters and not from the panel, so this proves
    // that push reached the engine. The slot maps and the row number have to be the ones used for
    // writing.
    KvParamSlots::readRow(m_hsl, hslPanel()->m_paramSlots, hslPanel()->m_groupSlots, 0, out);
    KvParamSlots::readRow(m_test, m_ui->m_panels.at(1)->m_paramSlots, m_ui->m_panels.at(1)->m_groupSlots, 1, out);
    for (int slot = 0; slot < 27; ++slot)
        EXPECT_NEAR(out.fp[0][slot], in.fp[0][slot], 1e-6) << slot;
    EXPECT_EQ(out.ip[0][0], 0);
    EXPECT_EQ(out.ip[0][1], 1);
    EXPECT_NEAR(out.fp[1][0], -0.25, 1e-6);
}

TEST_F(Hsl, ScreenshotsOfTheStackAndTheMaskPanel)
{
    m_ui->resize(400, 1100);
    m_ui->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_ui.get()));
    QTest::mouseClick(hslPanel()->groupHeaders().at(0), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    const char* names[3] = {"hue", "sat", "lum"};
    for (int page = 0; page < 3; ++page) {
        hslPanel()->tabButtons().at(page)->click();
        QCoreApplication::processEvents();
        screenshot(m_ui.get(), QString("controls_stack_") + names[page]);
    }
    KvEffectUiWidget* panel = m_ui->m_panels.at(1);
    panel->clickEffectMaskGroup();
    KvEffectMaskWidget* mask = panel->maskWidget();
    // Without a default brush the strength box is empty, and the picture would show that instead
    // of a working brush.
    mask->setDefaultBrush(0);
    QCoreApplication::processEvents();
    screenshot(mask, "controls_mask_brush");
    mask->gradientToolButton()->click();
    screenshot(mask, "controls_mask_gradient");
    mask->colorRangeButton()->click();
    screenshot(mask, "controls_mask_color_range");
    // Each of these pages is left through its Cancel button before the next tool is opened, and
    // the last check confirms that the panel is back on the tools page.
    mask->cancelColorRangeButton()->click();
    mask->featherButton()->click();
    screenshot(mask, "controls_mask_smart_feather");
    mask->cancelFeatherButton()->click();
    EXPECT_EQ(mask->pageStack()->currentIndex(), 0);
}

TEST_F(Hsl, HideStrokeOnTheCanvas)
{
    // The HSL effect turns the reds; a Hide stroke keeps the original there.
    param("SelectiveHueReds")->setValue(1.0f);
    ASSERT_TRUE(m_chain->process());
    KvEffectMaskWidget* mask = hslPanel()->maskWidget();
    ASSERT_NE(mask, nullptr);
    // The queued connection puts the recompute off until the event loop runs, so it never happens
    // inside a mask command. That is why the test has to process events before it reads a result.
    QObject::connect(
        mask, &KvEffectMaskWidget::maskChanged, mask, [this](TFx*) { m_chain->process(); }, Qt::QueuedConnection);
    KVVisualFeedbackFrame feedback(nullptr, 322, 241);
    QObject::connect(mask, &KvEffectMaskWidget::drawChanged, &feedback,
                     [&feedback](const QImage& m) { feedback.updateView(m, true); });
    // Both calls are needed before painting: the default brush raises the strength from 0 to 1,
    // and the reset in Hide mode fills the mask with 255, so the effect applies everywhere and a
    // stroke has something to take away.
    mask->setDefaultBrush(0);
    mask->reset();
    QCoreApplication::processEvents();
    TParamDrawMask* drawMask = qobject_cast<TParamDrawMask*>(m_hsl->paramPtr("Mask"));
    ASSERT_EQ(Chain::maskAt(drawMask, W, H, 60, 80), 255);

    // The canvas over the picture at zoom 1, in brush painting.
    QImage picture = canvas::coordinatePicture(W, H);
    KvImage canvasView(&picture, nullptr);
    canvasView.resize(W, H);
    canvasView.show();
    QCoreApplication::processEvents();
    canvasView.setZoom(1.0);
    canvasView.m_orig = QPoint(0, 0);
    canvasView.m_mouseMode = KvImage::MM_PAINT;
    canvasView.m_brushSize = 21;
    canvasView.m_brushStep = 5;
    // Event 0 opens the stroke and also draws its first dab, event 2 closes it without drawing,
    // and other values add a dab. The early return keeps the end point from being painted after
    // drawEnd.
    QObject::connect(&canvasView, &KvImage::paintCircle, mask, [mask](QPoint& c, int r, int ev, bool) {
        if (ev == 2) {
            mask->drawEnd();
            return;
        }
        if (ev == 0)
            mask->drawStart();
        mask->drawADot(c, r);
    });
    const QPoint from = canvasView.transformFromImageToDeviceCoordinates(QPoint(50, 80));
    const QPoint to = canvasView.transformFromImageToDeviceCoordinates(QPoint(70, 80));
    canvas::press(&canvasView, from);
    canvas::move(&canvasView, to);
    canvas::release(&canvasView, to);
    // The first pass runs the queued recompute; the second handles whatever was posted during the
    // first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(Chain::maskAt(drawMask, W, H, 60, 80), 0);
    EXPECT_EQ(Chain::maskAt(drawMask, W, H, 60, 20), 255);
    EXPECT_EQ(Chain::maskAt(drawMask, W, H, 200, 80), 255);
    const TPImage& out = m_chain->output();
    const TPImage& src = m_chain->source();
    // The colour planes have half the width and height of the picture, and at() takes the row
    // first. Pixel (60, 80) is therefore read at row 40, column 30.
    auto chroma = [](const TPImage& im, int x, int y) {
        return QPoint(im.m_Dr.at<unsigned short>(y / 2, x / 2), im.m_Db.at<unsigned short>(y / 2, x / 2));
    };
    EXPECT_EQ(chroma(out, 60, 80), chroma(src, 60, 80)) << "original colours under the stroke";
    EXPECT_NE(chroma(out, 60, 20), chroma(src, 60, 20)) << "turned reds elsewhere";

    // The feedback frame shows the hole dark and the rest light.
    ASSERT_NE(feedback.m_image_p, nullptr);
    const QImage& shown = *feedback.m_image_p;
    ASSERT_FALSE(shown.isNull());
    // The feedback picture has its own size, so picture coordinates are scaled to it. The limits
    // of 10 and 245 leave some room around pure black and white.
    EXPECT_LT(qGray(shown.pixel(60 * shown.width() / W, 80 * shown.height() / H)), 10);
    EXPECT_GT(qGray(shown.pixel(200 * shown.width() / W, 80 * shown.height() / H)), 245);

    mask->undoButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(Chain::maskAt(drawMask, W, H, 60, 80), 255);
}
