// The parameter slider: value and groove positions, the value box, the
// signals each user action gives, and the groove styles.
#include "app/view/KvSlider.h"

#include "controls_support.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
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

std::unique_ptr<KvSlider> makeSlider(float vmin, float vmax, float value, const QString& format = "%5.2f",
                                     const QString& colour = QString(), int layout = 1)
{
    app();
    return std::make_unique<KvSlider>(nullptr, "Amount", "amount", vmin, vmax, value, format, true, colour, layout);
}

// Counts of the slider's four signals.
struct Spies {
    explicit Spies(KvSlider* s)
        : valueF(s, qOverload<float>(&KvSlider::valueChanged)), valueI(s, qOverload<int>(&KvSlider::valueChanged)),
          moved(s, &KvSlider::sliderMoved), changed(s, &KvSlider::sliderChanged)
    {
    }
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
    ASSERT_TRUE(QMetaObject::invokeMethod(s, slot, Q_ARG(int, pos)));
}

void editText(KvSlider* s, const QString& text)
{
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
    const Case cases[] = {{"%5.2f", false, 100, 100}, {"%3.0f", true, 1, 1},   {"%4.1f", false, 100, 100},
                          {"%2f", false, 100, 100},   {"", false, 100, 100},   {"%10f", false, 100, 100},
                          {"%5.0f", true, 1, 1}};
    for (const Case& c : cases) {
        auto s = makeSlider(0, 1, 0.5f, c.format);
        EXPECT_EQ(s->isInt(), c.isInt) << c.format;
        EXPECT_EQ(s->scale(), c.scale) << c.format;
        EXPECT_EQ(s->groove()->minimum(), 0) << c.format;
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
    EXPECT_LE(s->valueBox()->fontMetrics().horizontalAdvance("-1.00") + 5, s->valueBox()->width());
    EXPECT_EQ(s->valueBox()->styleSheet(),
              "border-image: url(:/resources/slider-value-bg.png) 0 0 0 0 stretch stretch; color: rgb(221,221,221);");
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

    const int widths[4] = {0, 150, 95, 140};
    for (int code = 1; code <= 3; ++code)
        EXPECT_EQ(makeSlider(0, 1, 0, "%5.2f", QString(), code)->groove()->minimumWidth(), widths[code]) << code;
    // Asked to, a groove gives each of its positions a pixel at least; a
    // range of thousands keeps the layout's width.
    auto fine = makeSlider(-1, 1, 0);
    fine->keepStepsApart();
    EXPECT_GT(fine->groove()->minimumWidth(), 200);
    auto coarse = makeSlider(0, 5000, 0, "%3.0f");
    coarse->keepStepsApart();
    EXPECT_EQ(coarse->groove()->minimumWidth(), 150);
    EXPECT_EQ(makeSlider(0, 1, 0, "%5.2f", QString(), 0)->width(), 200);
    EXPECT_EQ(makeSlider(0, 1, 0, "%5.2f", QString(), 7)->layout(), nullptr);
}

TEST(KvSlider, GroovePositionGivesValue)
{
    auto s = makeSlider(0, 1, 0.5f);
    Spies spies(s.get());
    invoke(s.get(), "setValue", 37);
    EXPECT_FLOAT_EQ(s->m_value, 0.37f);
    EXPECT_EQ(s->valueBox()->text(), "0.37");
    ASSERT_EQ(spies.valueF.count(), 1);
    EXPECT_FLOAT_EQ(spies.valueF.at(0).at(0).toFloat(), 0.37f);
    EXPECT_EQ(spies.moved.count(), 1);
    EXPECT_EQ(spies.changed.count(), 0);

    // Beyond the range: the nearer bound.
    invoke(s.get(), "setValue", 250);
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
    EXPECT_EQ(spies.values() + spies.moved.count() + spies.changed.count(), 0);
}

TEST(KvSlider, IntegerModeTruncatesTowardZero)
{
    auto s = makeSlider(-5, 5, -2.7f, "%3.0f");
    Spies spies(s.get());
    s->updateSlider(-2.7f);
    EXPECT_EQ(s->valueBox()->text(), "-2");
    EXPECT_EQ(s->groove()->value(), -2);
    QTest::mouseDClick(s->label(), Qt::LeftButton);
    ASSERT_EQ(spies.valueI.count(), 1);
    EXPECT_EQ(spies.valueI.at(0).at(0).toInt(), -2);
    EXPECT_EQ(spies.valueF.count(), 0);
}

TEST(KvSlider, BoxHoldsFiveCharacters)
{
    auto s = makeSlider(0, 200, 0);
    s->updateSlider(100.0f);
    EXPECT_EQ(s->valueBox()->text(), "100.0");
    s->updateSlider(99.5f);
    EXPECT_EQ(s->valueBox()->text(), "99.50");
}

TEST(KvSlider, HugeRangesStayInsideTheGroove)
{
    auto s = makeSlider(-1e12f, 1e12f, 0);
    EXPECT_EQ(s->groove()->minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(s->groove()->maximum(), std::numeric_limits<int>::max());
    s->updateSlider(5e11f);
    EXPECT_EQ(s->groove()->value(), std::numeric_limits<int>::max());
}

TEST(KvSlider, BoxTextsThatAreNoNumberCountAsZero)
{
    auto s = makeSlider(-1, 1, 0.5f);
    Spies spies(s.get());
    for (const char* text : {"", "-", ".", "0.4"}) {
        editText(s.get(), text);
        const float expected = QString(text) == "0.4" ? 0.4f : 0.0f;
        EXPECT_FLOAT_EQ(s->m_value, expected) << text;
        EXPECT_EQ(s->groove()->value(), int(std::trunc(expected * 100))) << text;
    }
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
    EXPECT_EQ(s->valueBox()->text(), "0.90");
    EXPECT_EQ(s->groove()->value(), 90);
}

TEST(KvSlider, LanguageChangeRetranslatesTheLabel)
{
    auto s = makeSlider(0, 1, 0.5f);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(s.get(), &change);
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_slider.get()));
        m_spies = std::make_unique<Spies>(m_slider.get());
    }
    QWindow* window() const { return m_slider->windowHandle(); }
    QPoint inWindow(QWidget* w, QPoint p) const { return w->mapTo(m_slider.get(), p); }
    QPoint handleCentre() const
    {
        QSlider* g = m_slider->groove();
        const int x = QStyle::sliderPositionFromValue(g->minimum(), g->maximum(), g->value(), g->width());
        return inWindow(g, QPoint(std::min(std::max(x, 5), g->width() - 5), g->height() / 2));
    }
    void expectCounts(int values, int moved, int changed, const char* what)
    {
        EXPECT_EQ(m_spies->values(), values) << what;
        EXPECT_EQ(m_spies->moved.count(), moved) << what;
        EXPECT_EQ(m_spies->changed.count(), changed) << what;
        m_spies->clear();
    }

    std::unique_ptr<KvSlider> m_slider;
    std::unique_ptr<Spies> m_spies;
};

TEST_F(KvSliderActions, DraggingTheHandle)
{
    const QPoint start = handleCentre();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, start);
    // The press itself sets the handle where it was caught.
    EXPECT_EQ(m_spies->changed.count(), 0);
    m_spies->clear();
    QTest::mouseMove(window(), start + QPoint(20, 0));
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
    EXPECT_GT(m_slider->m_value, 0.75f);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at);
    expectCounts(0, 0, 1, "release");
}

TEST_F(KvSliderActions, KeysOnTheGroove)
{
    m_slider->groove()->setFocus();
    const struct {
        Qt::Key key;
        int pos;
    } cases[] = {{Qt::Key_Right, 51}, {Qt::Key_Left, 50}, {Qt::Key_PageUp, 60}, {Qt::Key_PageDown, 50},
                 {Qt::Key_End, 100},  {Qt::Key_Home, 0}};
    for (const auto& c : cases) {
        QTest::keyClick(m_slider->groove(), c.key);
        EXPECT_EQ(m_slider->groove()->value(), c.pos) << c.key;
        EXPECT_FLOAT_EQ(m_slider->m_value, c.pos / 100.0f) << c.key;
        expectCounts(1, 1, 1, "groove key");
    }
}

TEST_F(KvSliderActions, BracketKeysStepByTen)
{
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
    EXPECT_FLOAT_EQ(m_slider->m_value, 1.0f);
}

TEST_F(KvSliderActions, TypingIntoTheBox)
{
    QLineEdit* box = m_slider->valueBox();
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, "0.75");
    ASSERT_EQ(m_spies->valueF.count(), 4);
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
    const int held = m_slider->groove()->value();
    m_slider->updateSlider(0.1f);
    EXPECT_EQ(m_slider->groove()->value(), held);
    EXPECT_EQ(m_slider->valueBox()->text(), "0.10");
    m_spies->clear();
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_EQ(m_spies->changed.count(), 1);
}

// --- Groove styles ---------------------------------------------------------------

namespace {

const char* const kImageKeys[][2] = {
    {"SLIDER_TEMP", "temp.png"},
    {"SLIDER_TINT", "tint.png"},
    {"SLIDER_BW", "b2w.png"},
    {"SLIDER_WB", "w2b.png"},
    {"SLIDER_NEUTRAL", "neutral.png"},
    {"SLIDER_B2C", "b2c.png"},
    {"SLIDER_SAT", "saturation.png"},
    {"SLIDER_CONTRAST", "w2b.png"},
    {"SLIDER_SMALLCONTRAST", "w2b.png"},
    {"SLIDER_MEDCONTRAST", "w2b.png"},
    {"SLIDER_LARGECONTRAST", "w2b.png"},
    {"SLIDER_LARGESTCONTRAST", "w2b.png"},
    {"SLIDER_GRAYSCALE", "grayscale.png"},
    {"SLIDER_CYANRED", "cyanRed.png"},
    {"SLIDER_MAGENTAGREEN", "magGreen.png"},
    {"SLIDER_YELLOWBLUE", "yelBlue.png"},
    {"SLIDER_DETAILSMALL", "smallDetail.png"},
    {"SLIDER_DETAILMEDIUM", "mediumDetail.png"},
    {"SLIDER_DETAILLARGE", "largeDetail.png"},
    {"SLIDER_BOOST", "saturationboost.png"},
    {"SLIDER_GRAY2WHITE", "highlights.png"},
    {"SLIDER_BLACK2GRAY", "shadows.png"},
};

const char* const kColours[][2] = {{"RED", "205,0,0"},     {"BLUE", "0,0,205"},   {"YELLOW", "205,205,0"},
                                   {"GREEN", "0,205,0"},   {"CYAN", "0,205,205"}, {"MAGENTA", "205,0,205"},
                                   {"ORANGE", "255,140,0"}, {"AQUA", "0,255,255"}, {"PURPLE", "128,0,128"}};

QString imageSheet(const QString& path)
{
    return "QSlider::groove:horizontal {height: 5px; background-image: url(" + path + ") 1;};";
}

// Every key of the table with the sheet it must give.
QList<QPair<QString, QString>> allGrooves()
{
    QList<QPair<QString, QString>> all;
    for (const auto& k : kImageKeys)
        all.append({k[0], imageSheet(QString(":/resources/images/") + k[1])});
    for (const auto& c : kColours) {
        const QString key = QString("SLIDER_") + c[0];
        const QString lower = QString(c[0]).toLower();
        all.append({key, QString("QSlider::groove:horizontal {height: 2px; background-color: rgb(") + c[1] + ");};"});
        all.append({key + "_HUE", imageSheet(":/images/hue-" + lower + ".png")});
        all.append({key + "_SAT", imageSheet(":/images/sat-" + lower + ".png")});
        all.append({key + "_LUM", imageSheet(":/images/lumi-" + lower + ".png")});
    }
    return all;
}

} // namespace

TEST(KvSliderGroove, EveryKeyGivesItsSheet)
{
    const auto all = allGrooves();
    ASSERT_EQ(all.size(), 58);
    auto s = makeSlider(0, 1, 0);
    for (const auto& g : all) {
        s->setColorBG(g.first);
        EXPECT_EQ(s->groove()->styleSheet(), g.second) << g.first.toStdString();
        EXPECT_TRUE(s->styleSheet().isEmpty());
    }
    EXPECT_EQ(KvSlider::grooveStyle("SLIDER_TEMP"),
              "QSlider::groove:horizontal {height: 5px; background-image: url(:/resources/images/temp.png) 1;};");
    EXPECT_EQ(KvSlider::grooveStyle("SLIDER_RED"),
              "QSlider::groove:horizontal {height: 2px; background-color: rgb(205,0,0);};");
    EXPECT_EQ(KvSlider::grooveStyle("SLIDER_RED_HUE"),
              "QSlider::groove:horizontal {height: 5px; background-image: url(:/images/hue-red.png) 1;};");
}

TEST(KvSliderGroove, UnknownKeysGetThePlainGroove)
{
    const QString plain = imageSheet(":/resources/images/slider.png");
    for (const char* key : {"", "SLIDER_OVERALL", "slider_temp", "SLIDER_RED_", "SLIDER_TEMP ", "SLIDER_PINK_HUE"})
        EXPECT_EQ(KvSlider::grooveStyle(key), plain) << key;
    EXPECT_EQ(makeSlider(0, 1, 0, "%5.2f", "SLIDER_OVERALL")->groove()->styleSheet(), plain);
}

TEST(KvSliderGroove, EveryPictureIsThere)
{
    app();
    makeSlider(0, 1, 0); // registers the resources
    const QRegularExpression url("url\\(([^)]*)\\)");
    QStringList paths = {":/resources/slider-value-bg.png", ":/resources/images/slider.png"};
    for (const auto& g : allGrooves()) {
        const auto m = url.match(g.second);
        if (m.hasMatch())
            paths.append(m.captured(1));
    }
    for (const QString& p : paths)
        EXPECT_FALSE(QPixmap(p).isNull()) << p.toStdString();
}

TEST(KvSliderGroove, ActionsApplyTheStyleAgain)
{
    auto s = makeSlider(0, 1, 0.5f, "%5.2f", "SLIDER_TINT");
    s->groove()->setStyleSheet(QString());
    ASSERT_TRUE(QMetaObject::invokeMethod(s.get(), "doActionTriggered", Q_ARG(int, 0)));
    EXPECT_EQ(s->groove()->styleSheet(), KvSlider::grooveStyle("SLIDER_TINT"));
}

TEST(KvSliderGroove, ScreenshotOfAllGrooves)
{
    app();
    QWidget sheet;
    QVBoxLayout* column = new QVBoxLayout(&sheet);
    column->setSpacing(0);
    QList<QPair<QString, QString>> all = allGrooves();
    all.append({"SLIDER_OVERALL", QString()});
    for (const auto& g : all) {
        KvSlider* s = new KvSlider(&sheet, g.first.mid(7), g.first, 0, 1, 0.5f, "%5.2f", true, g.first, 1);
        s->updateSlider(0.5f);
        column->addWidget(s);
    }
    sheet.setStyleSheet("QWidget { background-color: rgb(68,73,77); color: rgb(221,221,221); }");
    sheet.resize(360, sheet.sizeHint().height());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    screenshot(&sheet, "controls_groove_styles");
}
