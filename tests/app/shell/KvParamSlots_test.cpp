// Numbering an effect's parameters into record slotMap and flags, moving rows
// between effects and records, and the preset-exchange walk.
#include "app/shell/KvParamSlots.h"

#include "bridgesupport.h"

#include "engine/TParamBool.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "engine/TParamInt.h"
#include "pixora/image/TUid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// An effect built in code with one group of every kind the numbering
// distinguishes.
class NumberedFx : public TFx {
public:
    // Extra floats follow B1 on the last page, so they take the slots from 6 on: NumberedFx(30)
    // puts X0 at slot 6 and X29 at slot 35.
    explicit NumberedFx(int extraFloats = 0)
        : TFx("Numbered", nullptr)
    {
        // This group is built first yet is expected to get the last flag, 3, and its Opacity gets
        // no slot at all.
        TParamGroup* common = new TParamGroup(this, "TFxCommon", "Masks", "", "EFFECTCOMMON", true, false);
        new TParamFloat(common, "Opacity", "Opacity", "", "", 1.0f, 0.0f, 1.0f);
        TParamGroup* plain = new TParamGroup(this, "Plain", "Plain", "", "", true, false);
        plainFloat = new TParamFloat(plain, "PlainFloat", "F", "", "", 0.0f, -1.0f, 1.0f);
        plainBool = new TParamBool(plain, "PlainBool", "B", "", "", false);
        // CurveFloat is expected to have no slot; the group itself still has a flag, the one
        // Preview also uses.
        TParamGroup* curves = new TParamGroup(this, "Curves", "Curves", "", "CURVES", true, false);
        new TParamFloat(curves, "CurveFloat", "C", "", "", 0.0f, 0.0f, 1.0f);
        preview = new TParamGroup(this, "Preview", "Preview", "", "PREVIEW100", true, false);
        previewInt = new TParamInt(preview, "PreviewInt", "I", "", "", 0, -100, 100);
        // The tab group has one flag for the whole of it. Its pages have none of their own, but
        // their parameters take slots in page order: A1 3, A2 4, B1 5.
        TParamGroup* tabs = new TParamGroup(this, "Tabs", "Tabs", "", "TABGROUP", true, false);
        TParamGroup* pageA = new TParamGroup(tabs, "PageA", "A", "", "TABPAGE", true, false);
        new TParamFloat(pageA, "A1", "A1", "", "", 0.0f, 0.0f, 10.0f);
        new TParamFloat(pageA, "A2", "A2", "", "", 0.0f, 0.0f, 10.0f);
        TParamGroup* pageB = new TParamGroup(tabs, "PageB", "B", "", "TABPAGE", true, false);
        new TParamFloat(pageB, "B1", "B1", "", "", 0.0f, 0.0f, 10.0f);
        for (int k = 0; k < extraFloats; ++k)
            new TParamFloat(pageB, QString("X%1").arg(k), "X", "", "", 0.0f, 0.0f, 1.0f);
    }
    const QSet<TIm::CImId>& depends(const TIm::CImId&, TFx::InportId) const override { return m_none; }
    void setOutImageDepends() override {}
    bool procOutput(const QSet<TIm::CImId>&) override { return true; }
    void cancelProc() override {}

    TParamFloat* plainFloat;
    TParamBool* plainBool;
    TParamGroup* preview;
    TParamInt* previewInt;

private:
    QSet<TIm::CImId> m_none;
};

const char* const kRanges[9] = {"Reds", "Oranges", "Yellows", "Greens", "Aquas", "Blues", "Purples", "Magentas", "Overall"};

// Gives every slot and flag a known value, so a test can tell a cell that was written from one
// that was left alone.
piParam filled(double f, int32_t i)
{
    piParam p;
    for (auto& row : p.fp)
        for (double& v : row)
            v = f;
    for (auto& row : p.ip)
        for (int32_t& v : row)
            v = i;
    return p;
}

} // namespace

TEST(KvParamSlots, NumbersTheHslEffectByPagesWithTheCommonGroupLast)
{
    auto stack = makeHslStack(1);
    ASSERT_TRUE(stack);
    const KvParamSlots maps(stack->tfxPtr(0));
    ASSERT_EQ(maps.slotMap.size(), 27);
    const char* const pages[3] = {"SelectiveHue", "SelectiveSat", "SelectiveLum"};
    for (int p = 0; p < 3; ++p) {
        // Slots run through the nine ranges page by page: SelectiveSatBlues has p = 1 and k = 5,
        // hence slot 9 * 1 + 5 = 14.
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(maps.slotMap.value(QString(pages[p]) + kRanges[k], -1), 9 * p + k) << pages[p] << kRanges[k];
    }
    // The three pages share flag 0 of Selective, which is why a slider on the third page maps to 0
    // below.
    const KvParamSlots::KeyMap flags{{"Selective", 0}, {"TFxCommon", 1}};
    EXPECT_EQ(maps.groupMap, flags);
    EXPECT_EQ(maps.paramGroupMap.value("SelectiveLumOverall"), 0);
}

TEST(KvParamSlots, NumbersHandledGroupsOnlyAndSharesFlagsWithTheNextHandledGroup)
{
    NumberedFx fx;
    KvParamSlots::KeyMap slotMap, groupMap;
    KvParamSlots::numberEffect(&fx, slotMap, groupMap);
    const KvParamSlots::KeyMap wantSlots{{"PlainFloat", 0}, {"PlainBool", 1}, {"PreviewInt", 2},
                                         {"A1", 3},         {"A2", 4},        {"B1", 5}};
    // Curves and Preview both have 1, and Tabs goes on with 2, so a flag can stand for more than
    // one group.
    const KvParamSlots::KeyMap wantFlags{{"Plain", 0}, {"Curves", 1}, {"Preview", 1}, {"Tabs", 2}, {"TFxCommon", 3}};
    EXPECT_EQ(slotMap, wantSlots);
    EXPECT_EQ(groupMap, wantFlags);

    // The maps still hold the numbering from above, so this shows that a null effect empties them
    // rather than leaving old entries.
    KvParamSlots::numberEffect(nullptr, slotMap, groupMap);
    EXPECT_TRUE(slotMap.isEmpty());
    EXPECT_TRUE(groupMap.isEmpty());
}

TEST(KvParamSlots, ReadsEachKindIntoItsRowAndLeavesTheRestAlone)
{
    NumberedFx fx;
    fx.plainFloat->setValue(0.5f);
    fx.plainBool->setValue(true);
    fx.previewInt->setValue(-42);
    fx.preview->setEnable(false);
    const KvParamSlots maps(&fx);
    piParam p = filled(9.0, 7);
    KvParamSlots::readRow(&fx, maps.slotMap, maps.groupMap, 1, p);
    EXPECT_EQ(p.fp[1][0], 0.5);
    EXPECT_EQ(p.fp[1][1], 1.0);
    EXPECT_EQ(p.fp[1][2], -42.0);
    // B1 still has its default of 0, which replaces the fill: a mapped slot is written even when
    // its parameter was never touched.
    EXPECT_EQ(p.fp[1][5], 0.0);
    EXPECT_EQ(p.fp[1][6], 9.0);       // no parameter there
    EXPECT_EQ(p.fp[0][0], 9.0);       // the other row
    // "Curves" shares flag 1 with "Preview", which is visited after it.
    const int32_t wantFlags[6] = {1, 0, 1, 1, 7, 7};
    // Flag 1 ends as 0 since Preview is disabled while Curves is not; flags 4 and 5 belong to no
    // group and keep the 7.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(p.ip[1][k], wantFlags[k]) << k;
}

TEST(KvParamSlots, StackReadFillsRowZeroAndZeroesWhatNoEffectUses)
{
    auto stack = makeHslStack(1);
    ASSERT_TRUE(stack);
    hslSlider(stack->tfxPtr(0), "SelectiveSatBlues")->setValue(-0.25f);
    const piParam p = KvParamSlots::readStack(stack.get());
    const piParam zero = {};
    EXPECT_EQ(p.fp[0][14], -0.25);
    EXPECT_EQ(p.ip[0][0], 1);
    EXPECT_EQ(p.ip[0][1], 1);
    // readStack hands back a whole record, so the columns past slot 26 need a definite value.
    for (int s = 27; s < 30; ++s)
        EXPECT_EQ(p.fp[0][s], 0.0);
    for (int k = 2; k < 6; ++k)
        EXPECT_EQ(p.ip[0][k], 0);
    EXPECT_EQ(memcmp(p.fp[1], zero.fp[1], sizeof p.fp[1]), 0);
    EXPECT_EQ(memcmp(p.ip[1], zero.ip[1], sizeof p.ip[1]), 0);
}

TEST(KvParamSlots, WritesThroughEachKindWithinTheRecordsBounds)
{
    NumberedFx fx;
    const KvParamSlots maps(&fx);
    struct Case {
        double slot0, slot1, slot2;
        float wantFloat;
        bool wantBool;
        int wantInt;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case gives the three slot values, then what the float, bool and int should hold. 1e300
    // fits no int, so it must be limited to -100..100 before it is converted, and 0.5 already
    // counts as true.
    const Case cases[] = {
        {0.5, 1.0, 2.5, 0.5f, true, 3},          // int rounds to nearest
        {-0.25, 0.0, -2.5, -0.25f, false, -3},   // half away from zero
        {1e300, 0.5, 1e300, 1.0f, true, 100},    // clamped to the ranges
        {-1e300, 0.0, -1e12, -1.0f, false, -100},
    };
    for (const Case& c : cases) {
        piParam p = filled(0.0, 1);
        p.fp[0][0] = c.slot0;
        p.fp[0][1] = c.slot1;
        p.fp[0][2] = c.slot2;
        KvParamSlots::writeRow(&fx, maps.slotMap, maps.groupMap, 0, p);
        EXPECT_EQ(fx.plainFloat->value(), c.wantFloat) << c.slot0;
        EXPECT_EQ(fx.plainBool->value(), c.wantBool) << c.slot1;
        EXPECT_EQ(fx.previewInt->value(), c.wantInt) << c.slot2;
    }
    // Non-finite slotMap are not written.
    fx.plainFloat->setValue(0.5f);
    fx.previewInt->setValue(7);
    piParam p = filled(0.0, 1);
    p.fp[0][0] = nan;
    p.fp[0][2] = inf;
    KvParamSlots::writeRow(&fx, maps.slotMap, maps.groupMap, 0, p);
    EXPECT_EQ(fx.plainFloat->value(), 0.5f);
    EXPECT_EQ(fx.previewInt->value(), 7);
}

TEST(KvParamSlots, SmallChangesAndUnusedFlagsLeaveTheEffectAndItsStamps)
{
    NumberedFx fx;
    const KvParamSlots maps(&fx);
    piParam p = filled(0.0, 1);
    // This write brings the effect in line with the record before the stamps are taken, so that a
    // later change of stamp can only come from the edits below.
    KvParamSlots::writeRow(&fx, maps.slotMap, maps.groupMap, 0, p);
    const int floatStamp = fx.plainFloat->uid()->id();
    const int groupStamp = fx.preview->uid()->id();
    // A thousandth of the range -1..1 is 0.002, so 0.0004 is dropped and the old value stays, with
    // its stamp.
    p.fp[0][0] = 0.0004;   // below a thousandth of the range of 2
    p.ip[0][5] = 0;        // no group has flag 5
    KvParamSlots::writeRow(&fx, maps.slotMap, maps.groupMap, 0, p);
    EXPECT_EQ(fx.plainFloat->value(), 0.0f);
    EXPECT_EQ(fx.plainFloat->uid()->id(), floatStamp);
    EXPECT_EQ(fx.preview->uid()->id(), groupStamp);

    // Flag 1 belongs to both groups, so clearing it turns Preview off, and that real change does
    // renew the stamp.
    p.ip[0][1] = 0;        // "Curves" and "Preview"
    KvParamSlots::writeRow(&fx, maps.slotMap, maps.groupMap, 0, p);
    EXPECT_FALSE(fx.preview->enabled());
    EXPECT_NE(fx.preview->uid()->id(), groupStamp);
}

TEST(KvParamSlots, SkipsRowsAndSlotsBeyondTheRecordWithOneTraceLine)
{
    NumberedFx fx(30);   // 36 slotted parameters
    const KvParamSlots maps(&fx);
    EXPECT_EQ(maps.slotMap.value("X29"), 35);
    piParam p = filled(0.25, 1);
    piParam before = p;
    {
        LineCatcher lines;
        // A record has rows 0 and 1, so 2 and -1 are both refused, with a line each and no cell
        // changed.
        KvParamSlots::readRow(&fx, maps.slotMap, maps.groupMap, 2, p);
        KvParamSlots::readRow(&fx, maps.slotMap, maps.groupMap, -1, p);
        EXPECT_EQ(lines.count("row outside the record"), 2);
    }
    EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);
    {
        LineCatcher lines;
        KvParamSlots::readRow(&fx, maps.slotMap, maps.groupMap, 0, p);
        // Slots 30 to 35, X24 to X29, do not fit a row of 30, yet the whole call gives one line
        // instead of six. The write adds its own, which makes 2.
        EXPECT_EQ(lines.count("beyond the record"), 1);
        KvParamSlots::writeRow(&fx, maps.slotMap, maps.groupMap, 0, p);
        EXPECT_EQ(lines.count("beyond the record"), 2);
    }
    EXPECT_EQ(p.fp[0][29], 0.0);   // X23 read
    EXPECT_EQ(p.fp[1][29], 0.25);
}

TEST(KvParamSlots, UnknownKeysAreSkippedWithTheirDebugLine)
{
    NumberedFx fx;
    LineCatcher lines;
    // The first list switches groups and the second sets values, both by name. An unknown key must
    // not stop the rest, so each list pairs one with a valid key.
    KvParamSlots::applyValues(&fx, {{"NoGroup", false}, {"Preview", false}}, {{"NoParam", 1.0f}, {"A1", 2.0f}});
    EXPECT_TRUE(lines.has("KvEffectUiWidget::updateParams - failed to cast to TParam!"));
    EXPECT_FALSE(fx.preview->enabled());
    EXPECT_EQ(qobject_cast<TParamFloat*>(fx.paramPtr(QString("A1")))->value(), 2.0f);
}

// --- The preset-exchange walk ---------------------------------------------

namespace {

// A formatted exchange document with one preset element holding the given
// "TFx" elements (each its "Parameters" attributes).
QString exchangeText(const QString& product, const QString& filter, const QStringList& tfxAttributes,
                     bool touching = false)
{
    // A null filter leaves the attribute out, while an empty one writes it with no text; the walk
    // has to cope with both.
    QString text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + product + " Version=\"1.0\"";
    if (!filter.isNull())
        text += " FILTER=\"" + filter + "\"";
    text += ">\n  <MyLook>\n    ";
    QStringList elements;
    for (const QString& attrs : tfxAttributes)
        elements << "<TFx type=\"TFxHslAdj\">\n      <Parameters " + attrs + "/>\n    </TFx>";
    text += elements.join(touching ? "" : "\n    ");
    text += "\n  </MyLook>\n</" + product + ">\n";
    return text;
}

class ExchangeWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_stack = makeHslStack(2);
        ASSERT_TRUE(m_stack);
        m_maps = KvParamSlots::stackMaps(m_stack.get());
    }
    piParam read(const QString& text)
    {
        piParam p = filled(5.0, 9);
        KvParamSlots::readExchangePreset(text, m_maps, p);
        return p;
    }
    std::unique_ptr<TfxStack> m_stack;
    QList<KvParamSlots> m_maps;
};

// Slot values are thousandths in the document: 250 is read as 0.25, and -500 as -0.5. The flags
// are plain 1 or 0.
const QString kFull = "SelectiveHueReds=\"250\" Selective=\"1\" TFxCommon=\"0\"";

} // namespace

TEST_F(ExchangeWalk, ReadsOnlyWhenFilterStartsWithANonZeroDigit)
{
    struct Case {
        const char* product;
        QString filter;
        bool read;
    };
    // The root name may go on after VelmorOrvella but its case must match, and FILTER has to begin
    // with 1 to 9: 01 is refused though it equals 1.
    const Case cases[] = {
        {"VelmorOrvella", "11", true},        {"VelmorOrvella", "9", true},
        {"VelmorOrvellaPresets", "11", true}, {"VelmorOrvella", "01", false},
        {"VelmorOrvella", "", false},         {"VelmorOrvella", "x1", false},
        {"VelmorOrvella", QString(), false},  {"velmororvella", "11", false},
    };
    for (const Case& c : cases) {
        const piParam p = read(exchangeText(c.product, c.filter, {kFull}));
        EXPECT_EQ(p.fp[0][0], c.read ? 0.25 : 5.0) << c.product << " FILTER=" << c.filter.toStdString();
        // A slot that the element does not name is reset to 0 once the preset is read, rather than
        // keeping the old value.
        EXPECT_EQ(p.fp[0][1], c.read ? 0.0 : 5.0);
        EXPECT_EQ(p.ip[0][0], c.read ? 1 : 9);
        EXPECT_EQ(p.ip[0][1], c.read ? 0 : 9);
        EXPECT_EQ(p.fp[1][0], 5.0);
    }
}

TEST_F(ExchangeWalk, TfxElementsStandForEffectPositionsInOrder)
{
    // The empty element still uses up position 0, so the second one goes to row 1. Its unknown
    // attribute is ignored.
    const piParam p = read(exchangeText("VelmorOrvella", "11", {"", kFull + " Unknown=\"3000\""}));
    // The first "Parameters" names nothing: every mapped slot and flag 0.
    for (int s = 0; s < 27; ++s)
        EXPECT_EQ(p.fp[0][s], 0.0) << s;
    EXPECT_EQ(p.ip[0][0], 0);
    EXPECT_EQ(p.ip[0][1], 0);
    EXPECT_EQ(p.fp[0][27], 5.0);   // no parameter holds it
    EXPECT_EQ(p.ip[0][2], 9);
    EXPECT_EQ(p.fp[1][0], 0.25);
    EXPECT_EQ(p.ip[1][0], 1);
}

TEST_F(ExchangeWalk, TouchingTfxElementsReadOnlyTheFirst)
{
    const piParam p = read(exchangeText("VelmorOrvella", "11", {kFull, kFull}, true));
    EXPECT_EQ(p.fp[0][0], 0.25);
    EXPECT_EQ(p.fp[1][0], 5.0);
    EXPECT_EQ(p.ip[1][0], 9);
}

TEST_F(ExchangeWalk, MoreTfxElementsThanEffectsAreSkipped)
{
    LineCatcher lines;
    // There are two effects for three elements. The second sets slot 9 * 2 + 8 = 26 of row 1 to
    // -0.5.
    const piParam p = read(exchangeText("VelmorOrvella", "11", {kFull, "SelectiveLumOverall=\"-500\"", kFull}));
    EXPECT_EQ(p.fp[0][0], 0.25);
    EXPECT_EQ(p.fp[1][26], -0.5);
    // A third element written over row 1 would have made this 0.25.
    EXPECT_EQ(p.fp[1][0], 0.0);
    EXPECT_TRUE(lines.has("no effect for TFx element"));
}

TEST_F(ExchangeWalk, BadValuesAndBrokenDocumentsKeepWhatWasRead)
{
    // Text, a number too large for a double and nan each count as 0, so these leave no non-finite
    // value in the record.
    const QString badValues = "SelectiveHueReds=\"abc\" SelectiveHueOranges=\"1e400\" SelectiveHueYellows=\"nan\" "
                              "SelectiveHueGreens=\" 125 \" Selective=\"x\"";
    piParam p = read(exchangeText("VelmorOrvella", "11", {badValues}));
    EXPECT_EQ(p.fp[0][0], 0.0);
    EXPECT_EQ(p.fp[0][1], 0.0);
    EXPECT_EQ(p.fp[0][2], 0.0);
    EXPECT_EQ(p.ip[0][0], 0);

    // Cut inside the second "TFx": the first stays read, the second not.
    QString text = exchangeText("VelmorOrvella", "11", {kFull, kFull});
    text.truncate(text.lastIndexOf("<Parameters") + 5);
    p = read(text);
    EXPECT_EQ(p.fp[0][0], 0.25);
    EXPECT_EQ(p.fp[1][0], 5.0);

    // None of these holds a preset to read, whether empty, not XML, unclosed or of another root,
    // so the record comes back as passed in.
    for (const char* junk : {"", "not xml at all", "<VelmorOrvella FILTER=\"11\">", "<?xml version=\"1.0\"?><a/>"}) {
        p = read(junk);
        EXPECT_EQ(p.fp[0][0], 5.0) << junk;
        EXPECT_EQ(p.ip[1][5], 9) << junk;
    }
}

TEST_F(ExchangeWalk, EntityExpansionIsBounded)
{
    // Nested entities that would expand to gigabytes end the walk.
    QString text = "<?xml version=\"1.0\"?>\n<!DOCTYPE VelmorOrvella [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">\n";
    QString prev = "a";
    // Each level repeats the one before ten times: e0 is 200 characters, and e7 is 20 * 10^8, or
    // 2,000,000,000.
    for (int k = 0; k < 8; ++k) {
        const QString name = QString("e%1").arg(k);
        text += "<!ENTITY " + name + " \"";
        for (int j = 0; j < 10; ++j)
            text += "&" + prev + ";";
        text += "\">\n";
        prev = name;
    }
    // After the loop prev is e7, so the attribute refers to the largest entity.
    text += "]>\n<VelmorOrvella FILTER=\"11\">\n  <L>\n    <TFx>\n      <Parameters SelectiveHueReds=\"&" + prev +
            ";\"/>\n    </TFx>\n  </L>\n</VelmorOrvella>\n";
    const piParam p = read(text);
    // The walk gives up before this slot is touched, so even the reset to 0 does not happen.
    EXPECT_EQ(p.fp[0][0], 5.0);
}
