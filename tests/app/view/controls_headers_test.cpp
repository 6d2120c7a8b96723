// Group and effect headers: expanding, enabling, presets and opacity.
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvGroupHeader.h"
#include "app/view/KvTfxHeader.h"

#include "controls_support.h"

#include <QAction>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace controls_test;

namespace {

// Checks that the two kinds of header keep their own controls, the parameter group or effect
// behind them and their signals in step. A click or menu choice goes from the header to the group,
// effect or panel and comes out as a signal; a change of the opacity parameter from code moves the
// controls silently. Effects are created before the headers that work on them. Arrows are compared
// as images, read back from the label and loaded again from the resources.
QImage pixmapImage(const QLabel* l)
{
    return l->pixmap(Qt::ReturnByValue).toImage();
}

QImage resourceImage(const char* path)
{
    // Loaded through QPixmap as the label's picture is, so that both go through the same
    // conversion; images of different formats would compare as unequal.
    return QPixmap(path).toImage();
}

} // namespace

TEST(KvGroupHeader, CommonGroupShowsMasksWithoutPresets)
{
    app();
    TestEffect fx;
    KvGroupHeader header(fx.common(), nullptr);
    EXPECT_EQ(header.objectName(), "groupheader");
    EXPECT_EQ(header.presetsButton(), nullptr);
    EXPECT_EQ(header.titleLabel()->text(), "MASKS");
    EXPECT_EQ(header.styleSheet(), "background-color: #424549;border: 0px solid transparent;border-top: 1px solid black;");
    EXPECT_FALSE(header.isExpanded());
    // The arrow is the visible side of isExpanded(), so the tests check the two together.
    EXPECT_EQ(pixmapImage(header.arrowLabel()), resourceImage(":/resources/collapsed.png"));
    EXPECT_TRUE(header.enableBox()->isChecked());
    EXPECT_EQ(header.titleLabel()->styleSheet(), "border: none;");
}

TEST(KvGroupHeader, PlainGroupHasAPresetMenu)
{
    app();
    TestEffect fx;
    TParamGroup* g = fx.groups.at(0);
    KvGroupHeader header(g, nullptr);
    EXPECT_EQ(header.titleLabel()->text(), "Plain 0");
    EXPECT_TRUE(header.styleSheet().isEmpty());
    ASSERT_NE(header.presetsButton(), nullptr);
    EXPECT_EQ(header.presetsButton()->size(), QSize(15, 15));
    EXPECT_EQ(header.presetsButton()->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(header.presetsButton()->toolTip(), "Presets for this parameter group.");
    const QList<QAction*> actions = header.presetsButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0)->text(), "Default");
    EXPECT_EQ(actions.at(1)->text(), "Strong");
    // The action carries the preset's index as its data, and this index comes back in
    // presetChanged when the action is triggered.
    EXPECT_EQ(actions.at(1)->data().toInt(), 1);
    EXPECT_TRUE(header.isExpanded());
    EXPECT_EQ(pixmapImage(header.arrowLabel()), resourceImage(":/resources/expanded.png"));
}

TEST(KvGroupHeader, GroupsWithoutOrWithManyPresets)
{
    app();
    TestEffect fx;
    TParamGroup* g = fx.groups.at(0);
    // presetNames() hands out the group's own list, so this changes the group itself. The menu is
    // read from a header built afterwards.
    g->presetNames().clear();
    KvGroupHeader empty(g, nullptr);
    // A group with no presets still has the button, with an empty menu; the common group has no
    // button at all.
    ASSERT_NE(empty.presetsButton(), nullptr);
    EXPECT_TRUE(empty.presetsButton()->menu()->actions().isEmpty());

    for (int i = 0; i < 25; ++i)
        g->presetNames() << QString("Preset %1").arg(i);
    KvGroupHeader many(g, nullptr);
    EXPECT_EQ(many.presetsButton()->menu()->actions().size(), 25);
    EXPECT_EQ(many.presetActions().size(), 25);
}

TEST(KvGroupHeader, LeftClickTogglesOtherButtonsDoNot)
{
    app();
    TestEffect fx;
    TParamGroup* g = fx.groups.at(0);
    KvGroupHeader header(g, nullptr);
    QSignalSpy expanded(&header, &KvGroupHeader::expanded);
    QSignalSpy groupFlag(g, &TParamGroup::expandedChanged);

    // The header starts open, so a toggle by the right or middle button would show as closed and
    // give a signal.
    QTest::mouseClick(header.titleLabel(), Qt::RightButton);
    QTest::mouseClick(header.titleLabel(), Qt::MiddleButton);
    EXPECT_EQ(expanded.count(), 0);
    EXPECT_TRUE(header.isExpanded());

    QTest::mouseClick(header.titleLabel(), Qt::LeftButton);
    ASSERT_EQ(expanded.count(), 1);
    // The signal carries the new state, and the group's flag has changed along with it.
    EXPECT_FALSE(expanded.at(0).at(0).toBool());
    EXPECT_FALSE(g->expanded());
    EXPECT_EQ(groupFlag.count(), 1);
    EXPECT_EQ(pixmapImage(header.arrowLabel()), resourceImage(":/resources/collapsed.png"));

    // This click lands on the header's own surface near the corner and not on the title, so both
    // places have to toggle.
    QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_TRUE(header.isExpanded());
    EXPECT_TRUE(g->expanded());
}

TEST(KvGroupHeader, PresetChoiceAppliesAndOpens)
{
    app();
    TestEffect fx;
    TParamGroup* g = fx.groups.at(0);
    // Closed before the header is built, so that the header starts closed and choosing a preset
    // has something to open.
    g->setExpand(false);
    KvGroupHeader header(g, nullptr);
    QSignalSpy expanded(&header, &KvGroupHeader::expanded);
    QSignalSpy applied(g, &TParamGroup::presetChanged);

    header.presetActions().at(1)->trigger();
    // Preset 1, "Strong", sets the first float to 0.5; preset 0 below brings it back to 0.
    EXPECT_FLOAT_EQ(fx.floats.at(0)->value(), 0.5f);
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied.at(0).at(0).toInt(), 1);
    ASSERT_EQ(expanded.count(), 1);
    EXPECT_TRUE(expanded.at(0).at(0).toBool());
    EXPECT_TRUE(g->expanded());

    // Open already: stays open, no further signal.
    header.presetActions().at(0)->trigger();
    EXPECT_FLOAT_EQ(fx.floats.at(0)->value(), 0.0f);
    EXPECT_EQ(expanded.count(), 1);
    EXPECT_TRUE(header.isExpanded());
}

TEST(KvGroupHeader, EffectMaskGroupSendsBrushPresets)
{
    app();
    TestEffect fx;
    TParamGroup* em = new TParamGroup(&fx, "EM", "Effect Mask", "", "", true, true);
    // The test triggers action 1 for this one added name, so entry 0 of the menu is already taken.
    em->presetNames() << "Soft";
    KvGroupHeader header(em, nullptr);
    EXPECT_EQ(header.titleLabel()->text(), "EFFECT MASK");
    QSignalSpy brush(&header, &KvGroupHeader::brushPresetChanged);
    QSignalSpy applied(em, &TParamGroup::presetChanged);
    header.presetActions().at(1)->trigger();
    ASSERT_EQ(brush.count(), 1);
    EXPECT_EQ(brush.at(0).at(0).toInt(), 1);
    // For this group the header passes the choice on as brushPresetChanged and does not apply it
    // to the group, so its parameters are left to whoever listens.
    EXPECT_EQ(applied.count(), 0);
}

TEST(KvGroupHeader, EnableBoxDrivesTheGroupAndFollowsIt)
{
    app();
    TestEffect fx;
    TParamGroup* g = fx.groups.at(0);
    KvGroupHeader header(g, nullptr);
    // The way back, from the group to the box, runs through this slot; the test makes the
    // connection itself.
    QObject::connect(g, &TParamGroup::enableChanged, &header, &KvGroupHeader::onGroupEnabled);
    header.enableBox()->click();
    EXPECT_FALSE(g->enabled());
    g->setEnable(true);
    EXPECT_TRUE(header.enableBox()->isChecked());
}

// --- Effect header -------------------------------------------------------------

class KvTfxHeaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        m_fx = std::make_unique<TestEffect>();
        // The header opens, closes and resets this panel, so the panel has to exist first.
        m_panel = std::make_unique<KvEffectUiWidget>(m_fx.get(), 400, 300, 324, nullptr);
        m_header = std::make_unique<KvTfxHeader>(m_fx.get(), m_panel.get(), nullptr);
    }
    // Members are destroyed in reverse order: header, then panel, then the effect both of them
    // work on.
    std::unique_ptr<TestEffect> m_fx;
    std::unique_ptr<KvEffectUiWidget> m_panel;
    std::unique_ptr<KvTfxHeader> m_header;
};

TEST_F(KvTfxHeaderTest, Build)
{
    EXPECT_EQ(m_header->titleLabel()->text(), "TEST EFFECT");
    EXPECT_EQ(m_header->height(), 32);
    EXPECT_TRUE(m_header->isExpanded());
    EXPECT_EQ(m_header->opacityEdit()->text(), "100%");
    // 36 x 17, wider when "100%" needs it in the running font.
    EXPECT_EQ(m_header->opacityEdit()->height(), 17);
    EXPECT_GE(m_header->opacityEdit()->width(), 36);
    EXPECT_LE(m_header->opacityEdit()->fontMetrics().horizontalAdvance("100%") + 5, m_header->opacityEdit()->width());
    EXPECT_EQ(m_header->opacitySlider()->value(), 100);
    // The header is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the slider itself was hidden.
    EXPECT_TRUE(m_header->opacitySlider()->isHidden());
    EXPECT_EQ(m_header->opacitySlider()->width(), 96);
    EXPECT_EQ(m_header->resetButton()->size(), QSize(21, 21));
    EXPECT_EQ(m_header->resetButton()->toolTip(), "Reset all parameters in this effect.");
    EXPECT_EQ(m_header->opacityButton()->toolTip(), "Click to show/hide the opacity slider.");
    EXPECT_TRUE(m_header->hideTimer()->isSingleShot());
    EXPECT_EQ(m_header->focusPolicy(), Qt::ClickFocus);
}

TEST_F(KvTfxHeaderTest, TypedOpacityApplies)
{
    QSignalSpy changed(m_header.get(), &KvTfxHeader::opacityChanged);
    QLineEdit* box = m_header->opacityEdit();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "50");
    EXPECT_FLOAT_EQ(m_fx->opacity()->value(), 1.0f) << "typing alone changes nothing";
    // Return finishes the edit: "50" gets its percent sign, the parameter becomes 50 / 100 = 0.5
    // and the slider follows.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), "50%");
    EXPECT_FLOAT_EQ(m_fx->opacity()->value(), 0.5f);
    EXPECT_EQ(m_header->opacitySlider()->value(), 50);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<TFx*>(), m_fx.get());

    // Not acceptable: no edit is finished.
    box->setText("150");
    // setText bypasses the validator, but Return does not: QLineEdit reports no finished edit
    // while the text is unacceptable, so 150 reaches neither parameter nor slider.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FLOAT_EQ(m_fx->opacity()->value(), 0.5f);
    EXPECT_EQ(m_header->opacitySlider()->value(), 50);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(KvTfxHeaderTest, SliderMovesAndHidesAfterRelease)
{
    QSignalSpy moved(m_header.get(), &KvTfxHeader::opacitySliderMoved);
    QSignalSpy changed(m_header.get(), &KvTfxHeader::opacityChanged);
    QSlider* s = m_header->opacitySlider();
    m_header->opacityButton()->click();
    EXPECT_FALSE(s->isHidden());

    // With the slider marked as down, setting its position gives sliderMoved as a drag would, and
    // lifting it gives sliderReleased, all without mouse events.
    s->setSliderDown(true);
    s->setSliderPosition(30);
    EXPECT_EQ(m_header->opacityEdit()->text(), "30%");
    EXPECT_FLOAT_EQ(m_fx->opacity()->value(), 0.3f);
    EXPECT_EQ(moved.count(), 1);
    s->setSliderDown(false);
    EXPECT_EQ(changed.count(), 1);
    // Letting go reports the finished change and starts the two-second countdown to hiding.
    EXPECT_TRUE(m_header->hideTimer()->isActive());
    EXPECT_EQ(m_header->hideTimer()->interval(), 2000);

    // Grabbed again within the two seconds: stays. A wait may last longer
    // than asked on a loaded machine: what is seen is checked against the
    // time that really passed (coarse timers fire up to 5 % early or late).
    QElapsedTimer released;
    released.start();
    QTest::qWait(1000);
    if (s->isHidden()) {
        // 1900 is the two seconds less the 5 % a coarse timer may be early. Hidden before that
        // would be a real failure, hidden later just a slow machine.
        EXPECT_GE(released.elapsed(), 1900);
        GTEST_SKIP() << "the machine took longer than the two seconds to come back";
    }
    s->setSliderDown(true);
    s->setSliderPosition(40);
    // Grabbing the slider stops the countdown, and the wait of 2200 is longer than the full two
    // seconds, so a timer still running would show.
    EXPECT_FALSE(m_header->hideTimer()->isActive());
    QTest::qWait(2200);
    EXPECT_FALSE(s->isHidden()) << "held down";
    s->setSliderDown(false);
    released.restart();
    EXPECT_TRUE(m_header->hideTimer()->isActive());
    EXPECT_EQ(changed.count(), 2);
    QTest::qWait(1800);
    if (s->isHidden()) {
        EXPECT_GE(released.elapsed(), 1900);
    }
    // Polls until the slider goes instead of trusting one fixed wait; the limit of a minute keeps
    // a slider that never hides from hanging the test.
    while (!s->isHidden() && released.elapsed() < 60000)
        QTest::qWait(20);
    EXPECT_TRUE(s->isHidden());
    EXPECT_GE(released.elapsed(), 1900);
}

TEST_F(KvTfxHeaderTest, OpacityButtonShowsAndHides)
{
    m_header->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_header.get()));
    // The box gets the focus first, so the last check can see it move to the header when the
    // slider is hidden.
    m_header->opacityEdit()->setFocus();
    m_header->opacityButton()->click();
    EXPECT_FALSE(m_header->opacitySlider()->isHidden());
    screenshot(m_header.get(), "controls_opacity_slider");
    m_header->opacityButton()->click();
    EXPECT_TRUE(m_header->opacitySlider()->isHidden());
    EXPECT_EQ(m_header->focusWidget(), m_header.get());
}

TEST_F(KvTfxHeaderTest, ClicksToggleThePanel)
{
    QSignalSpy expanded(m_header.get(), &KvTfxHeader::tfxExpanded);
    QTest::mouseClick(m_header->titleLabel(), Qt::RightButton);
    ASSERT_EQ(expanded.count(), 1);
    // The right button still gives the signal, but with the unchanged state true, so a listener
    // must read the argument and not take each signal as a toggle.
    EXPECT_TRUE(expanded.at(0).at(1).toBool());
    EXPECT_TRUE(m_header->isExpanded());

    QTest::mouseClick(m_header->titleLabel(), Qt::LeftButton);
    ASSERT_EQ(expanded.count(), 2);
    EXPECT_FALSE(expanded.at(1).at(1).toBool());
    EXPECT_TRUE(m_panel->isHidden());
    EXPECT_EQ(pixmapImage(m_header->arrowLabel()), resourceImage(":/resources/collapsed.png"));

    m_header->setExpand(true);
    EXPECT_FALSE(m_panel->isHidden());
    // setExpand from code shows the panel without a signal; the count is still the two from the
    // clicks.
    EXPECT_EQ(expanded.count(), 2);
}

TEST_F(KvTfxHeaderTest, FollowsTheOpacityParameter)
{
    QSignalSpy moved(m_header.get(), &KvTfxHeader::opacitySliderMoved);
    QSignalSpy changed(m_header.get(), &KvTfxHeader::opacityChanged);
    m_fx->opacity()->setValue(0.3f);
    EXPECT_EQ(m_header->opacityEdit()->text(), "30%");
    EXPECT_EQ(m_header->opacitySlider()->value(), 30);
    m_fx->opacity()->reset();
    EXPECT_EQ(m_header->opacityEdit()->text(), "100%");
    // The parameter moved both controls, yet neither signal was given, so listeners hear of user
    // actions and not of changes made in code.
    EXPECT_EQ(moved.count() + changed.count(), 0);

    // Built over an effect whose opacity is not 100 %.
    m_fx->opacity()->setValue(0.25f);
    // A new header reads the parameter while it is built: 0.25 shows as 25% at once, without
    // waiting for a change.
    KvTfxHeader later(m_fx.get(), m_panel.get(), nullptr);
    EXPECT_EQ(later.opacityEdit()->text(), "25%");
    EXPECT_EQ(later.opacitySlider()->value(), 25);
}

TEST_F(KvTfxHeaderTest, ResetButtonResetsThePanel)
{
    QSignalSpy params(m_panel.get(), &KvEffectUiWidget::paramsChanged);
    m_fx->floats.at(1)->setValue(0.7f);
    m_header->resetButton()->click();
    EXPECT_FLOAT_EQ(m_fx->floats.at(1)->value(), 0.0f);
    // The whole reset is reported once.
    EXPECT_EQ(params.count(), 1);
}

TEST(KvTfxHeader, EffectWithoutOpacityStillWorks)
{
    app();
    BareEffect fx;
    Trace trace;
    // There is neither an opacity parameter nor a panel here, so the header has to do without
    // both. Box and slider still follow each other, and the signals still come.
    KvTfxHeader header(&fx, nullptr, nullptr);
    EXPECT_EQ(header.titleLabel()->text(), "BARE ONE");
    QSignalSpy moved(&header, &KvTfxHeader::opacitySliderMoved);
    QSignalSpy changed(&header, &KvTfxHeader::opacityChanged);
    header.opacitySlider()->setSliderDown(true);
    header.opacitySlider()->setSliderPosition(60);
    header.opacitySlider()->setSliderDown(false);
    EXPECT_EQ(header.opacityEdit()->text(), "60%");
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    header.opacityEdit()->setText("20");
    QTest::keyClick(header.opacityEdit(), Qt::Key_Return);
    EXPECT_EQ(header.opacitySlider()->value(), 20);
    EXPECT_EQ(changed.count(), 2);
}
