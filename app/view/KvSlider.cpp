/*
 * Keeps one float in step with an integer groove and a text box. toPos multiplies the value by
 * m_scale to get a position, and setValue divides it back, clamps it, refreshes the box and
 * reports it. Drags, step actions and the bracket keys go through setValue, while typed text goes
 * through doValueChanged. updateSlider is the way in for values from the program and emits none of
 * this class's signals, so a parameter and its slider can follow each other without a loop.
 */
#include "app/view/KvSlider.h"

#include "app/view/controlsResources.h"

#include <QApplication>
#include <QDoubleValidator>
#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct ImageGroove {
    const char* key;
    const char* file;
};

// Keys are compared whole, and several contrast keys share one picture. A new row needs a picture
// of that name under :/resources/images/.
const ImageGroove kImageGrooves[] = {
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

struct ColourGroove {
    const char* name;
    const char* rgb;
};

const ColourGroove kColourGrooves[] = {
    {"RED", "205,0,0"},     {"BLUE", "0,0,205"},     {"YELLOW", "205,205,0"},
    {"GREEN", "0,205,0"},   {"CYAN", "0,205,205"},   {"MAGENTA", "205,0,205"},
    {"ORANGE", "255,140,0"}, {"AQUA", "0,255,255"},   {"PURPLE", "128,0,128"},
};

QString imageGroove(const QString& path)
{
    return QStringLiteral("QSlider::groove:horizontal {height: 5px; background-image: url(") + path +
           QStringLiteral(") 1;};");
}

QString colourGroove(const QString& key)
{
    // Each name serves four keys. SLIDER_RED gives a flat rgb(205,0,0) groove, while
    // SLIDER_RED_HUE, _SAT and _LUM give pictures such as :/images/hue-red.png, with the name in
    // lower case.
    for (const ColourGroove& c : kColourGrooves) {
        const QString base = QStringLiteral("SLIDER_") + QLatin1String(c.name);
        const QString lower = QString::fromLatin1(c.name).toLower();
        if (key == base)
            return QStringLiteral("QSlider::groove:horizontal {height: 2px; background-color: rgb(") +
                   QLatin1String(c.rgb) + QStringLiteral(");};");
        if (key == base + QStringLiteral("_HUE"))
            return imageGroove(QStringLiteral(":/images/hue-") + lower + QStringLiteral(".png"));
        if (key == base + QStringLiteral("_SAT"))
            return imageGroove(QStringLiteral(":/images/sat-") + lower + QStringLiteral(".png"));
        if (key == base + QStringLiteral("_LUM"))
            return imageGroove(QStringLiteral(":/images/lumi-") + lower + QStringLiteral(".png"));
    }
    // An empty result tells grooveStyle to fall back to the plain groove.
    return QString();
}

} // namespace

// The fourth character of the format decides the mode: "%1.0f" has a 0 there and gives whole
// numbers with scale 1, while "%1.2f" gives hundredths with scale 100. m_scale is computed from
// m_isInt, so m_isInt must stay declared before it in the class. The start value is stored but not
// shown, so the box stays empty until updateSlider or user input fills it.
KvSlider::KvSlider(QWidget* parent, QString label, QString key, float vmin, float vmax, float value, QString format,
                   bool tracking, QString colorKey, int layout)
    : QWidget(parent), m_slider_p(nullptr), m_label_p(nullptr), m_edit_p(nullptr), m_group_p(nullptr), m_key(key),
      m_min(vmin), m_max(vmax), m_value(value), m_default(value), m_format(format), m_tracking(tracking),
      m_isInt(format.mid(3, 1) == QLatin1String("0")), m_scale(m_isInt ? 1 : 100), m_labelText(label),
      m_colorKey(colorKey)
{
    initControlsResources();
    setupUi(this, label, layout);
    // sliderMoved comes from dragging, not from a setValue call on a released groove. Connecting
    // valueChanged instead would send the program's own updates back out as user changes.
    connect(m_slider_p, &QSlider::sliderMoved, this, &KvSlider::setValue);
    connect(m_slider_p, &QSlider::sliderReleased, this, &KvSlider::doSliderReleased);
    connect(m_slider_p, &QSlider::actionTriggered, this, &KvSlider::doActionTriggered);
    connect(m_edit_p, &QLineEdit::textEdited, this, &KvSlider::doValueChanged);
    connect(m_edit_p, &QLineEdit::editingFinished, this, &KvSlider::doEditFinished);
    setAutoFillBackground(true);
    m_slider_p->installEventFilter(this);
    setFocusPolicy(Qt::ClickFocus);
}

// Truncates toward zero. With scale 100, 0.29 multiplied in single precision rounds to 29, whereas
// in double precision the held value would give 28.9999992 and truncate to 28.
int KvSlider::toPos(float v) const
{
    // The product in single precision, as the value is held; non-finite
    // and huge values must not overflow the groove's int range.
    const double p = std::trunc(static_cast<double>(static_cast<float>(m_scale) * v));
    if (std::isnan(p))
        return 0;
    if (p >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (p <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(p);
}

// Layout 0 puts the label and box above the groove, and 1 to 3 put all three in one row. Any other
// number leaves the parts without a layout.
void KvSlider::setupUi(QWidget* form, QString label, int layout)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("KvSlider"));

    m_slider_p = new QSlider(Qt::Horizontal, form);
    m_slider_p->setRange(toPos(m_min), toPos(m_max));
    m_slider_p->setTracking(m_tracking);
    m_slider_p->setSingleStep(1);

    QFont font10 = m_slider_p->font();
    font10.setPointSize(10);
    m_label_p = new QLabel(form);
    m_label_p->setFont(font10);
    m_label_p->setText(label);
    m_label_p->setBuddy(m_slider_p);

    m_edit_p = new QLineEdit(form);
    // The limit counts the sign and the point, and setText obeys it too: 123.456 is formatted as
    // 123.46 and shown as 123.4. valueBoxWidth cuts its samples to the same five characters.
    m_edit_p->setMaxLength(5);
    if (m_isInt)
        m_edit_p->setValidator(new QIntValidator(toPos(m_min), toPos(m_max), m_edit_p));
    else
        m_edit_p->setValidator(new QDoubleValidator(m_min, m_max, 2, m_edit_p));
    m_edit_p->setFont(font10);
    m_edit_p->setAlignment(Qt::AlignRight);
    m_edit_p->setFocusPolicy(Qt::StrongFocus);
    // The box picture is stretched, not tiled, so a box widened for its
    // longest value keeps one border; the text is light on its dark fill.
    m_edit_p->setStyleSheet(QStringLiteral(
        "border-image: url(:/resources/slider-value-bg.png) 0 0 0 0 stretch stretch; color: rgb(221,221,221);"));
    m_edit_p->setFixedSize(valueBoxWidth(font10), 17);

    if (layout == 0) {
        QHBoxLayout* row = new QHBoxLayout();
        row->addWidget(m_label_p);
        row->addStretch();
        row->addWidget(m_edit_p);
        QVBoxLayout* column = new QVBoxLayout(form);
        column->setSpacing(1);
        column->setContentsMargins(0, 0, 0, 0);
        column->addLayout(row);
        column->addWidget(m_slider_p);
        form->setFixedWidth(200);
    } else if (layout >= 1 && layout <= 3) {
        // The rows keep 5 pixels on the right instead of 15 and 6 between
        // their parts instead of 10: with a label and a value box in our font
        // that is what lets an effect panel's grooves give each of 200
        // positions a pixel of the widest column.
        static const int kMargins[3][4] = {{5, 5, 5, 5}, {0, 5, 0, 5}, {0, 8, 5, 5}};
        static const int kGroove[3] = {150, 95, 140};
        // Layouts count from 1 and the tables from 0, so layout 2 takes the second margin row and
        // a groove of at least 95 pixels.
        const int* m = kMargins[layout - 1];
        QHBoxLayout* row = new QHBoxLayout(form);
        row->setContentsMargins(m[0], m[1], m[2], m[3]);
        row->setSpacing(layout == 1 ? 6 : 10);
        if (layout == 1)
            row->setAlignment(Qt::AlignRight);
        row->addWidget(m_label_p, 0, Qt::AlignRight);
        // The groove takes the row's free width.
        row->addWidget(m_slider_p, 1);
        row->addWidget(m_edit_p, 0, Qt::AlignRight);
        m_label_p->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_slider_p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_slider_p->setMinimumWidth(kGroove[layout - 1]);
    }
    updateBGColor();
}

// Measures the text's size hint, not the current width, so call it again after a label's text
// changes. The pointers must not be null; an empty list does nothing.
void KvSlider::alignLabels(const QList<KvSlider*>& sliders)
{
    int widest = 0;
    for (KvSlider* s : sliders)
        widest = std::max(widest, s->m_label_p->sizeHint().width());
    for (KvSlider* s : sliders)
        s->m_label_p->setMinimumWidth(widest);
}

void KvSlider::keepStepsApart()
{
    // Beyond a few hundred positions no column can give each its pixel.
    const long long steps = static_cast<long long>(m_slider_p->maximum()) - m_slider_p->minimum();
    if (steps <= 0 || steps > 250)
        return;
    QStyleOptionSlider opt;
    opt.initFrom(m_slider_p);
    opt.orientation = Qt::Horizontal;
    const int handle = m_slider_p->style()->pixelMetric(QStyle::PM_SliderLength, &opt, m_slider_p);
    // The handle travels the groove's width less its own length, so that length is added. A range
    // of -1 to 1 in hundredths has 200 steps, and an 11 pixel handle then needs 211 pixels. A
    // larger minimum set earlier is kept.
    m_slider_p->setMinimumWidth(std::max(m_slider_p->minimumWidth(), static_cast<int>(steps) + handle));
}

int KvSlider::valueBoxWidth(const QFont& font) const
{
    // The usual 33 pixels, or the widest value the range can show with two
    // pixels each side and one for the cursor.
    const QFontMetrics fm(font);
    int widest = 0;
    for (float v : {m_min, m_max}) {
        const QString text = m_isInt ? QString::number(static_cast<long long>(std::trunc(v)))
                                     : QString::number(static_cast<double>(v), 'f', 2).left(5);
        widest = std::max(widest, fm.horizontalAdvance(text));
    }
    return std::max(33, widest + 5);
}

void KvSlider::retranslateUi(QWidget*)
{
    m_label_p->setText(QApplication::translate("KvSlider", "TextLabel"));
}

// Whole numbers are truncated as in toPos, so 2.7 shows as 2 and sits at position 2. setText does
// not emit textEdited, so doValueChanged is not triggered from here.
void KvSlider::showValue()
{
    if (m_isInt)
        m_edit_p->setText(QString::number(static_cast<long long>(std::trunc(m_value))));
    else
        m_edit_p->setText(QString::number(static_cast<double>(m_value), 'f', 2));
}

// The argument's type picks the overload: toPos returns an int, otherwise the float goes out. A
// listener must connect to the overload of the slider's mode, since the other stays silent.
void KvSlider::emitValue(float v)
{
    if (m_isInt)
        emit valueChanged(toPos(v));
    else
        emit valueChanged(v);
}

// Hides the non-virtual QWidget::setToolTip, so a call through a QWidget pointer sets the tip on
// the whole widget instead of the groove.
void KvSlider::setToolTip(const QString& tip)
{
    m_slider_p->setToolTip(tip);
}

QString KvSlider::grooveStyle(const QString& key)
{
    for (const ImageGroove& g : kImageGrooves) {
        if (key == QLatin1String(g.key))
            return imageGroove(QStringLiteral(":/resources/images/") + QLatin1String(g.file));
    }
    const QString colour = colourGroove(key);
    if (!colour.isEmpty())
        return colour;
    return imageGroove(QStringLiteral(":/resources/images/slider.png"));
}

void KvSlider::updateBGColor()
{
    m_slider_p->setStyleSheet(grooveStyle(m_colorKey));
}

void KvSlider::setColorBG(QString key)
{
    m_colorKey = key;
    updateBGColor();
}

void KvSlider::setFormat(QString format)
{
    m_format = format;
    m_isInt = m_format.mid(3, 1) == QLatin1String("0");
}

// A value outside the range becomes the default and is not clamped as in setValue: with a range of
// 0 to 1 and a default of 0.5, 1.2 shows as 0.50.
void KvSlider::updateSlider(float v)
{
    m_value = v;
    // Also catches NaN, which no comparison would.
    if (!(v <= m_max))
        m_value = m_default;
    if (m_min > m_value)
        m_value = m_default;
    // While the user holds the handle the groove is left alone, so an incoming value cannot pull
    // it away; the box still follows.
    if (!m_slider_p->isSliderDown())
        m_slider_p->setValue(toPos(m_value));
    showValue();
}

void KvSlider::setValue(int pos)
{
    // The clamp below is needed because step actions can ask for a position past the end: with a
    // maximum of 1, position 105 becomes 1.05 and then 1.
    m_value = static_cast<float>(pos) / static_cast<float>(m_scale);
    if (m_value > m_max)
        m_value = m_max;
    if (m_min > m_value)
        m_value = m_min;
    showValue();
    emitValue(m_value);
    if (m_tracking)
        emit sliderMoved(this);
}

void KvSlider::doSliderReleased()
{
    emit sliderChanged(this);
}

void KvSlider::doSliderPressed() {}

// Qt reports the end of editing on Return and on loss of focus, so this may be sent with the value
// unchanged.
void KvSlider::doEditFinished()
{
    emit sliderChanged(this);
}

void KvSlider::doActionTriggered(int action)
{
    // Qt emits actionTriggered before the groove takes its new value, so value() is still the old
    // one and the target is worked out here.
    const int value = m_slider_p->value();
    int target = 0;
    bool final = true;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: target = value + m_slider_p->singleStep(); break;
    case QAbstractSlider::SliderSingleStepSub: target = value - m_slider_p->singleStep(); break;
    // Ten positions match QSlider's default page step, which setupUi leaves as it is; in
    // hundredths that is 0.10.
    case QAbstractSlider::SliderPageStepAdd: target = value + 10; break;
    case QAbstractSlider::SliderPageStepSub: target = value - 10; break;
    case QAbstractSlider::SliderToMinimum: target = toPos(m_min); break;
    case QAbstractSlider::SliderToMaximum: target = toPos(m_max); break;
    case QAbstractSlider::SliderMove:
        // For a move, sliderPosition already holds the new place. The drag is still going on, so
        // sliderChanged is left to the release.
        target = m_slider_p->sliderPosition();
        final = false;
        break;
    default:
        updateBGColor();
        return;
    }
    setValue(target);
    if (final)
        emit sliderChanged(this);
    updateBGColor();
}

// Runs on each keystroke, so the text may be half typed; an empty box or a lone minus sign counts
// as 0. The box is not rewritten through showValue, which would move the cursor while the user
// types.
void KvSlider::doValueChanged(QString text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    m_value = ok ? static_cast<float>(v) : 0.0f;
    m_slider_p->setValue(toPos(m_value));
    emitValue(m_value);
    if (m_tracking)
        emit sliderMoved(this);
}

bool KvSlider::eventFilter(QObject* obj, QEvent* event)
{
    // Stops the wheel before the groove handles it; otherwise scrolling with the pointer over a
    // slider would change its value.
    if (obj == m_slider_p && event->type() == QEvent::Wheel)
        return true;
    return QWidget::eventFilter(obj, event);
}

// Sends the default out but leaves m_value, the groove and the box as they are. They change when
// updateSlider is called with the new value.
void KvSlider::mouseDoubleClickEvent(QMouseEvent*)
{
    emitValue(m_default);
    emit sliderChanged(this);
}

void KvSlider::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    if (event->key() == Qt::Key_BracketRight)
        step = 10;
    else if (event->key() == Qt::Key_BracketLeft)
        step = -10;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The groove clamps the sum to its range, and reading it back gives setValue a valid position:
    // 95 plus 10 ends at 100 when that is the maximum. The second call is needed because changing
    // the groove from code does not reach setValue.
    m_slider_p->setValue(m_slider_p->value() + step);
    setValue(m_slider_p->value());
    emit sliderChanged(this);
}

void KvSlider::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
    QWidget::changeEvent(event);
}
