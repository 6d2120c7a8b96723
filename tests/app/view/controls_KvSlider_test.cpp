// The parameter slider: value and groove positions, the value box, the
// signals each user action gives, and the groove styles.
#include "app/view/KvSlider.h"

#include "controls_support.h"

#include "common/readability.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <limits>
#include <memory>

using namespace controls_test;

namespace {

// Drives a slider through its slots, its child widgets and real window events, and checks value,
// box text, groove position and signals together. A value stands on the groove at value times
// scale, so 0.37 is position 37 at scale 100. User actions give valueChanged and sliderMoved while
// the value moves, and sliderChanged when the action ends; updateSlider is the owner's way in and
// gives no signal. The later tests draw the groove for each style key and compare its pixels with
// the picture resources.
std::unique_ptr<KvSlider> makeSlider(float vmin, float vmax, float value, const QString& format = "%5.2f",
                                     const QString& colour = QString(), int layout = 1)
{
    app();
    return std::make_unique<KvSlider>(nullptr, "Amount", "amount", vmin, vmax, value, format, true, colour, layout);
}

// Counts of the slider's four signals.
struct Spies {
    // valueChanged exists for float and for int, so qOverload has to name the one each spy listens
    // to.
    explicit Spies(KvSlider* s)
        : valueF(s, qOverload<float>(&KvSlider::valueChanged)), valueI(s, qOverload<int>(&KvSlider::valueChanged)),
          moved(s, &KvSlider::sliderMoved), changed(s, &KvSlider::sliderChanged)
    {
    }
    // A slider in float mode gives the float signal and one in integer mode the int signal. The
    // sum lets a test count value changes without caring about the mode.
    int values() const { return valueF.count() + valueI.count(); }
    void clear()
    {
        valueF.clear();
        valueI.clear();
        moved.clear();
        changed.clear();
    }
    QSignalSpy valueF;
    QSignalSpy valueI;
    QSignalSpy moved;
    QSignalSpy changed;
};

void invoke(KvSlider* s, const char* slot, int pos)
{
    // The slot is found by name and argument type at run time, so a renamed slot still compiles
    // and fails here. ASSERT_TRUE returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(QMetaObject::invokeMethod(s, slot, Q_ARG(int, pos)));
}

void editText(KvSlider* s, const QString& text)
{
    // The argument has to be a QString, since the meta-object matches the parameter type exactly
    // and a plain C string would not find the slot.
    ASSERT_TRUE(QMetaObject::invokeMethod(s, "doValueChanged", Q_ARG(QString, text)));
}

} // namespace

TEST(KvSlider, FormatDecidesModeAndScale)
{
    struct Case {
        const char* format;
        bool isInt;
        int scale;
        int grooveMax;
    };
    // Integer mode needs a precision of zero, as in "%3.0f". "%10f" also ends in "0f" but has no
    // precision, so it stays a float format. The scale does not follow the number of decimals:
    // "%4.1f" gets 100 just as "%5.2f" does.
    const Case cases[] = {{"%5.2f", false, 100, 100}, {"%3.0f", true, 1, 1},   {"%4.1f", false, 100, 100},
                          {"%2f", false, 100, 100},   {"", false, 100, 100},   {"%10f", false, 100, 100},
                          {"%5.0f", true, 1, 1}};
    for (const Case& c : cases) {
        auto s = makeSlider(0, 1, 0.5f, c.format);
        EXPECT_EQ(s->isInt(), c.isInt) << c.format;
        EXPECT_EQ(s->scale(), c.scale) << c.format;
        EXPECT_EQ(s->groove()->minimum(), 0) << c.format;
        // The groove's maximum is the upper bound times the scale: 1 * 100 = 100 for floats and 1
        // * 1 = 1 for integers.
        EXPECT_EQ(s->groove()->maximum(), c.grooveMax) << c.format;
        EXPECT_EQ(s->groove()->singleStep(), 1);
    }
}

TEST(KvSlider, BuildsLabelBoxAndLayout)
{
    auto s = makeSlider(-1, 1, 0.25f);
    EXPECT_EQ(s->objectName(), "KvSlider");
    EXPECT_EQ(s->label()->text(), "Amount");
    EXPECT_EQ(s->label()->buddy(), s->groove());
    EXPECT_EQ(s->valueBox()->maxLength(), 5);
    // 33 x 17, wider when the range's longest value needs it in the running
    // font; the box picture is stretched, not tiled.
    EXPECT_EQ(s->valueBox()->height(), 17);
    EXPECT_GE(s->valueBox()->width(), 33);
    // "-1.00" is the longest text of the range -1 to 1, and 5 pixels are added to its width as
    // room around the digits.
    EXPECT_LE(s->valueBox()->fontMetrics().horizontalAdvance("-1.00") + 5, s->valueBox()->width());
    // Light digits on the box's dark picture.
    {
        s->updateSlider(-1.0f);
        s->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s.get()));
        const QImage box = s->valueBox()->grab().toImage();
        const QRgb fill = readability::backgroundOf(box, box.rect(), qRgb(221, 221, 221));
        const QRgb digits = readability::strongestPixel(box, box.rect(), fill);
        EXPECT_LT(readability::luminance(fill), 0.1) << qPrintable(readability::rgbText(fill));
        EXPECT_GE(readability::contrast(digits, fill), 4.5) << qPrintable(readability::rgbText(digits));
        s->hide();
        s->valueBox()->clear();
    }
    EXPECT_EQ(s->groove()->minimumWidth(), 150);
    EXPECT_EQ(s->groove()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(s->m_key, "amount");
    EXPECT_EQ(s->m_group_p, nullptr);
    EXPECT_EQ(s->focusPolicy(), Qt::ClickFocus);
    // Not shown until the owner pushes the value.
    EXPECT_TRUE(s->valueBox()->text().isEmpty());
    s->updateSlider(0.25f);
    EXPECT_EQ(s->valueBox()->text(), "0.25");
    EXPECT_EQ(s->groove()->value(), 25);

    // Indexed by the layout code. Codes start at 1 here, so entry 0 just fills the place and is
    // not read.
    const int widths[4] = {0, 150, 95, 140};
    for (int code = 1; code <= 3; ++code)
        EXPECT_EQ(makeSlider(0, 1, 0, "%5.2f", QString(), code)->groove()->minimumWidth(), widths[code]) << code;
    // Asked to, a groove gives each of its positions a pixel at least; a
    // range of thousands keeps the layout's width.
    auto fine = makeSlider(-1, 1, 0);
    fine->keepStepsApart();
    // From -1 to 1 at scale 100 the groove runs from -100 to 100, which is 201 positions, so one
    // pixel for each needs more than 200.
    EXPECT_GT(fine->groove()->minimumWidth(), 200);
    auto coarse = makeSlider(0, 5000, 0, "%3.0f");
    coarse->keepStepsApart();
    EXPECT_EQ(coarse->groove()->minimumWidth(), 150);
    // Layout code 0 gives a slider 200 wide, and a code such as 7 leaves it without a layout. The
    // unnamed slider lives until the end of the statement, long enough to be read.
    EXPECT_EQ(makeSlider(0, 1, 0, "%5.2f", QString(), 0)->width(), 200);
    EXPECT_EQ(makeSlider(0, 1, 0, "%5.2f", QString(), 7)->layout(), nullptr);
}

TEST(KvSlider, GroovePositionGivesValue)
{
    auto s = makeSlider(0, 1, 0.5f);
    Spies spies(s.get());
    // The slot takes a groove position, not a value: 37 / 100 = 0.37.
    invoke(s.get(), "setValue", 37);
    EXPECT_FLOAT_EQ(s->m_value, 0.37f);
    EXPECT_EQ(s->valueBox()->text(), "0.37");
    ASSERT_EQ(spies.valueF.count(), 1);
    EXPECT_FLOAT_EQ(spies.valueF.at(0).at(0).toFloat(), 0.37f);
    EXPECT_EQ(spies.moved.count(), 1);
    // Setting a position counts as movement and not as the end of an action, so sliderChanged
    // stays silent.
    EXPECT_EQ(spies.changed.count(), 0);

    // Beyond the range: the nearer bound.
    invoke(s.get(), "setValue", 250);
    // Position 250 would be 2.5 and is held at 1. Values given to updateSlider are treated
    // differently: outside the range they fall back to the default.
    EXPECT_FLOAT_EQ(s->m_value, 1.0f);
    invoke(s.get(), "setValue", -3);
    EXPECT_FLOAT_EQ(s->m_value, 0.0f);
    EXPECT_EQ(s->valueBox()->text(), "0.00");
}

TEST(KvSlider, OutsideValuesShowTheDefaultSilently)
{
    auto s = makeSlider(0, 1, 0.5f);
    Spies spies(s.get());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Both bounds belong to the range, while anything outside it, NaN and the infinities included,
    // shows the default 0.5. The row with 0.80 comes first, so the next one can tell a return to
    // the default from a box left alone.
    const struct {
        float in;
        const char* box;
        int pos;
    } cases[] = {{0.8f, "0.80", 80}, {1.5f, "0.50", 50}, {-0.1f, "0.50", 50}, {nan, "0.50", 50}, {inf, "0.50", 50},
                 {-inf, "0.50", 50}, {1.0f, "1.00", 100}, {0.0f, "0.00", 0}};
    for (const auto& c : cases) {
        s->updateSlider(c.in);
        EXPECT_EQ(s->valueBox()->text(), c.box) << c.in;
        EXPECT_EQ(s->groove()->value(), c.pos) << c.in;
    }
    // Silence matters when an owner answers valueChanged by calling updateSlider: a signal from
    // here would start the round again.
    EXPECT_EQ(spies.values() + spies.moved.count() + spies.changed.count(), 0);
}

TEST(KvSlider, IntegerModeTruncatesTowardZero)
{
    auto s = makeSlider(-5, 5, -2.7f, "%3.0f");
    Spies spies(s.get());
    s->updateSlider(-2.7f);
    // Rounding or flooring -2.7 would give -3; cutting off the fraction gives -2.
    EXPECT_EQ(s->valueBox()->text(), "-2");
    EXPECT_EQ(s->groove()->value(), -2);
    QTest::mouseDClick(s->label(), Qt::LeftButton);
    ASSERT_EQ(spies.valueI.count(), 1);
    // The default passed to the constructor was -2.7 as well, and it is truncated in the same way
    // before it is sent.
    EXPECT_EQ(spies.valueI.at(0).at(0).toInt(), -2);
    EXPECT_EQ(spies.valueF.count(), 0);
}

TEST(KvSlider, BoxHoldsFiveCharacters)
{
    auto s = makeSlider(0, 200, 0);
    s->updateSlider(100.0f);
    // With two decimals the text would be "100.00", six characters, and the box's maximum length
    // cuts off the last one. "99.50" has five and fits whole.
    EXPECT_EQ(s->valueBox()->text(), "100.0");
    s->updateSlider(99.5f);
    EXPECT_EQ(s->valueBox()->text(), "99.50");
}

TEST(KvSlider, HugeRangesStayInsideTheGroove)
{
    auto s = makeSlider(-1e12f, 1e12f, 0);
    // 1e12 * 100 is 1e14, far beyond an int. The limits have to be held before the conversion,
    // because converting a float that does not fit into an int is undefined behaviour in C++.
    EXPECT_EQ(s->groove()->minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(s->groove()->maximum(), std::numeric_limits<int>::max());
    s->updateSlider(5e11f);
    // 5e11 lies inside the value range, but its position 5e13 does not fit an int, so it shares
    // the groove's last position with larger values.
    EXPECT_EQ(s->groove()->value(), std::numeric_limits<int>::max());
}

TEST(KvSlider, BoxTextsThatAreNoNumberCountAsZero)
{
    auto s = makeSlider(-1, 1, 0.5f);
    Spies spies(s.get());
    // Texts such as "-" and "." occur halfway through typing a number. Zero is neither a bound nor
    // the default of this slider, so the rows show that the text really was read as 0 and not
    // clamped or reset.
    const struct {
        const char* text;
        float value;
        int pos;
    } cases[] = {{"", 0.0f, 0}, {"-", 0.0f, 0}, {".", 0.0f, 0}, {"0.4", 0.4f, 40}};
    for (const auto& c : cases) {
        editText(s.get(), c.text);
        EXPECT_FLOAT_EQ(s->m_value, c.value) << c.text;
        EXPECT_EQ(s->groove()->value(), c.pos) << c.text;
    }
    // Every edit gives its signals, even when the value stays the same: the first three texts all
    // mean 0.
    EXPECT_EQ(spies.valueF.count(), 4);
    EXPECT_EQ(spies.moved.count(), 4);
    EXPECT_EQ(spies.changed.count(), 0);
}

TEST(KvSlider, WheelOverTheGrooveDoesNothing)
{
    auto s = makeSlider(0, 1, 0.5f);
    s->updateSlider(0.5f);
    Spies spies(s.get());
    const QPoint at = s->groove()->rect().center();
    // An angle of 120 is one notch of a usual mouse wheel. A plain QSlider would move on it, so
    // the position still being 50 shows that the event is held back.
    QWheelEvent wheel(at, s->groove()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(s->groove(), &wheel);
    EXPECT_EQ(s->groove()->value(), 50);
    EXPECT_EQ(spies.values() + spies.moved.count() + spies.changed.count(), 0);
}

TEST(KvSlider, DoubleClickSendsTheDefaultOnly)
{
    auto s = makeSlider(0, 1, 0.5f);
    s->updateSlider(0.5f);
    Spies spies(s.get());
    QTest::mouseDClick(s->label(), Qt::LeftButton);
    ASSERT_EQ(spies.valueF.count(), 1);
    EXPECT_FLOAT_EQ(spies.valueF.at(0).at(0).toFloat(), 0.5f);
    EXPECT_EQ(spies.changed.count(), 1);
    EXPECT_EQ(spies.moved.count(), 0);

    // Away from the default: the slider itself waits for the echo. The
    // groove position is formed in single precision: 0.9 stands at 90.
    s->updateSlider(0.9f);
    QTest::mouseDClick(s->label(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(spies.valueF.last().at(0).toFloat(), 0.5f);
    // A double click just sends 0.5 out. Box and groove keep 0.9 until the owner answers with
    // updateSlider, and nobody does so in this test.
    EXPECT_EQ(s->valueBox()->text(), "0.90");
    // In double precision 0.9f is slightly below 0.9, so times 100 it would be cut to 89. The
    // single-precision product rounds to exactly 90.
    EXPECT_EQ(s->groove()->value(), 90);
}

TEST(KvSlider, LanguageChangeRetranslatesTheLabel)
{
    auto s = makeSlider(0, 1, 0.5f);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(s.get(), &change);
    // The event replaces the caption given at construction, "Amount", by this fixed text.
    EXPECT_EQ(s->label()->text(), "TextLabel");
}

// What the user sees, with the application style installed, on a shown slider.
class KvSliderActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_slider = makeSlider(0, 1, 0.5f);
        m_slider->updateSlider(0.5f);
        m_slider->show();
        // The mouse tests send their events to the window, and windowHandle() is null until the
        // widget has been shown. The spies are made last, so nothing from the set-up is counted.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_slider.get()));
        m_spies = std::make_unique<Spies>(m_slider.get());
    }
    // Events given to the window pass through Qt's own search for the widget under the mouse, so
    // the tests also cover which child gets them.
    QWindow* window() const { return m_slider->windowHandle(); }
    QPoint inWindow(QWidget* w, QPoint p) const { return w->mapTo(m_slider.get(), p); }
    QPoint handleCentre() const
    {
        QSlider* g = m_slider->groove();
        // Position 50 of 0 to 100 on a groove 150 wide lies at pixel 75. The point is kept 5
        // pixels from either end, so that it still falls on the handle when the value is at a
        // bound.
        const int x = QStyle::sliderPositionFromValue(g->minimum(), g->maximum(), g->value(), g->width());
        return inWindow(g, QPoint(std::min(std::max(x, 5), g->width() - 5), g->height() / 2));
    }
    void expectCounts(int values, int moved, int changed, const char* what)
    {
        EXPECT_EQ(m_spies->values(), values) << what;
        EXPECT_EQ(m_spies->moved.count(), moved) << what;
        EXPECT_EQ(m_spies->changed.count(), changed) << what;
        // Clearing here makes each call count what happened since the one before, so a test can
        // check an action step by step.
        m_spies->clear();
    }

    std::unique_ptr<KvSlider> m_slider;
    // Declared after the slider and therefore destroyed before it, so the spies go while the
    // object they listen to still exists.
    std::unique_ptr<Spies> m_spies;
};

TEST_F(KvSliderActions, DraggingTheHandle)
{
    const QPoint start = handleCentre();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, start);
    // The press itself sets the handle where it was caught.
    EXPECT_EQ(m_spies->changed.count(), 0);
    // Whatever value signals the press gave are dropped, so the next counts belong to the drag
    // alone.
    m_spies->clear();
    QTest::mouseMove(window(), start + QPoint(20, 0));
    // One drag step gives both signals twice, where one key press in KeysOnTheGroove gives them
    // once.
    expectCounts(2, 2, 0, "one drag step");
    EXPECT_GT(m_slider->m_value, 0.5f);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, start + QPoint(20, 0));
    expectCounts(0, 0, 1, "release");
}

TEST_F(KvSliderActions, ClickBesideTheHandleJumpsThere)
{
    QSlider* g = m_slider->groove();
    const QPoint at = inWindow(g, QPoint(g->width() - 20, g->height() / 2));
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, at);
    expectCounts(2, 2, 0, "press beside the handle");
    // The handle goes to the clicked place: on a groove 150 wide, pixel 130 is about 0.87. A page
    // step from 0.5 would reach just 0.6 and fail the bound of 0.75.
    EXPECT_GT(m_slider->m_value, 0.75f);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at);
    expectCounts(0, 0, 1, "release");
}

TEST_F(KvSliderActions, KeysOnTheGroove)
{
    m_slider->groove()->setFocus();
    // The rows build on each other, starting from position 50: one step right and back, one page
    // of 10 up and back, then the two ends. Changing the order changes the expected positions.
    const struct {
        Qt::Key key;
        int pos;
    } cases[] = {{Qt::Key_Right, 51}, {Qt::Key_Left, 50}, {Qt::Key_PageUp, 60}, {Qt::Key_PageDown, 50},
                 {Qt::Key_End, 100},  {Qt::Key_Home, 0}};
    for (const auto& c : cases) {
        QTest::keyClick(m_slider->groove(), c.key);
        EXPECT_EQ(m_slider->groove()->value(), c.pos) << c.key;
        EXPECT_FLOAT_EQ(m_slider->m_value, c.pos / 100.0f) << c.key;
        // A key press is a whole action in itself, so movement and end are reported together,
        // unlike a drag, which ends with the release.
        expectCounts(1, 1, 1, "groove key");
    }
}

TEST_F(KvSliderActions, BracketKeysStepByTen)
{
    // The bracket keys go to the slider itself and not to the groove, and each moves the position
    // by 10, here from 50 to 60.
    QTest::keyClick(m_slider.get(), Qt::Key_BracketRight);
    EXPECT_EQ(m_slider->groove()->value(), 60);
    EXPECT_EQ(m_slider->valueBox()->text(), "0.60");
    expectCounts(1, 1, 1, "]");
    QTest::keyClick(m_slider.get(), Qt::Key_BracketLeft);
    QTest::keyClick(m_slider.get(), Qt::Key_BracketLeft);
    EXPECT_FLOAT_EQ(m_slider->m_value, 0.4f);
    expectCounts(2, 2, 2, "[ twice");
    m_slider->updateSlider(0.95f);
    QTest::keyClick(m_slider.get(), Qt::Key_BracketRight);
    // 95 + 10 would be 105, so the step stops at the upper bound.
    EXPECT_FLOAT_EQ(m_slider->m_value, 1.0f);
}

TEST_F(KvSliderActions, TypingIntoTheBox)
{
    QLineEdit* box = m_slider->valueBox();
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, "0.75");
    // Four typed characters give four signals, so emptying the box from code just before gave
    // none.
    ASSERT_EQ(m_spies->valueF.count(), 4);
    // The values after "0", "0.", "0.7" and "0.75". Each keystroke is applied at once, without
    // waiting for Return.
    const float seen[4] = {0.0f, 0.0f, 0.7f, 0.75f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(m_spies->valueF.at(i).at(0).toFloat(), seen[i]) << i;
    EXPECT_EQ(m_slider->groove()->value(), 75);
    expectCounts(4, 4, 0, "typing");
    QTest::keyClick(box, Qt::Key_Return);
    expectCounts(0, 0, 1, "Return");
    // Qt 5 finishes the edit again when the box loses the focus.
    m_slider->groove()->setFocus();
    expectCounts(0, 0, 1, "leaving the box");
}

TEST_F(KvSliderActions, OutsideUpdatesLeaveAHeldHandleAlone)
{
    const QPoint start = handleCentre();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, start);
    ASSERT_TRUE(m_slider->groove()->isSliderDown());
    // Read after the press, because the press may itself move the handle a little.
    const int held = m_slider->groove()->value();
    m_slider->updateSlider(0.1f);
    // The value 0.1 would stand at position 10, but the groove must not pull the handle away from
    // the mouse. The box has nothing to hold and shows the new value at once.
    EXPECT_EQ(m_slider->groove()->value(), held);
    EXPECT_EQ(m_slider->valueBox()->text(), "0.10");
    m_spies->clear();
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_EQ(m_spies->changed.count(), 1);
}

// --- Groove styles ---------------------------------------------------------------

namespace {

// The keys with a picture of their own, and the picture each shows.
const char* const kImageKeys[][2] = {
    {"SLIDER_TEMP", ":/resources/images/temp.png"},
    {"SLIDER_TINT", ":/resources/images/tint.png"},
    {"SLIDER_BW", ":/resources/images/b2w.png"},
    {"SLIDER_WB", ":/resources/images/w2b.png"},
    {"SLIDER_NEUTRAL", ":/resources/images/neutral.png"},
    {"SLIDER_B2C", ":/resources/images/b2c.png"},
    {"SLIDER_SAT", ":/resources/images/saturation.png"},
    {"SLIDER_CONTRAST", ":/resources/images/w2b.png"},
    {"SLIDER_SMALLCONTRAST", ":/resources/images/w2b.png"},
    {"SLIDER_MEDCONTRAST", ":/resources/images/w2b.png"},
    {"SLIDER_LARGECONTRAST", ":/resources/images/w2b.png"},
    {"SLIDER_LARGESTCONTRAST", ":/resources/images/w2b.png"},
    {"SLIDER_GRAYSCALE", ":/resources/images/grayscale.png"},
    {"SLIDER_CYANRED", ":/resources/images/cyanRed.png"},
    {"SLIDER_MAGENTAGREEN", ":/resources/images/magGreen.png"},
    {"SLIDER_YELLOWBLUE", ":/resources/images/yelBlue.png"},
    {"SLIDER_DETAILSMALL", ":/resources/images/smallDetail.png"},
    {"SLIDER_DETAILMEDIUM", ":/resources/images/mediumDetail.png"},
    {"SLIDER_DETAILLARGE", ":/resources/images/largeDetail.png"},
    {"SLIDER_BOOST", ":/resources/images/saturationboost.png"},
    {"SLIDER_GRAY2WHITE", ":/resources/images/highlights.png"},
    {"SLIDER_BLACK2GRAY", ":/resources/images/shadows.png"},
};

// The colour keys: a thin line of the colour, and hue, saturation and
// luminance pictures named after the colour.
const struct {
    // Used in two forms: as it stands in the key, and in lower case in the file name, so RED gives
    // SLIDER_RED_HUE and hue-red.png.
    const char* name;
    QRgb line;
} kColours[] = {{"RED", qRgb(205, 0, 0)},     {"BLUE", qRgb(0, 0, 205)},   {"YELLOW", qRgb(205, 205, 0)},
                {"GREEN", qRgb(0, 205, 0)},   {"CYAN", qRgb(0, 205, 205)}, {"MAGENTA", qRgb(205, 0, 205)},
                {"ORANGE", qRgb(255, 140, 0)}, {"AQUA", qRgb(0, 255, 255)}, {"PURPLE", qRgb(128, 0, 128)}};

// What the user sees of a groove: a slider with the key, its groove as wide
// as the pictures (150), the handle in the middle; the groove's row through
// its middle, from its left end.
struct DrawnGroove {
    explicit DrawnGroove(const QString& key)
    {
        slider = makeSlider(0, 1, 0.5f, "%5.2f", key);
        slider->updateSlider(0.5f);
        // At the pictures' own width nothing has to be stretched, so pixel x of the groove can be
        // compared with pixel x of the picture.
        slider->groove()->setFixedWidth(150);
        slider->show();
        (void)QTest::qWaitForWindowExposed(slider.get());
        QSlider* g = slider->groove();
        // QSlider's initStyleOption is protected, so the option is filled by hand with the parts
        // the groove's rectangle depends on.
        QStyleOptionSlider opt;
        opt.initFrom(g);
        opt.orientation = Qt::Horizontal;
        opt.minimum = g->minimum();
        opt.maximum = g->maximum();
        opt.sliderPosition = opt.sliderValue = g->value();
        // The widget is passed along so that the style can take the groove's style sheet into
        // account.
        rect = g->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, g);
        shot = g->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The colour at x pixels from the groove's left end, on its middle row.
    QRgb at(int x) const { return shot.pixel(rect.left() + x, rect.center().y()) | 0xff000000u; }
    std::unique_ptr<KvSlider> slider;
    QRect rect;
    QImage shot;
};

// The groove shows the picture: its ends (clear of the handle) have the
// picture's colours there.
void expectShows(const QString& key, const QString& picture)
{
    const DrawnGroove g(key);
    const QImage pic = QImage(picture).convertToFormat(QImage::Format_RGB32);
    // A path missing from the resources gives a null image; stopping here names the picture
    // instead of reporting wrong colours.
    ASSERT_FALSE(pic.isNull()) << qPrintable(picture);
    ASSERT_EQ(pic.width(), 150) << qPrintable(picture);
    const int y = pic.height() / 2;
    // The handle covers the middle near 75, so two points are taken on either side of it, at about
    // the same distance from both ends.
    for (int x : {3, 30, 120, 146})
        EXPECT_EQ(QColor(g.at(x)), QColor(pic.pixel(x, y))) << qPrintable(key) << " at " << x;
}

} // namespace

TEST(KvSliderGroove, EveryKeyShowsItsPicture)
{
    app();
    for (const auto& k : kImageKeys)
        expectShows(k[0], k[1]);
    for (const auto& c : kColours) {
        const QString key = QString("SLIDER_") + c.name;
        const QString lower = QString(c.name).toLower();
        expectShows(key + "_HUE", ":/images/hue-" + lower + ".png");
        expectShows(key + "_SAT", ":/images/sat-" + lower + ".png");
        expectShows(key + "_LUM", ":/images/lumi-" + lower + ".png");
        const DrawnGroove line(key);
        for (int x : {3, 146})
            EXPECT_EQ(QColor(line.at(x)), QColor(c.line)) << qPrintable(key);
        // A line two pixels high: the rows just outside it show no colour.
        EXPECT_NE(QColor(line.shot.pixel(line.rect.left() + 3, line.rect.center().y() - 3)), QColor(c.line));
    }
    // Setting a key later draws the same as building with it; the slider's
    // own look is left alone.
    auto s = makeSlider(0, 1, 0);
    s->setColorBG("SLIDER_TEMP");
    // The slider was built with an empty key, so the style found on the groove can have come from
    // setColorBG alone.
    EXPECT_EQ(s->groove()->styleSheet(), KvSlider::grooveStyle("SLIDER_TEMP"));
    EXPECT_TRUE(s->styleSheet().isEmpty());
}

TEST(KvSliderGroove, UnknownKeysShowThePlainGroove)
{
    app();
    // Keys have to match exactly: wrong case, a trailing space, a trailing underscore or an
    // unlisted colour each lead to the plain picture.
    for (const char* key : {"", "SLIDER_OVERALL", "slider_temp", "SLIDER_RED_", "SLIDER_TEMP ", "SLIDER_PINK_HUE"})
        expectShows(key, ":/resources/images/slider.png");
}

TEST(KvSliderGroove, ActionsApplyTheStyleAgain)
{
    auto s = makeSlider(0, 1, 0.5f, "%5.2f", "SLIDER_TINT");
    // The style is wiped first, so finding it again shows that the slot put it back.
    s->groove()->setStyleSheet(QString());
    ASSERT_TRUE(QMetaObject::invokeMethod(s.get(), "doActionTriggered", Q_ARG(int, 0)));
    EXPECT_EQ(s->groove()->styleSheet(), KvSlider::grooveStyle("SLIDER_TINT"));
}

TEST(KvSliderGroove, ScreenshotOfAllGrooves)
{
    app();
    QWidget sheet;
    // The layout and the sliders belong to the sheet, which deletes them when it leaves scope.
    QVBoxLayout* column = new QVBoxLayout(&sheet);
    column->setSpacing(0);
    QStringList keys;
    for (const auto& k : kImageKeys)
        keys << k[0];
    for (const auto& c : kColours)
        for (const char* suffix : {"", "_HUE", "_SAT", "_LUM"})
            keys << QString("SLIDER_") + c.name + suffix;
    keys << "SLIDER_OVERALL";
    for (const QString& key : keys) {
        // The caption is the key without its first 7 characters, "SLIDER_", so SLIDER_RED_HUE is
        // labelled RED_HUE.
        KvSlider* s = new KvSlider(&sheet, key.mid(7), key, 0, 1, 0.5f, "%5.2f", true, key, 1);
        s->updateSlider(0.5f);
        column->addWidget(s);
    }
    sheet.setStyleSheet("QWidget { background-color: rgb(68,73,77); color: rgb(221,221,221); }");
    // The height is asked for after the rows and the style are in place, since both can change it:
    // 22 picture keys, 36 colour keys and the plain one make 59 rows.
    sheet.resize(360, sheet.sizeHint().height());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    screenshot(&sheet, "controls_groove_styles");
}
