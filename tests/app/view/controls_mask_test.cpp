// The mask tool panel: its tree, brushes, presets, tools, pages, keys and
// cursors, and the mask commands it sends, observed through the real mask
// engine of an effect in a chain.
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvSlider.h"

#include "controls_support.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <array>
#include <cmath>
#include <memory>

using namespace controls_test;

namespace {

// The panel does not own the effect, so the effect must live longer; the tests declare it first
// for that reason. app() is called here because a widget cannot be created before the application
// object.
std::unique_ptr<KvEffectMaskWidget> maskPanel(TestEffect* fx, int w = 1000, int h = 800, int feedback = 324)
{
    app();
    return std::make_unique<KvEffectMaskWidget>(fx, fx->common(), w, h, feedback, nullptr);
}

} // namespace

TEST(KvEffectMaskWidget, StartState)
{
    TestEffect fx;
    Trace trace;
    auto m = maskPanel(&fx);
    EXPECT_FALSE(trace.has("Could not create pixmap"));
    EXPECT_FALSE(trace.has("Could not parse"));
    EXPECT_EQ(m->pageStack()->currentIndex(), 0);
    EXPECT_EQ(m->toolStack()->currentIndex(), 0);
    EXPECT_TRUE(m->brushToolButton()->isChecked());
    EXPECT_TRUE(m->brushAButton()->isChecked());
    EXPECT_TRUE(m->hideButton()->isChecked());
    EXPECT_FALSE(m->keepButton()->isChecked());
    EXPECT_EQ(m->maskMode(), 1);
    EXPECT_EQ(m->brushTypeCombo()->currentIndex(), 1);
    EXPECT_EQ(m->brushTypeCombo()->currentText(), "Edge Aware");
    // isHidden() is used because the panel is never shown in this test. isVisible() would be false
    // for every child, hidden on purpose or not.
    EXPECT_TRUE(m->colorPickerButton()->isHidden());
    // No brush slot is active until setDefaultBrush is called, so the id is -1, the strength is 0
    // and its box stays empty. Painting tests have to choose a brush first.
    EXPECT_EQ(m->brushId(), -1);
    EXPECT_TRUE(m->strengthSlider()->valueBox()->text().isEmpty());
    EXPECT_FLOAT_EQ(m->strength(), 0.0f);
    EXPECT_TRUE(m->linearRadio()->isChecked());
    // The centre starts at half the picture size given to the panel, here 1000 x 800.
    EXPECT_EQ(m->vignetteCenter(), QPoint(500, 400));
    EXPECT_DOUBLE_EQ(m->zoom(), 1.0);
    EXPECT_EQ(m->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(m->drawMask(), fx.mask());

    // Value shown, value a double click restores.
    const struct {
        KvSlider* s;
        const char* box;
        float dflt;
    } sliders[] = {{m->sizeSlider(), "0.50", 0.5f},          {m->sensitivitySlider(), "0.60", 0.05f},
                   {m->brushSizeSlider(), "0.25", 0.25f},    {m->hardnessSlider(), "0.30", 0.3f},
                   {m->maskContrastSlider(), "0.00", 0.0f},  {m->maskStrengthSlider(), "0.00", 0.0f},
                   {m->featherRadiusSlider(), "0.00", 0.0f}, {m->featherAwareSlider(), "0.00", 1.0f}};
    // The start value and the default are independent: sensitivity starts at 0.60 but returns to
    // 0.05, and the feather's edge slider starts at 0.00 but returns to 1.0. A change to one must
    // not be copied to the other.
    for (const auto& c : sliders) {
        EXPECT_EQ(c.s->valueBox()->text(), c.box) << c.s->label()->text().toStdString();
        EXPECT_FLOAT_EQ(c.s->defaultValue(), c.dflt) << c.s->label()->text().toStdString();
    }
    EXPECT_EQ(m->sizeSlider()->m_key, "vignetteSize");
    // The groove counts in whole hundredths, so -100 stands for a strength of -1.00.
    EXPECT_EQ(m->maskStrengthSlider()->groove()->minimum(), -100);
    EXPECT_EQ(m->brushSizeSlider()->groove()->minimumWidth(), 95);
    EXPECT_EQ(m->sizeSlider()->groove()->minimumWidth(), 150);
    EXPECT_EQ(m->brushSizeSlider()->groove()->toolTip(), "Controls the size of the brush.");

    for (QPushButton* b : {m->undoButton(), m->redoButton(), m->invertButton(), m->resetButton(),
                           m->brushToolButton(), m->gradientToolButton(), m->colorPickerButton()})
        EXPECT_FALSE(b->icon().isNull()) << b->toolTip().toStdString();
    EXPECT_EQ(m->keepButton()->size(), QSize(74, 21));
    EXPECT_EQ(m->colorRangeButton()->text(), "COLOR RANGE");
    EXPECT_EQ(m->okColorRangeButton()->toolTip(), m->okFeatherButton()->toolTip());
    EXPECT_EQ(m->resetButton()->styleSheet(), "QToolTip{ color: rgb(40,40,40);}");
}

TEST(KvEffectMaskWidget, FeedbackDecimation)
{
    TestEffect fx;
    const struct {
        int w, h, f, dec;
    } cases[] = {{1000, 800, 324, 3}, {6000, 4000, 324, 16}, {20000, 16000, 324, 32}, {300, 800, 324, 1},
                 {1000, 200, 324, 1}, {1000, 800, 3, 1},     {1000, 800, 0, 1},      {1000, 800, -5, 1}};
    // By the width, 1000 / 324 is about 3.1 and gives 3, 6000 / 324 is about 18.5 and gives 16,
    // and 20000 / 324 is about 61.7 and gives 32. One side shorter than the feedback size is
    // enough for 1, as with 300 x 800 and 1000 x 200. A feedback size of 3, 0 or -5 also gives 1.
    for (const auto& c : cases) {
        auto m = maskPanel(&fx, c.w, c.h, c.f);
        EXPECT_EQ(m->feedbackRoi().dec, c.dec) << c.w << "x" << c.h << " F " << c.f;
        // The region keeps the full picture width; the reduction is carried by dec alone.
        EXPECT_EQ(m->feedbackRoi().w, c.w);
        EXPECT_EQ(m->feedbackRoi().x, 0);
    }
}

TEST(KvEffectMaskWidget, BrushSlotsAB)
{
    TestEffect fx;
    auto m = maskPanel(&fx);
    QSignalSpy size(m.get(), &KvEffectMaskWidget::brushSizeChanged);
    m->setDefaultBrush(0);
    EXPECT_EQ(m->brushId(), 0);
    EXPECT_FLOAT_EQ(m->strength(), 1.0f);
    EXPECT_FLOAT_EQ(m->brushSize(), 0.25f);
    EXPECT_FLOAT_EQ(m->hardness(), 0.3f);
    EXPECT_EQ(m->strengthSlider()->valueBox()->text(), "1.00");
    EXPECT_EQ(size.count(), 1);

    // A again: nothing.
    m->brushAButton()->click();
    EXPECT_EQ(size.count(), 1);

    // A preset is written into the active slot, here A, and stays there: after the trip to B, A
    // comes back with size 0.3 and hardness 0.25 and not with its first values.
    m->applyPreset(5);
    EXPECT_FLOAT_EQ(m->brushSize(), 0.3f);
    m->brushBButton()->click();
    EXPECT_FLOAT_EQ(m->strength(), 0.5f);
    EXPECT_FLOAT_EQ(m->hardness(), 0.75f);
    // This edit belongs to B. A must not pick it up, and B must still have 0.9 when it is chosen
    // again at the end.
    m->hardnessSlider()->updateSlider(0.9f);
    m->brushAButton()->click();
    EXPECT_FLOAT_EQ(m->strength(), 0.0f);
    EXPECT_FLOAT_EQ(m->brushSize(), 0.3f);
    EXPECT_FLOAT_EQ(m->hardness(), 0.25f);
    m->toggleABBrush();
    EXPECT_FLOAT_EQ(m->hardness(), 0.9f) << "B kept what it had";
    // The five reports are the default brush, the preset, the switch to B, the switch to A and the
    // toggle. Setting the hardness with updateSlider adds none, and neither does clicking the slot
    // that is already active.
    EXPECT_EQ(size.count(), 5);
}

TEST(KvEffectMaskWidget, SlashKey)
{
    TestEffect fx;
    auto m = maskPanel(&fx);
    QSignalSpy size(m.get(), &KvEffectMaskWidget::brushSizeChanged);
    // With no slot active the key has nothing to toggle, so it must not choose a brush by itself.
    QTest::keyClick(m.get(), Qt::Key_Slash);
    EXPECT_EQ(m->brushId(), -1);
    EXPECT_EQ(size.count(), 0);
    m->setDefaultBrush(0);
    QTest::keyClick(m.get(), Qt::Key_Slash);
    EXPECT_EQ(m->brushId(), 1);
    EXPECT_TRUE(m->brushBButton()->isChecked());
    QTest::keyClick(m.get(), Qt::Key_Slash);
    EXPECT_EQ(m->brushId(), 0);
    // Id 2 is neither A nor B. The slot is invoked by name, and the ASSERT fails if the name or
    // the argument type no longer matches. From this brush the key does nothing, so both the id
    // and the report count stay.
    ASSERT_TRUE(QMetaObject::invokeMethod(m.get(), "onBrushButtonClicked", Q_ARG(int, 2)));
    EXPECT_FLOAT_EQ(m->hardness(), 1.0f);
    const int before = size.count();
    QTest::keyClick(m.get(), Qt::Key_Slash);
    EXPECT_EQ(m->brushId(), 2);
    EXPECT_EQ(size.count(), before);
}

TEST(KvEffectMaskWidget, PresetsInAndOutOfRange)
{
    TestEffect fx;
    auto m = maskPanel(&fx);
    m->setDefaultBrush(0);
    QSignalSpy size(m.get(), &KvEffectMaskWidget::brushSizeChanged);
    Trace trace;
    // Valid presets are 0 to 15, so 16 and -1 are the nearest values outside. Both are logged and
    // leave the brush and the report count as they were.
    m->applyPreset(16);
    m->applyPreset(-1);
    EXPECT_EQ(trace.count("KvEffectMaskWidget::applyPreset, out of bounds, i = "), 2);
    // There are two spaces before -1 because the text ends with one and Qt's debug stream adds
    // another between its items.
    EXPECT_TRUE(trace.has("i =  -1"));
    EXPECT_EQ(size.count(), 0);
    EXPECT_FLOAT_EQ(m->strength(), 1.0f);
    // These three presets hold the same values, yet each call still reports. With preset 12 after
    // them that makes the 4 reports counted below.
    for (int i : {13, 14, 15}) {
        m->applyPreset(i);
        EXPECT_FLOAT_EQ(m->strength(), 0.5f) << i;
        EXPECT_FLOAT_EQ(m->brushSize(), 0.25f) << i;
        EXPECT_FLOAT_EQ(m->hardness(), 0.75f) << i;
    }
    m->applyPreset(12);
    EXPECT_FLOAT_EQ(m->brushSize(), 0.6f);
    EXPECT_EQ(size.count(), 4);
    EXPECT_EQ(m->brushId(), 0);
}

TEST(KvEffectMaskWidget, BrushTypes)
{
    TestEffect fx;
    auto m = maskPanel(&fx);
    QSignalSpy pick(m.get(), &KvEffectMaskWidget::pickAColor);
    // picks is the running total of colour requests, not the number for one step. It grows each
    // time index 2 is chosen. The order of the cases matters, because the combo box signals a
    // change only when the index differs, and it starts at 1.
    const struct {
        int index;
        bool smart, picker;
        int picks;
    } cases[] = {{2, true, true, 1}, {0, false, false, 1}, {1, true, false, 1}, {2, true, true, 2}};
    for (const auto& c : cases) {
        m->brushTypeCombo()->setCurrentIndex(c.index);
        EXPECT_EQ(m->smartBrush(), c.smart) << c.index;
        EXPECT_EQ(m->pickerBrush(), c.picker) << c.index;
        EXPECT_EQ(m->colorPickerButton()->isHidden(), !c.picker) << c.index;
        EXPECT_EQ(pick.count(), c.picks) << c.index;
    }
    // The picker button asks for a colour although the brush type has not changed, so the total
    // rises without a new combo index.
    m->colorPickerButton()->click();
    EXPECT_EQ(pick.count(), 3);
    // Back to the brush tool with Color Aware chosen asks for a colour again.
    m->brushToolButton()->click();
    EXPECT_EQ(pick.count(), 4);
}

TEST(KvEffectMaskWidget, ToolsAndPages)
{
    TestEffect fx;
    auto m = maskPanel(&fx);
    QSignalSpy tools(m.get(), &KvEffectMaskWidget::maskToolEnabled);
    m->gradientToolButton()->click();
    EXPECT_EQ(m->toolStack()->currentIndex(), 1);
    EXPECT_EQ(m->getMaskToolId(), 1);
    m->colorRangeButton()->click();
    EXPECT_EQ(m->pageStack()->currentIndex(), 1);
    EXPECT_EQ(m->getMaskToolId(), 2);
    m->toggleMaskMode();
    // The mode can be toggled only while the tools page is in front. The same is checked again
    // below with the feather page open.
    EXPECT_EQ(m->maskMode(), 1) << "no mode change off the tools page";
    m->cancelColorRangeButton()->click();
    EXPECT_EQ(m->pageStack()->currentIndex(), 0);
    // Leaving the colour range page gives back the tool that was active underneath, here the
    // gradient with id 1, and not the brush.
    EXPECT_EQ(m->getMaskToolId(), 1);
    m->featherButton()->click();
    EXPECT_EQ(m->getMaskToolId(), 3);
    m->toggleMaskMode();
    EXPECT_EQ(m->maskMode(), 1);
    m->okFeatherButton()->click();
    m->brushToolButton()->click();

    // Five reports come from six clicks: gradient 1, colour range 2, its Cancel 1, feather OK 1
    // and brush 0. Opening the feather page changes getMaskToolId to 3 but sends no report, so 3
    // is absent from the list.
    ASSERT_EQ(tools.count(), 5);
    const int ids[5] = {1, 2, 1, 1, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tools.at(i).at(0).value<TFx*>(), &fx);
        EXPECT_EQ(tools.at(i).at(1).toInt(), ids[i]) << i;
    }

    QSignalSpy size(m.get(), &KvEffectMaskWidget::brushSizeChanged);
    m->toggleMaskMode();
    EXPECT_EQ(m->maskMode(), 0);
    EXPECT_TRUE(m->keepButton()->isChecked());
    EXPECT_FALSE(m->hideButton()->isChecked());
    m->toggleMaskMode();
    EXPECT_EQ(m->maskMode(), 1);
    // With the brush tool each mode change also reports a brush change, because the outline is
    // black in Hide mode and white in Keep mode.
    EXPECT_EQ(size.count(), 2);
    // Keep and Hide with the gradient tool: no brush change.
    m->gradientToolButton()->click();
    m->keepButton()->click();
    m->hideButton()->click();
    EXPECT_EQ(size.count(), 2);

    m->onDoneBtnClicked();
    m->onNewPointClicked();
    EXPECT_EQ(tools.last().at(1).toInt(), 2);
    // Switching the mask tools off disables the colour range button but leaves the brush slots
    // usable.
    m->enableMaskTools(false);
    EXPECT_FALSE(m->colorRangeButton()->isEnabled());
    EXPECT_TRUE(m->brushAButton()->isEnabled());
}

TEST(KvEffectMaskWidget, SlidersReportBrushChanges)
{
    TestEffect fx;
    auto m = maskPanel(&fx);
    QSignalSpy size(m.get(), &KvEffectMaskWidget::brushSizeChanged);
    // Three sliders are released but only two reports arrive. The outline is computed from size
    // and hardness, so the strength slider has no brush change to send.
    for (KvSlider* s : {m->brushSizeSlider(), m->hardnessSlider(), m->strengthSlider()})
        ASSERT_TRUE(QMetaObject::invokeMethod(s, "doSliderReleased"));
    EXPECT_EQ(size.count(), 2);
}

// --- Brush-outline cursors ---------------------------------------------------------

namespace {

// Opaque pixels near a circle of radius r around the pixmap centre c, away
// from the cross: how many, and how many of them are dark.
struct Ring {
    int pixels = 0;
    int dark = 0;
};

// Counts the pixels within one pixel of the radius, skipping a band of 3 pixels on either side of
// both axes where the cross is drawn. Pixels less than half opaque are left out, so faint smoothed
// edges do not count. A lightness below 100 is dark, which splits a black outline from a white
// one.
Ring ringAt(const QImage& img, int c, double r)
{
    Ring ring;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const double d = std::hypot(x - c, y - c);
            if (std::abs(d - r) > 1.0 || std::abs(x - c) < 4 || std::abs(y - c) < 4)
                continue;
            const QColor px = img.pixelColor(x, y);
            if (px.alpha() < 128)
                continue;
            ++ring.pixels;
            ring.dark += px.lightness() < 100 ? 1 : 0;
        }
    }
    return ring;
}

// The fixed pixel format gives each image an alpha channel and lets two cursors be compared pixel
// by pixel with ==.
QImage cursorImage(KvSlider* s)
{
    return s->cursor().pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(KvEffectMaskWidget, CursorOutlines)
{
    TestEffect fx;
    // D = int(300 x 0.25 x 0.66667) = 50; inner = int(50 x 0.3) = 15.
    auto m = maskPanel(&fx, 300, 300);
    m->setDefaultBrush(0);
    m->onZoomChanged(1.0);
    QImage img = cursorImage(m->brushSizeSlider());
    // The picture is 2 pixels larger than the brush, 50 + 2 = 52, which puts the centre and the
    // hot spot at 26. The outer circle is looked for at radius 50 / 2 - 1 = 24.
    ASSERT_EQ(img.size(), QSize(52, 52));
    const int c = 50 / 2 + 1;
    Ring outer = ringAt(img, c, 50 / 2 - 1);
    EXPECT_GT(outer.pixels, 10);
    EXPECT_EQ(outer.dark, outer.pixels) << "Hide mode: black";
    EXPECT_GT(ringAt(img, c, 7).pixels, 10) << "inner circle of 15";
    EXPECT_EQ(cursorImage(m->hardnessSlider()), img);
    EXPECT_EQ(m->brushSizeSlider()->cursor().hotSpot(), QPoint(26, 26));

    // Calling onZoomChanged with the same zoom has the cursor built anew, so that it is read in
    // the new mode's colour.
    m->keepButton()->click();
    m->onZoomChanged(1.0);
    outer = ringAt(cursorImage(m->brushSizeSlider()), c, 50 / 2 - 1);
    EXPECT_GT(outer.pixels, 10);
    EXPECT_EQ(outer.dark, 0) << "Keep mode: white";

    // Zoom 0.5: d = 25, inner 7 below 10: no inner circle.
    m->onZoomChanged(0.5);
    img = cursorImage(m->brushSizeSlider());
    // The sizes follow the same rule at each zoom: 25 + 2 = 27 here, with the centre at 25 / 2 + 1
    // = 13 in whole numbers, and 10 + 2 = 12 at zoom 0.2.
    ASSERT_EQ(img.size(), QSize(27, 27));
    EXPECT_EQ(ringAt(img, 25 / 2 + 1, 3.5).pixels, 0);
    EXPECT_GT(ringAt(img, 25 / 2 + 1, 25 / 2 - 1).pixels, 5);

    // Zoom 0.2: d = 10, below 11: no outer circle either.
    m->onZoomChanged(0.2);
    img = cursorImage(m->brushSizeSlider());
    ASSERT_EQ(img.size(), QSize(12, 12));
    EXPECT_EQ(ringAt(img, 6, 4).pixels, 0);

    // A huge brush at a high zoom stays a bounded picture.
    m->onZoomChanged(64.0);
    // Unbounded, the brush of 50 pixels at zoom 64 would need a picture 3200 pixels wide. The
    // limit of 1026 is 1024 plus the margin of 2.
    EXPECT_LE(cursorImage(m->brushSizeSlider()).width(), 1026);
    // int(300 x 1.0 x 0.66667) = 200: the result is in picture pixels, so the zoom of 64 set just
    // before has no part in it.
    EXPECT_EQ(m->getBrushSize(1.0), 200);
}

TEST(KvEffectMaskWidget, MovingBrushSlidersRefreshTheCursor)
{
    TestEffect fx;
    auto m = maskPanel(&fx, 300, 300);
    m->setDefaultBrush(0);
    // The argument is in hundredths, so 50 sets a size of 0.5. Both cursors are checked because
    // the size and hardness sliders carry the same outline.
    ASSERT_TRUE(QMetaObject::invokeMethod(m->brushSizeSlider(), "setValue", Q_ARG(int, 50)));
    // D = int(300 x 0.5 x 0.66667) = 100.
    EXPECT_EQ(cursorImage(m->brushSizeSlider()).size(), QSize(102, 102));
    EXPECT_EQ(cursorImage(m->hardnessSlider()).size(), QSize(102, 102));
}

TEST(KvEffectMaskWidget, WithoutMaskParameterCommandsAreSkipped)
{
    app();
    BareEffect fx;
    Trace trace;
    // The common group is null, so no mask parameter can be found and drawMask() stays null. Each
    // command below has to cope with that itself.
    KvEffectMaskWidget m(&fx, nullptr, 400, 300, 324, nullptr);
    EXPECT_EQ(m.drawMask(), nullptr);
    QSignalSpy changed(&m, &KvEffectMaskWidget::maskChanged);
    QSignalSpy opacity(&m, &KvEffectMaskWidget::opacityValueChanged);
    QPoint p(10, 10);
    m.setDefaultBrush(0);
    m.drawStart();
    m.drawADot(p, 5);
    m.drawEnd();
    m.drawGradientMask(p, QPoint(50, 50));
    m.setVignetteCenter(p);
    m.onUndoClicked();
    m.onResetClicked();
    m.reset();
    m.onOpacitySliderChanged(m.brushSizeSlider());
    // Gives the event loop a turn, so that work the commands put off also runs without a mask
    // before the counts are read.
    QTest::qWait(1);
    // The commands still send their reports when there is no mask to change, so listeners must not
    // take maskChanged as proof that a mask exists.
    EXPECT_EQ(changed.count(), 6);
    EXPECT_EQ(opacity.count(), 1);
}

// --- Mask commands through the engine ------------------------------------------------

class MaskOps : public ::testing::Test {
protected:
    static constexpr int W = 240;
    static constexpr int H = 160;

    void SetUp() override
    {
        app();
        m_chain = std::make_unique<Chain>(W, H);
        m_fx = new TestEffect();
        // At -0.5 this effect halves the brightness, so a result can be told from the source by
        // its value: half where the mask is 255, unchanged where it is 0.
        m_fx->floats.at(0)->setValue(-0.5f);
        m_chain->stack.insertTFx(m_fx, 0);
        m_chain->start();
        m_panel = maskPanel(m_fx, W, H);
        // What the main window does with maskChanged: process the effect
        // again, later, from the event loop.
        QObject::connect(
            m_panel.get(), &KvEffectMaskWidget::maskChanged, m_panel.get(), [this](TFx*) { m_chain->process(); },
            Qt::QueuedConnection);
        // The first run happens before any mask command, so each test starts from a processed
        // picture. The default brush then raises the strength to 1, without which strokes would
        // leave no mark.
        ASSERT_TRUE(m_chain->process());
        m_panel->setDefaultBrush(0);
    }
    void TearDown() override
    {
        // The panel refers to the effect, and its connection uses the chain, so it must be gone
        // before the chain is.
        m_panel.reset();
        m_chain.reset();
    }

    // Lets the queued processing and deferred snapshots run first.
    int maskAt(int x, int y) const
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return Chain::maskAt(m_fx->mask(), W, H, x, y);
    }
    // A complete stroke of one dab. The event pass at the end lets the queued recompute and the
    // undo snapshot finish, so the next command starts from a settled state.
    void stroke(QPoint p, int radius)
    {
        m_panel->drawStart();
        m_panel->drawADot(p, radius);
        m_panel->drawEnd();
        QCoreApplication::processEvents();
    }
    // The brightness plane has the full picture size, so x and y are used undivided, unlike
    // positions in the colour planes. The row comes first.
    int outY(int x, int y) const
    {
        QCoreApplication::processEvents();
        return m_chain->output().m_Y.at<unsigned short>(y, x);
    }
    int srcY(int x, int y) const { return m_chain->source().m_Y.at<unsigned short>(y, x); }

    std::unique_ptr<Chain> m_chain;
    TestEffect* m_fx = nullptr;
    std::unique_ptr<KvEffectMaskWidget> m_panel;
};

TEST_F(MaskOps, ResetDependsOnTheMode)
{
    // The mode decides what an empty mask means. In Keep mode a reset clears it to 0, and strokes
    // add the effect; in Hide mode it fills with 255, and strokes take the effect away.
    m_panel->keepButton()->click();
    m_panel->resetButton()->click();
    EXPECT_EQ(maskAt(30, 30), 0);
    EXPECT_EQ(maskAt(200, 120), 0);
    EXPECT_EQ(outY(30, 30), srcY(30, 30)) << "Keep reset: the picture unprocessed";

    m_panel->hideButton()->click();
    m_panel->reset();
    EXPECT_EQ(maskAt(30, 30), 255);
    EXPECT_NEAR(outY(30, 30), srcY(30, 30) / 2, 2) << "Hide reset: the effect everywhere";
}

TEST_F(MaskOps, DabStrengthAndHideStrokes)
{
    m_panel->reset();
    ASSERT_EQ(maskAt(60, 80), 255);
    QSignalSpy changed(m_panel.get(), &KvEffectMaskWidget::maskChanged);
    m_panel->strengthSlider()->updateSlider(0.0f);
    stroke(QPoint(60, 80), 20);
    EXPECT_EQ(maskAt(60, 80), 255) << "strength 0 paints nothing";
    m_panel->strengthSlider()->updateSlider(1.0f);
    stroke(QPoint(60, 80), 20);
    EXPECT_EQ(maskAt(60, 80), 0);
    EXPECT_EQ(maskAt(200, 80), 255);
    EXPECT_EQ(outY(60, 80), srcY(60, 80)) << "the original under a Hide stroke";
    // The stroke at strength 0 changed no pixel but is counted too, so a report means that a
    // stroke ended and not that the mask differs.
    EXPECT_EQ(changed.count(), 2) << "one report per stroke";

    // The stroke's snapshot came from the event loop: undo goes back to before it.
    m_panel->undoButton()->click();
    EXPECT_EQ(maskAt(60, 80), 255);
    m_panel->redoButton()->click();
    EXPECT_EQ(maskAt(60, 80), 0);
}

TEST_F(MaskOps, InvertAndItsUndoStep)
{
    m_panel->reset();
    stroke(QPoint(60, 80), 20);
    // The stroke has to come first: it leaves 0 at the dab and 255 elsewhere, so an inversion is
    // visible at both sample points. One undo step must bring both back.
    m_panel->invertButton()->click();
    EXPECT_EQ(maskAt(60, 80), 255);
    EXPECT_EQ(maskAt(200, 80), 0);
    m_panel->undoButton()->click();
    EXPECT_EQ(maskAt(60, 80), 0);
    EXPECT_EQ(maskAt(200, 80), 255);
}

TEST_F(MaskOps, GradientTypes)
{
    m_panel->reset();
    m_panel->gradientToolButton()->click();
    const QPoint start(W / 2, H / 2);
    const QPoint end(W / 2 + 60, H / 2);
    // Samples left and right of the start on the line, and above it.
    auto shape = [&]() {
        // The reset gives each gradient the same start, so that what is measured comes from one
        // type and not from the gradients drawn before it.
        m_panel->reset();
        m_panel->drawGradientMask(start, end);
        return std::array<int, 3>{maskAt(W / 2 - 30, H / 2), maskAt(W / 2 + 30, H / 2), maskAt(W / 2, H / 2 - 30)};
    };
    const std::array<int, 3> linear = shape();
    // The line runs to the right, so points 30 pixels before and after the start lie at different
    // places along it and must differ.
    EXPECT_NE(linear[0], linear[1]);
    m_panel->radialRadio()->setChecked(true);
    const std::array<int, 3> radial = shape();
    // All three samples are 30 pixels from the start, so a round gradient has to give them the
    // same value, up to 3 for rounding.
    EXPECT_NEAR(radial[0], radial[1], 3);
    EXPECT_NEAR(radial[0], radial[2], 3);
    m_panel->reflectedRadio()->setChecked(true);
    const std::array<int, 3> reflected = shape();
    // This type mirrors around the start, so left and right agree. The sample above the start is
    // at distance 0 along the line, against 30 for the others, so it must differ clearly.
    EXPECT_NEAR(reflected[0], reflected[1], 3);
    EXPECT_GT(std::abs(reflected[2] - reflected[0]), 10);
    m_panel->linearRadio()->setChecked(true);
    // The exact match with the first result shows that the types used in between left nothing
    // behind.
    EXPECT_EQ(shape(), linear);
}

TEST_F(MaskOps, ColorRangeReplacedCancelledAndApplied)
{
    // Keep mode and its reset give a mask of 0, so any value found later comes from the colour
    // selection.
    m_panel->keepButton()->click();
    m_panel->resetButton()->click();
    ASSERT_EQ(maskAt(60, 80), 0);
    QSignalSpy tools(m_panel.get(), &KvEffectMaskWidget::maskToolEnabled);
    m_panel->colorRangeButton()->click();
    EXPECT_EQ(tools.last().at(1).toInt(), 2);
    QPoint red(60, 80);
    m_panel->setVignetteCenter(red);
    const int redOnRed = maskAt(60, 80);
    const int redOnBlue = maskAt(180, 80);
    EXPECT_GT(redOnRed, redOnBlue);
    QPoint blue(180, 80);
    m_panel->setVignetteCenter(blue);
    EXPECT_LT(maskAt(60, 80), redOnRed) << "the second centre replaces the first";
    EXPECT_GT(maskAt(180, 80), redOnBlue);
    EXPECT_EQ(m_panel->vignetteCenter(), blue);

    // Cancel has to restore the mask from before the page was opened, through two previews and not
    // just the last one. The tool returns to 0 because the brush was active underneath.
    m_panel->cancelColorRangeButton()->click();
    EXPECT_EQ(maskAt(60, 80), 0);
    EXPECT_EQ(maskAt(180, 80), 0);
    EXPECT_EQ(tools.last().at(1).toInt(), 0);

    m_panel->colorRangeButton()->click();
    m_panel->setVignetteCenter(red);
    QCoreApplication::processEvents();
    m_panel->okColorRangeButton()->click();
    // The value equals that of the first try exactly, so the cancelled selection, with its second
    // centre, has left no trace in this one.
    EXPECT_EQ(maskAt(60, 80), redOnRed);
    m_panel->undoButton()->click();
    EXPECT_EQ(maskAt(60, 80), 0) << "OK added one undo step";
}

TEST_F(MaskOps, FeatherCancelLeavesTheMask)
{
    m_panel->reset();
    stroke(QPoint(60, 80), 30);
    const int inside = maskAt(60, 80);
    // This sample is 28 pixels from the centre of a dab with radius 30, close to the rim, where
    // smoothing the edge would show first.
    const int edge = maskAt(60 + 28, 80);
    m_panel->featherButton()->click();
    EXPECT_EQ(m_panel->pageStack()->currentIndex(), 2);
    m_panel->cancelFeatherButton()->click();
    EXPECT_EQ(maskAt(60, 80), inside);
    EXPECT_EQ(maskAt(60 + 28, 80), edge);
    EXPECT_EQ(m_panel->pageStack()->currentIndex(), 0);
}

TEST_F(MaskOps, FeedbackPictureFollowsTheMask)
{
    QSignalSpy pictures(m_panel.get(), &KvEffectMaskWidget::drawChanged);
    m_panel->reset();
    stroke(QPoint(60, 80), 20);
    ASSERT_GE(pictures.count(), 1);
    const QImage pic = pictures.last().at(0).value<QImage>();
    // 240 x 160 is below the feedback size: decimation 1, the whole picture.
    ASSERT_EQ(m_panel->feedbackRoi().dec, 1);
    EXPECT_FALSE(pic.isNull());
    // The picture is sent with one byte per pixel as an index into a colour table, so a receiver
    // has to read it through that table.
    EXPECT_EQ(pic.format(), QImage::Format_Indexed8);
}

TEST_F(MaskOps, ColorAwarePickerFlagByBrushSlot)
{
    m_panel->keepButton()->click();
    m_panel->brushTypeCombo()->setCurrentIndex(2);
    // The picked colour is set on the mask parameter directly, at a point in the blue area, in
    // place of a click on the canvas.
    m_fx->mask()->setColorPicker(QPoint(180, 80));
    auto paintRed = [&]() {
        m_panel->reset();
        // The brush slots carry strengths of their own, B starting at 0.5. Setting 1.0 each time
        // leaves the use of the picked colour as the difference being measured.
        m_panel->strengthSlider()->updateSlider(1.0f);
        stroke(QPoint(60, 80), 20);
        return maskAt(60, 80);
    };
    m_panel->brushBButton()->click();
    const int withPicker = paintRed();
    ASSERT_TRUE(QMetaObject::invokeMethod(m_panel.get(), "onBrushButtonClicked", Q_ARG(int, 2)));
    const int withoutPicker = paintRed();
    // In Keep mode painting raises the mask from 0. Brush B compares the red under the dab with
    // the picked blue and so paints less there; brush 2 leaves the picked colour out and paints
    // more.
    EXPECT_LT(withPicker, withoutPicker) << "B measures the red against the picked blue";
}
