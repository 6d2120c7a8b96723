/*
 * Checks what the parameter classes accept, clamp or ignore, and what a change sets off. Setters
 * signal only when the stored state really changes. The signal count and the id from uid() are
 * watched separately because they can part: choices, curves and group expansion signal without a
 * new id. Groups pass resets and look-ups down the QObject tree of their children.
 */
#include "engine/TParamBool.h"
#include "engine/TParamChoices.h"
#include "engine/TParamCurve.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "engine/TParamInt.h"
#include "pixora/image/TUid.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Counts emissions of one signal.
template <typename Obj, typename Sig>
std::shared_ptr<int> countSignal(Obj* obj, Sig sig)
{
    // The caller and the connection's lambda share the counter, so it stays valid whichever of
    // them goes first.
    auto n = std::make_shared<int>(0);
    QObject::connect(obj, sig, [n](auto...) { ++*n; });
    return n;
}

} // namespace

TEST(TParamFloat, IgnoresChangesWithinAThousandthOfTheRange)
{
    TParamFloat p(nullptr, "k", "n", "d", "", 0.5f, 0.0f, 1.0f);
    auto emitted = countSignal(&p, &TParamFloat::valueChanged);
    const int stamp = p.uid()->id();

    // The range is 1, so the tolerance is 0.001: a move of 0.0009 is dropped, while 0.502 is 0.002
    // away and is stored.
    p.setValue(0.5009f);
    EXPECT_EQ(p.value(), 0.5f);
    EXPECT_EQ(*emitted, 0);
    EXPECT_EQ(p.uid()->id(), stamp);

    p.setValue(0.502f);
    EXPECT_EQ(p.value(), 0.502f);
    EXPECT_EQ(*emitted, 1);
    EXPECT_NE(p.uid()->id(), stamp);

    const int stamp2 = p.uid()->id();
    // 7 is clamped to the upper bound 1. NaN is then ignored, so the count stays at 2.
    p.setValue(7.0f);
    EXPECT_EQ(p.value(), 1.0f);
    p.setValue(std::nanf(""));
    EXPECT_EQ(p.value(), 1.0f);
    EXPECT_EQ(*emitted, 2);
    EXPECT_NE(p.uid()->id(), stamp2);
    EXPECT_FALSE(p.bDefault());
    // neq() asks for strictly more than a thousandth of the range; a difference of exactly that
    // counts as equal.
    EXPECT_TRUE(p.neq(0.0f, 0.0011f));
    EXPECT_FALSE(p.neq(0.0f, 0.001f));
}

TEST(TParamFloat, KeepsAnUnclampedStartValueUntilTheFirstChange)
{
    // The constructor keeps 2 although the maximum is 1, and 2 is also the default, so bDefault()
    // holds. reset() does clamp and lands on 1.
    TParamFloat p(nullptr, "k", "n", "d", "", 2.0f, 0.0f, 1.0f);
    EXPECT_EQ(p.value(), 2.0f);
    EXPECT_TRUE(p.bDefault());
    p.reset();
    EXPECT_EQ(p.value(), 1.0f);

    p.applyPreset(1);
    p.applyPreset(-1);
    EXPECT_EQ(p.value(), 1.0f);
    // An empty list has no default to compare with, and bDefault() then answers false.
    p.presets().clear();
    EXPECT_FALSE(p.bDefault());
}

TEST(TParamFloat, PropertyWritesGoThroughSetValue)
{
    TParamFloat p(nullptr, "k", "n", "d", "", 0.5f, 0.0f, 1.0f);
    // setProperty() returns true only for a declared property, not for a dynamic one. Reading back
    // 1 instead of 3 shows that the write was clamped.
    EXPECT_TRUE(p.setProperty("value", 3.0f));
    EXPECT_EQ(p.property("value").toFloat(), 1.0f);
}

TEST(TParamInt, ClampsAndStampsOnlyOnChange)
{
    TParamInt p(nullptr, "k", "n", "d", "", 3, 0, 10);
    auto emitted = countSignal(&p, &TParamInt::valueChanged);
    const int stamp = p.uid()->id();
    p.setValue(3);
    EXPECT_EQ(*emitted, 0);
    EXPECT_EQ(p.uid()->id(), stamp);
    p.setValue(-4);
    EXPECT_EQ(p.value(), 0);
    EXPECT_EQ(*emitted, 1);
    EXPECT_NE(p.uid()->id(), stamp);
    p.setProperty("value", 42);
    EXPECT_EQ(p.value(), 10);
    p.reset();
    EXPECT_EQ(p.value(), 3);
    EXPECT_TRUE(p.bDefault());
}

TEST(TParamBool, IntPropertyReadsZeroOrOne)
{
    TParamBool p(nullptr, "k", "n", "d", "", false);
    auto emitted = countSignal(&p, &TParamBool::valueChanged);
    // 5 is stored as true and reads back as 1, so the setValue(true) below finds nothing to change
    // and the count stays at 1.
    p.setProperty("value", 5);
    EXPECT_TRUE(p.value());
    EXPECT_EQ(p.property("value").toInt(), 1);
    p.setValue(true);
    EXPECT_EQ(*emitted, 1);
    EXPECT_FALSE(p.bDefault());
    p.reset();
    EXPECT_FALSE(p.value());
}

TEST(TParamChoices, ClampsToTheChoicesAndTakesNoStamp)
{
    TParamChoices p(nullptr, "k", "n", "d", "", 1, {"a", "b", "c"});
    auto emitted = countSignal(&p, &TParamChoices::valueChanged);
    const int stamp = p.uid()->id();
    // Three choices allow the indices 0 to 2, so 5 becomes 2 and -4 becomes 0.
    p.setValue(5);
    EXPECT_EQ(p.value(), 2);
    p.setValue(-4);
    EXPECT_EQ(p.value(), 0);
    EXPECT_EQ(*emitted, 2);
    EXPECT_EQ(p.uid()->id(), stamp);

    // Replacing the list neither signals nor re-clamps.
    p.setValue(2);
    p.setChoices({"x"});
    EXPECT_EQ(p.value(), 2);
    EXPECT_EQ(p.property("choices").toStringList(), QStringList{"x"});
    p.setChoices({});
    // With no choices the upper limit, the count minus one, is -1 and wins over the lower limit 0,
    // so readers must expect -1 as an index.
    p.setValue(1);
    EXPECT_EQ(p.value(), -1);
}

TEST(TParamGroup, ExpandingNeverStampsEnablingDoes)
{
    TParamGroup g(nullptr, "g", "n", "d", "", true, false);
    auto enables = countSignal(&g, &TParamGroup::enableChanged);
    auto expands = countSignal(&g, &TParamGroup::expandedChanged);
    const int stamp = g.uid()->id();
    g.setExpand(true);
    g.setExpand(true);
    EXPECT_EQ(g.uid()->id(), stamp);
    EXPECT_EQ(*expands, 1);
    g.setEnable(true);
    EXPECT_EQ(*enables, 0);
    g.setEnable(false);
    EXPECT_EQ(*enables, 1);
    EXPECT_NE(g.uid()->id(), stamp);
    EXPECT_EQ(g.numPresets(), 1);
    EXPECT_EQ(g.presetNames().at(0), "Default");
}

TEST(TParamGroup, PresetZeroResetsNestedChildrenAndAlwaysSignals)
{
    TParamGroup g(nullptr, "g", "n", "d", "", true, false);
    auto* a = new TParamFloat(&g, "a", "A", "", "", 0.25f, 0.0f, 1.0f);
    auto* sub = new TParamGroup(&g, "sub", "S", "", "", true, false);
    auto* b = new TParamInt(sub, "b", "B", "", "", 2, 0, 9);
    auto presets = countSignal(&g, &TParamGroup::presetChanged);

    g.applyPreset(0);
    EXPECT_EQ(*presets, 1);
    EXPECT_TRUE(g.bDefault());

    a->setValue(0.9f);
    b->setValue(7);
    EXPECT_FALSE(g.bDefault());
    // The enabled state is not part of the reset: the nested group stays disabled, yet its integer
    // still goes back from 7 to 2.
    sub->setEnable(false);
    // A group has preset 0 only, so index 1 neither signals nor touches the 0.9.
    g.applyPreset(1);
    EXPECT_EQ(*presets, 1);
    EXPECT_EQ(a->value(), 0.9f);

    g.applyPreset(0);
    EXPECT_EQ(*presets, 2);
    EXPECT_EQ(a->value(), 0.25f);
    EXPECT_EQ(b->value(), 2);
    EXPECT_FALSE(sub->enabled());
}

TEST(TParamGroup, LooksUpByIndexAndDepthFirstByKey)
{
    TParamGroup g(nullptr, "g", "n", "d", "", true, false);
    auto* sub = new TParamGroup(&g, "sub", "S", "", "", true, false);
    auto* deep = new TParamInt(sub, "x", "deep", "", "", 0, 0, 9);
    auto* later = new TParamInt(&g, "x", "later", "", "", 0, 0, 9);
    // A plain QObject child takes up an index too: numParams() counts 3 but paramPtr(2) is null,
    // so a loop over the indices must check each result.
    new QObject(&g);

    EXPECT_EQ(g.numParams(), 3);
    EXPECT_EQ(g.paramPtr(0), sub);
    EXPECT_EQ(g.paramPtr(1), later);
    EXPECT_EQ(g.paramPtr(2), nullptr);
    EXPECT_EQ(g.paramPtr(3), nullptr);
    EXPECT_EQ(g.paramPtr(-1), nullptr);
    // Both integers have the key x. The nested group comes first and is searched before the next
    // sibling, so its integer wins.
    EXPECT_EQ(g.paramPtr(QString("x")), deep);
    EXPECT_EQ(g.paramPtr(QString("missing")), nullptr);
}

TEST(TParamCurve, ChangesBeyondTheToleranceSignalValueThenCurve)
{
    TParamCurve c(nullptr, "c", "n", "d", "");
    EXPECT_TRUE(c.bDefault());
    QStringList order;
    QObject::connect(&c, &TParamCurve::valueChanged, [&] { order << "value"; });
    QObject::connect(&c, &TParamCurve::curveChanged, [&] { order << "curve"; });
    const int stamp = c.uid()->id();

    const QList<QPointF> flat{{0.0, 0.0}, {1.0, 0.0}};
    // The start value is an empty list, so the flat curve is a change and signals, although
    // bDefault() accepts both as default.
    c.setValue(flat);
    EXPECT_EQ(order, (QStringList{"value", "curve"}));
    EXPECT_TRUE(c.bDefault());
    // No coordinate moves by more than 0.0005, which is within the tolerance; raising the end
    // point to 0.5 below is not.
    c.setValue({{0.0005, 0.0005}, {1.0005, 0.0}});
    EXPECT_EQ(order.size(), 2);
    c.setValue({{0.0, 0.0}, {1.0, 0.5}});
    EXPECT_EQ(order.size(), 4);
    EXPECT_FALSE(c.bDefault());
    EXPECT_EQ(c.uid()->id(), stamp);
    c.reset();
    EXPECT_TRUE(c.value().isEmpty());
}
