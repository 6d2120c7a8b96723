// Effect and stack panels: building from the parameter tree, slot
// numbering, the wiring to the parameters and the main window's calls.
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvEfxStackUi.h"
#include "app/view/KvGroupHeader.h"
#include "app/view/KvSlider.h"
#include "app/view/KvTfxHeader.h"

#include "controls_support.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <memory>

using namespace controls_test;

namespace {

using Slots = QMap<QString, int>;

// Qt cannot build a widget before the application object exists, so app() runs before the panel is
// made. The panel works on the caller's effect through a raw pointer. The tests declare the effect
// ahead of the returned pointer, so the panel is destroyed first, while its effect is still alive.
std::unique_ptr<KvEffectUiWidget> panelFor(TFx* fx)
{
    app();
    return std::make_unique<KvEffectUiWidget>(fx, 1000, 800, 324, nullptr);
}

KvSlider* sliderFor(KvEffectUiWidget* panel, const QString& key)
{
    // The cast gives null when the control is of another class, as for "P0Bool", which is a
    // QCheckBox. Tests that check how a control is built assert on the result before using it.
    return qobject_cast<KvSlider*>(panel->control(key));
}

// Moves a slider's groove as a drag step does.
void dragTo(KvSlider* s, int pos)
{
    // The slot is called by name, so a wrong name or argument type shows up only at run time, as a
    // false return. The ASSERT leaves this helper alone; the calling test carries on after a
    // failure.
    ASSERT_TRUE(QMetaObject::invokeMethod(s, "setValue", Q_ARG(int, pos)));
}

// The widgets of a layout in order, spacings and stretches as null.
QList<QWidget*> layoutWidgets(QLayout* layout)
{
    QList<QWidget*> list;
    for (int i = 0; i < layout->count(); ++i)
        list.append(layout->itemAt(i)->widget());
    return list;
}

} // namespace

TEST(KvEffectUiWidget, CommonGroupOnly)
{
    TestEffectShape shape;
    // With no plain groups the common group is the only one rendered, so it gets slot 0 instead of
    // a later number.
    shape.plainGroups = 0;
    TestEffect fx(shape);
    auto panel = panelFor(&fx);
    EXPECT_EQ(panel->numGroups(), 1);
    EXPECT_EQ(panel->m_groupSlots, (Slots{{"TFxCommon", 0}}));
    // The parameters of the common group, such as the opacity, are shown by the mask panel and get
    // no slot of their own.
    EXPECT_TRUE(panel->m_paramSlots.isEmpty());
    ASSERT_EQ(panel->groupHeaders().size(), 1);
    EXPECT_EQ(panel->groupHeaders().at(0)->titleLabel()->text(), "MASKS");
    // The panel is never shown, so isVisible() would be false for every child. isHidden() still
    // tells an explicitly closed body from an open one.
    EXPECT_TRUE(panel->groupFrames().at(0)->isHidden());
    ASSERT_NE(panel->maskWidget(), nullptr);
    EXPECT_EQ(panel->maskWidget()->parentWidget(), panel->groupFrames().at(0));
    EXPECT_EQ(panel->groupHeaders().at(0)->toolTip(), "Mask is used to selectively apply the effects");
}

TEST(KvEffectUiWidget, TwoPlainGroupsNumberInRenderOrder)
{
    TestEffectShape shape;
    shape.plainGroups = 2;
    TestEffect fx(shape);
    auto panel = panelFor(&fx);
    // Parameter slots run on across groups: Plain0 uses 0 to 2, so the first parameter of Plain1
    // gets 3 and does not start again at 0. Groups have their own count, where the common group
    // comes last and gets 2.
    EXPECT_EQ(panel->m_paramSlots, (Slots{{"P0F0", 0}, {"P0F1", 1}, {"P0F2", 2}, {"P1F0", 3}, {"P1F1", 4}, {"P1F2", 5}}));
    EXPECT_EQ(panel->m_groupSlots, (Slots{{"Plain0", 0}, {"Plain1", 1}, {"TFxCommon", 2}}));
    EXPECT_EQ(panel->paramGroupSlots().value("P1F2"), 1);
    EXPECT_EQ(panel->numSliders(), 6);

    // Header and body of each group, the common group last.
    const QList<QWidget*> order = layoutWidgets(panel->layout());
    // Three groups with a header and a body each make six items. Group g has its header at 2g and
    // its body at 2g + 1, so the common group sits at 4 and 5.
    ASSERT_EQ(order.size(), 6);
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(order.at(2 * g), panel->groupHeaders().at(g)) << g;
        EXPECT_EQ(order.at(2 * g + 1), panel->groupFrames().at(g)) << g;
    }
    KvSlider* s = sliderFor(panel.get(), "P0F0");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_group_p, fx.groups.at(0));
    EXPECT_EQ(s->groove()->styleSheet(), KvSlider::grooveStyle("SLIDER_TEMP"));
    EXPECT_EQ(s->groove()->toolTip(), "a float");
    EXPECT_EQ(s->valueBox()->text(), "0.00");
    // A plain group starts open, whereas the body of the common group starts closed.
    EXPECT_FALSE(panel->groupFrames().at(0)->isHidden());
}

TEST(KvEffectUiWidget, IntAndBoolParameters)
{
    TestEffectShape shape;
    shape.withKinds = true;
    TestEffect fx(shape);
    auto panel = panelFor(&fx);
    // The three floats of the group hold slots 0 to 2, so the integer gets 3. The check box takes
    // slot 4 from the same count, although it is no slider.
    EXPECT_EQ(panel->m_paramSlots.value("P0Int"), 3);
    EXPECT_EQ(panel->m_paramSlots.value("P0Bool"), 4);
    KvSlider* count = sliderFor(panel.get(), "P0Int");
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->isInt());
    EXPECT_EQ(count->valueBox()->text(), "3");
    // For an integer the groove position is the value itself, 8 for 8. For a float it counts
    // hundredths, so 40 stands for 0.4.
    dragTo(count, 8);
    EXPECT_EQ(fx.ints->value(), 8);
    // Integers do not echo back into the slider.
    fx.ints->setValue(1);
    EXPECT_EQ(count->valueBox()->text(), "8");

    QCheckBox* box = qobject_cast<QCheckBox*>(panel->control("P0Bool"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Switch");
    EXPECT_FALSE(box->isChecked());
    // The click must reach the parameter without being reported as a slider change, so this spy
    // has to stay empty.
    QSignalSpy any(panel.get(), &KvEffectUiWidget::sliderChanged);
    box->click();
    EXPECT_TRUE(fx.bools->value());
    EXPECT_EQ(any.count(), 0);
}

TEST(KvEffectUiWidget, FloatsFollowTheirParameter)
{
    TestEffect fx;
    auto panel = panelFor(&fx);
    KvSlider* s = sliderFor(panel.get(), "P0F1");
    QSignalSpy moved(panel.get(), &KvEffectUiWidget::sliderMoved);
    // Position 40 is divided by 100 and reaches the parameter as 0.4. The drag is reported once,
    // with the panel and the slider as arguments.
    dragTo(s, 40);
    EXPECT_FLOAT_EQ(fx.floats.at(1)->value(), 0.4f);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).value<KvEffectUiWidget*>(), panel.get());
    EXPECT_EQ(moved.at(0).at(1).value<KvSlider*>(), s);
    // This is the opposite direction: the parameter moves the slider, to -0.25 * 100 = -25. The
    // count of moves stays at 1, because a value set from code must not look like a drag.
    fx.floats.at(1)->setValue(-0.25f);
    EXPECT_EQ(s->valueBox()->text(), "-0.25");
    EXPECT_EQ(s->groove()->value(), -25);
    EXPECT_EQ(moved.count(), 1);
}

TEST(KvEffectUiWidget, DragEnablesADisabledGroupReleaseDoesNot)
{
    TestEffect fx;
    auto panel = panelFor(&fx);
    TParamGroup* g = fx.groups.at(0);
    g->setEnable(false);
    KvGroupHeader* header = panel->groupHeaders().at(0);
    EXPECT_FALSE(header->enableBox()->isChecked());
    // The spies are created after the group was disabled, so that switch is not in their counts.
    QSignalSpy enabled(panel.get(), &KvEffectUiWidget::groupEnabled);
    QSignalSpy changed(panel.get(), &KvEffectUiWidget::sliderChanged);

    KvSlider* s = sliderFor(panel.get(), "P0F2");
    // A release reports sliderChanged even with no drag before it, but leaves the group disabled.
    // Only the drag step below switches it on.
    ASSERT_TRUE(QMetaObject::invokeMethod(s, "doSliderReleased"));
    EXPECT_FALSE(g->enabled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(enabled.count(), 0);

    // One drag step enables the group, and the header's check box follows. groupEnabled is sent a
    // single time, with the effect, the group key and the new state.
    dragTo(s, 10);
    EXPECT_TRUE(g->enabled());
    EXPECT_TRUE(header->enableBox()->isChecked());
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_EQ(enabled.at(0).at(0).value<TFx*>(), &fx);
    EXPECT_EQ(enabled.at(0).at(1).toString(), "Plain0");
    EXPECT_TRUE(enabled.at(0).at(2).toBool());
}

TEST(KvEffectUiWidget, Preview100FollowsTheZoom)
{
    TestEffectShape shape;
    shape.withPreview = true;
    TestEffect fx(shape);
    auto panel = panelFor(&fx);
    ASSERT_EQ(panel->numPreview100Rows(), 1);
    QLabel* text = panel->preview100Texts().at(0);
    EXPECT_EQ(text->text(), "Preview must be greater than 50% !");
    QWidget* amount = panel->control("FineAmount");
    QWidget* radius = panel->control("FineRadius");
    QWidget* plain = panel->control("P0F0");
    // Until a zoom is reported the controls are enabled and the hint is shown as well. The two
    // become opposites only with the first onZoomChanged().
    EXPECT_TRUE(amount->isEnabled());
    EXPECT_FALSE(text->isHidden());

    // The controls come on at exactly 1.0, while 0.9999 still leaves them off. The order off, on,
    // off, on makes each row a real change of state, so a handler that did nothing would fail.
    const struct {
        double zoom;
        bool on;
    } cases[] = {{0.5, false}, {1.0, true}, {0.9999, false}, {2.0, true}};
    for (const auto& c : cases) {
        panel->onZoomChanged(c.zoom);
        EXPECT_EQ(amount->isEnabled(), c.on) << c.zoom;
        EXPECT_EQ(radius->isEnabled(), c.on) << c.zoom;
        // The zoom only affects the rows of the preview group; an ordinary control stays enabled
        // throughout. The mask panel receives the zoom in every case, whether or not the rows are
        // on.
        EXPECT_TRUE(plain->isEnabled()) << c.zoom;
        EXPECT_EQ(text->isHidden(), c.on) << c.zoom;
        EXPECT_EQ(panel->preview100Icons().at(0)->isHidden(), c.on) << c.zoom;
        EXPECT_DOUBLE_EQ(panel->maskWidget()->zoom(), c.zoom);
    }
    // The preview group is numbered like any other: Plain0 has slot 0, so it gets 1.
    EXPECT_EQ(panel->m_groupSlots.value("Fine"), 1);
}

TEST(KvEffectUiWidget, UpdateParamsPushesFlagsAndValues)
{
    TestEffectShape shape;
    shape.withKinds = true;
    TestEffect fx(shape);
    auto panel = panelFor(&fx);
    QSignalSpy enabled(panel.get(), &KvEffectUiWidget::groupEnabled);
    QSignalSpy moved(panel.get(), &KvEffectUiWidget::sliderMoved);
    Trace trace;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first map holds group switches, the second parameter values as floats, which are
    // converted to each parameter's type. Both mix valid keys with ones that cannot be applied, to
    // show that a bad entry does not stop the rest.
    panel->updateParams({{"Plain0", false}, {"P0F1", true}, {"Nowhere", true}},
                        {{"P0F0", 0.75f}, {"P0F1", 3.0f}, {"P0Int", 6.9f}, {"P0Bool", 2.0f}, {"P0F2", nan},
                         {"Missing", 1.0f}, {"Mask", 1.0f}, {"Opacity", 0.5f}},
                        true);
    EXPECT_FALSE(fx.groups.at(0)->enabled());
    EXPECT_FALSE(panel->groupHeaders().at(0)->enableBox()->isChecked());
    // The group and its check box did change, but groupEnabled stays silent during the update, so
    // a bulk load is not mistaken for the user's switch.
    EXPECT_EQ(enabled.count(), 0);
    EXPECT_FLOAT_EQ(fx.floats.at(0)->value(), 0.75f);
    EXPECT_FLOAT_EQ(fx.floats.at(1)->value(), 1.0f) << "clamped to the range";
    EXPECT_FLOAT_EQ(fx.floats.at(2)->value(), 0.0f) << "non-finite skipped";
    // The fraction is cut off, not rounded: 6.9 gives 6, not 7. For the bool below, 2.0 counts as
    // true.
    EXPECT_EQ(fx.ints->value(), 6);
    EXPECT_TRUE(fx.bools->value());
    EXPECT_FLOAT_EQ(fx.opacity()->value(), 0.5f);
    EXPECT_EQ(sliderFor(panel.get(), "P0F0")->valueBox()->text(), "0.75");
    EXPECT_EQ(moved.count(), 0);
    // A float key used as a group, a missing key, the mask and a NaN.
    EXPECT_EQ(trace.count("KvEffectUiWidget::updateParams - failed to cast to TParam!"), 4);
    // This message comes from the effect's own lookup and is separate from the panel's cast
    // message counted above.
    EXPECT_TRUE(trace.has("USAGE - TFx::params() - param key not exist: \"Missing\""));

    // Afterwards group switches report again.
    fx.groups.at(0)->setEnable(true);
    EXPECT_EQ(enabled.count(), 1);
}

TEST(KvEffectUiWidget, ResetCoversPlainPreviewAndTabPagesNotTheCommonGroup)
{
    TestEffectShape shape;
    shape.withPreview = true;
    TestEffect fx(shape);
    auto panel = panelFor(&fx);
    // Each value is moved away from its default first, so the checks below can only pass if the
    // reset wrote 0.0, 0.2 and 2 back.
    fx.floats.at(0)->setValue(0.5f);
    fx.fineFloat->setValue(0.9f);
    fx.fineInt->setValue(7);
    fx.opacity()->setValue(0.4f);
    QSignalSpy params(panel.get(), &KvEffectUiWidget::paramsChanged);
    QSignalSpy mask(panel->maskWidget(), &KvEffectMaskWidget::maskChanged);
    panel->resetAllParams();
    EXPECT_FLOAT_EQ(fx.floats.at(0)->value(), 0.0f);
    EXPECT_FLOAT_EQ(fx.fineFloat->value(), 0.2f);
    EXPECT_EQ(fx.fineInt->value(), 2);
    // The opacity belongs to the common group and keeps 0.4, though the same reset makes the mask
    // panel send maskChanged once.
    EXPECT_FLOAT_EQ(fx.opacity()->value(), 0.4f);
    EXPECT_EQ(sliderFor(panel.get(), "P0F0")->valueBox()->text(), "0.00");
    EXPECT_EQ(mask.count(), 1);
    // resetAllParams() sends no paramsChanged itself. doResetAll() is the call that reports, once
    // for the whole panel and not once per parameter.
    EXPECT_EQ(params.count(), 0);
    panel->doResetAll();
    EXPECT_EQ(params.count(), 1);
}

TEST(KvEffectUiWidget, GroupOfAnotherTypeKeepsItsHeaderOnly)
{
    TestEffectShape shape;
    shape.withOther = true;
    TestEffect fx(shape);
    auto panel = panelFor(&fx);
    // The other type's key takes the slot the next group then takes as well.
    EXPECT_EQ(panel->m_groupSlots, (Slots{{"Curves", 0}, {"Plain0", 0}, {"TFxCommon", 1}}));
    // m_groupSlots has three keys, but only two groups are counted, since the Curves entry is left
    // out of numGroups() and groupHeaders().
    EXPECT_EQ(panel->numGroups(), 2);
    EXPECT_EQ(panel->m_paramSlots.value("P0F0"), 0);
    const QList<QWidget*> order = layoutWidgets(panel->layout());
    ASSERT_EQ(order.size(), 6);
    // The Curves header can be reached only through the layout, where it stands first with its
    // body. groupHeaders() starts with Plain0, so its indexes do not match the layout's pairs
    // here.
    KvGroupHeader* curves = qobject_cast<KvGroupHeader*>(order.at(0));
    ASSERT_NE(curves, nullptr);
    EXPECT_EQ(curves->titleLabel()->text(), "Curves");
    QFrame* body = qobject_cast<QFrame*>(order.at(1));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->layout()->count(), 0);
    EXPECT_EQ(panel->groupHeaders().at(0)->group(), fx.groups.at(0));
}

TEST(KvEffectUiWidget, EffectsWithoutParametersOrCommonGroup)
{
    app();
    BareEffect bare;
    Trace trace;
    // The trace has to exist before the panel, because the message checked below is written while
    // the panel is being built.
    auto empty = panelFor(&bare);
    EXPECT_EQ(empty->layout()->count(), 0);
    EXPECT_EQ(empty->maskWidget(), nullptr);
    EXPECT_TRUE(empty->m_groupSlots.isEmpty());
    // There is no mask panel and no group here. These three calls have no result to check; the
    // test passes them by not crashing.
    empty->onZoomChanged(0.5);
    empty->resetAllParams();
    empty->clickEffectMaskGroup();
    // The quotes and double spaces come from qDebug(), which quotes a QString and puts a space
    // between streamed items. The expected text has to keep them.
    EXPECT_TRUE(trace.has("KvEffectUiWidget::renderParams - TFx:  \"Bare\" ,  0"));

    // Entry 0 is no common group: never rendered, no mask panel.
    BareEffect two;
    // Passing the effect as parent is what registers a group with it, and the order of
    // construction decides the entry number. First therefore becomes entry 0.
    TParamGroup* first = new TParamGroup(&two, "First", "First", "", "", true, true);
    new TParamFloat(first, "A", "A", "", "", 0.5f, 0, 1);
    TParamGroup* second = new TParamGroup(&two, "Second", "Second", "", "", true, true);
    TParamFloat* b = new TParamFloat(second, "B", "B", "", "", 0.5f, 0, 1);
    auto panel = panelFor(&two);
    EXPECT_EQ(panel->maskWidget(), nullptr);
    // The record's numbering still gives entry 0 the flag after the others.
    EXPECT_EQ(panel->m_groupSlots, (Slots{{"Second", 0}, {"First", 1}}));
    // Parameter A has no slot because its group is not rendered. B therefore starts the count at
    // 0.
    EXPECT_EQ(panel->m_paramSlots, (Slots{{"B", 0}}));
    b->setValue(0.9f);
    panel->resetAllParams();
    EXPECT_FLOAT_EQ(b->value(), 0.5f);
    panel->onZoomChanged(0.25);
}

TEST(KvEffectUiWidget, NonGroupEntriesAreSkipped)
{
    app();
    BareEffect fx;
    // Entry 0 is not rendered as an ordinary group, so this one only fills that place and the
    // entries under test begin at 1.
    new TParamGroup(&fx, "Zero", "Zero", "", "", true, true);
    // A float directly under the effect belongs to no group, so it gets neither a control nor a
    // slot.
    new TParamFloat(&fx, "Loose", "Loose", "", "", 0.5f, 0, 1);
    // The string "TABGROUP" makes the panel render this group as tabs, and "TABPAGE" marks a child
    // as one of its pages.
    TParamGroup* tabs = new TParamGroup(&fx, "Tabs", "Tabs", "", "TABGROUP", true, true);
    // A float placed straight in the tab group is not a page and is passed over. OnPage, inside
    // the page, therefore gets slot 0.
    new TParamFloat(tabs, "NotAPage", "Not a page", "", "", 0.5f, 0, 1);
    TParamGroup* page = new TParamGroup(tabs, "Page", "Page", "", "TABPAGE", true, true);
    new TParamFloat(page, "OnPage", "On page", "", "", 0.5f, 0, 1);
    Trace trace;
    auto panel = panelFor(&fx);
    EXPECT_EQ(panel->m_groupSlots, (Slots{{"Tabs", 0}, {"Zero", 1}}));
    EXPECT_EQ(panel->m_paramSlots, (Slots{{"OnPage", 0}}));
    // The 2 counts both children of the tab group, including the float that is passed over. Only
    // one of them yields a tab button, whose text is the page's name in capitals.
    EXPECT_TRUE(trace.has("KvEffectUiWidget::renderParamTabGroup -  \"Tabs\" ,  2"));
    ASSERT_EQ(panel->tabButtons().size(), 1);
    EXPECT_EQ(panel->tabButtons().at(0)->text(), "PAGE");
}

TEST(KvEffectUiWidget, TabGroupWithoutPagesAddsNothing)
{
    app();
    BareEffect fx;
    new TParamGroup(&fx, "Zero", "Zero", "", "", true, true);
    new TParamGroup(&fx, "Tabs", "Tabs", "", "TABGROUP", true, true);
    Trace trace;
    auto panel = panelFor(&fx);
    EXPECT_TRUE(trace.has("KvEffectUiWidget::renderParamTabGroup -  \"Tabs\" ,  0"));
    // The group keeps its frame and slot 0 even though no page fills it. Only the contents are
    // missing.
    EXPECT_EQ(panel->groupFrames().at(0)->layout()->count(), 0);
    EXPECT_EQ(panel->m_groupSlots.value("Tabs"), 0);
}

TEST(KvEffectUiWidget, PresetOfADisabledGroupEnablesIt)
{
    TestEffect fx;
    auto panel = panelFor(&fx);
    // Disabling comes before the spies, so the single groupEnabled below can only come from the
    // preset.
    fx.groups.at(0)->setEnable(false);
    QSignalSpy preset(panel.get(), &KvEffectUiWidget::groupPresetChanged);
    QSignalSpy enabled(panel.get(), &KvEffectUiWidget::groupEnabled);
    fx.groups.at(0)->applyPreset(1);
    EXPECT_TRUE(fx.groups.at(0)->enabled());
    EXPECT_EQ(enabled.count(), 1);
    ASSERT_EQ(preset.count(), 1);
    // This signal carries "Plain 0" with a space, while groupEnabled identifies the same group by
    // its key "Plain0". The two strings are not interchangeable.
    EXPECT_EQ(preset.at(0).at(1).toString(), "Plain 0");
    EXPECT_EQ(sliderFor(panel.get(), "P0F0")->valueBox()->text(), "0.50");
}

TEST(KvEffectUiWidget, MaskGroupOpensByClickAndTakesBrushPresets)
{
    TestEffect fx;
    auto panel = panelFor(&fx);
    QSignalSpy expanded(panel.get(), &KvEffectUiWidget::groupExpanded);
    // The common group is rendered last, so its body is the last frame whatever the number of
    // plain groups.
    QFrame* body = panel->groupFrames().last();
    EXPECT_TRUE(body->isHidden());
    panel->clickEffectMaskGroup();
    EXPECT_FALSE(body->isHidden());
    ASSERT_EQ(expanded.count(), 1);
    EXPECT_EQ(expanded.at(0).at(1).toString(), "EFFECTCOMMON");
    EXPECT_TRUE(expanded.at(0).at(2).toBool());
    panel->clickEffectMaskGroup();
    EXPECT_TRUE(body->isHidden());

    Trace trace;
    KvEffectMaskWidget* mask = panel->maskWidget();
    // The size is moved to 0.9 first, so the 0.25 below must come from the preset and not from the
    // starting value.
    mask->brushSizeSlider()->updateSlider(0.9f);
    fx.common()->applyPreset(0);
    EXPECT_TRUE(trace.has("Brush Preset changed:  0"));
    EXPECT_FLOAT_EQ(mask->brushSize(), 0.25f);
    EXPECT_FLOAT_EQ(mask->strength(), 0.5f);
    EXPECT_FLOAT_EQ(mask->hardness(), 0.75f);
}

TEST(KvEffectUiWidget, ButtonsRowOnRequest)
{
    TestEffect fx;
    auto panel = panelFor(&fx);
    EXPECT_EQ(panel->findChildren<QPushButton*>("").size(), panel->findChildren<QPushButton*>().size());
    // The buttons already in the panel are counted first, so the check below measures only what
    // the row adds.
    const int before = panel->findChildren<QPushButton*>().size();
    // The property must be set before renderButtons() runs, since the test relies on the lucky
    // button being in the new row.
    fx.setProperty("hasLucky", true);
    panel->renderButtons(&fx, qobject_cast<QVBoxLayout*>(panel->layout()));
    EXPECT_EQ(panel->findChildren<QPushButton*>().size(), before + 2);
    QSignalSpy params(panel.get(), &KvEffectUiWidget::paramsChanged);
    QPushButton* lucky = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        lucky = b->text() == "I Feel Lucky!" ? b : lucky;
    ASSERT_NE(lucky, nullptr);
    lucky->click();
    // All floats are changed by one click, yet paramsChanged is sent once for the whole panel.
    EXPECT_EQ(params.count(), 1);
    // trunc(r * 100 + 0.5) / 100 rounds toward zero for r in [-1, -0.5): -0.505 gives -0.49.
    for (TParamFloat* f : fx.floats) {
        const float v = f->value();
        // The bounds differ because adding 0.5 before cutting shifts both signs upward. For r =
        // -0.501, -50.1 + 0.5 = -49.6 is cut to -49, giving -0.49; for r = 0.5, 50.5 is cut to 50,
        // giving 0.5.
        EXPECT_TRUE((v >= -1.0f && v <= -0.49f) || (v >= 0.5f && v <= 1.0f)) << v;
    }
}

// --- Stack panel -------------------------------------------------------------------

TEST(KvEfxStackUi, HeadersAndPanelsInStackOrder)
{
    // This test does not go through panelFor(), so it has to set up the application itself before
    // building a widget.
    app();
    TfxStack stack("stack", nullptr);
    TestEffect* a = new TestEffect();
    TestEffectShape shape;
    shape.plainGroups = 2;
    TestEffect* b = new TestEffect(shape);
    stack.insertTFx(a, 0);
    stack.insertTFx(b, 1);
    // The panel builds its headers and effect panels from what the stack holds now, so both
    // effects are inserted first. The stack is declared earlier and therefore outlives the panel.
    KvEfxStackUi ui(&stack, 640, 480, 324, nullptr);
    ASSERT_EQ(ui.m_panels.size(), 2);
    ASSERT_EQ(ui.m_headers.size(), 2);
    EXPECT_EQ(ui.m_panels.at(0)->tfx(), a);
    EXPECT_EQ(ui.m_panels.at(1)->tfx(), b);
    EXPECT_EQ(ui.m_headers.at(1)->panel(), ui.m_panels.at(1));

    QVBoxLayout* content = ui.contentLayout();
    // Each effect adds a header, a panel and a one-pixel spacer, so effect i starts at item 3i.
    // Two effects make six items, and the stretch at the end is the seventh.
    ASSERT_EQ(content->count(), 7);
    EXPECT_EQ(content->itemAt(0)->widget(), ui.m_headers.at(0));
    EXPECT_EQ(content->itemAt(1)->widget(), ui.m_panels.at(0));
    EXPECT_EQ(content->itemAt(3)->widget(), ui.m_headers.at(1));
    EXPECT_EQ(content->itemAt(4)->widget(), ui.m_panels.at(1));
    for (int i : {2, 5}) {
        ASSERT_NE(content->itemAt(i)->spacerItem(), nullptr);
        EXPECT_EQ(content->itemAt(i)->spacerItem()->sizeHint().height(), 1);
    }
    // The last item expands vertically and takes up the spare height, which keeps short content at
    // the top of the scroll area.
    ASSERT_NE(content->itemAt(6)->spacerItem(), nullptr);
    EXPECT_EQ(content->itemAt(6)->spacerItem()->expandingDirections() & Qt::Vertical, Qt::Vertical);
    EXPECT_EQ(ui.scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(ui.scrollArea()->widgetResizable());
    EXPECT_EQ(ui.scrollArea()->minimumHeight(), 100);

    for (KvEffectUiWidget* p : ui.m_panels)
        EXPECT_FALSE(p->isHidden());
    // A click on a header folds its own panel only; the neighbour stays open.
    QTest::mouseClick(ui.m_headers.at(0)->titleLabel(), Qt::LeftButton);
    EXPECT_TRUE(ui.m_panels.at(0)->isHidden());
    EXPECT_FALSE(ui.m_panels.at(1)->isHidden());
}

TEST(KvEfxStackUi, EmptyStack)
{
    app();
    TfxStack stack("stack", nullptr);
    KvEfxStackUi ui(&stack, 640, 480, 324, nullptr);
    EXPECT_TRUE(ui.m_panels.isEmpty());
    EXPECT_TRUE(ui.m_headers.isEmpty());
    // Without effects only the closing stretch is left, with no headers, panels or one-pixel
    // spacers.
    ASSERT_EQ(ui.contentLayout()->count(), 1);
    EXPECT_NE(ui.contentLayout()->itemAt(0)->spacerItem(), nullptr);
}
