#pragma once
// The readability walk's eye, shared by the window's and the update boxes'
// tests: one look at a top-level widget checks that every visible text fits
// the room its widget gives it, that every widget with a text lies whole
// inside its ancestors, that texts keep a contrast of at least 4.5:1 (WCAG
// AA) against what is drawn behind them, and that one step of an effect
// slider's value box moves its handle by at least one pixel.
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvSlider.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace readability {

// One row of the failure table; keyed so a widget seen on many pages is
// listed once.
struct Finding {
    QString widget;
    QString text;
    QString problem;
};

class Findings {
public:
    void add(QWidget* w, QWidget* top, const QString& text, const QString& problem)
    {
        const QString where = pathOf(w, top);
        m_rows.emplace(where + QLatin1Char('|') + text + QLatin1Char('|') + problem.section(QLatin1Char(':'), 0, 0),
                       Finding{where, text, problem});
    }
    bool empty() const { return m_rows.empty(); }
    std::string table() const
    {
        QString out = QStringLiteral("\n%1 | %2 | %3\n").arg(QStringLiteral("widget"), -60).arg(QStringLiteral("text"), -22).arg(QStringLiteral("problem"));
        for (const auto& r : m_rows)
            out += QStringLiteral("%1 | %2 | %3\n").arg(r.second.widget, -60).arg(QLatin1Char('"') + r.second.text + QLatin1Char('"'), -22).arg(r.second.problem);
        return out.toStdString();
    }

private:
    static QString pathOf(QWidget* w, QWidget* top)
    {
        QStringList parts;
        for (QWidget* p = w; p && p != top; p = p->parentWidget()) {
            QString name = QString::fromLatin1(p->metaObject()->className());
            if (!p->objectName().isEmpty() && p->objectName() != name)
                name += QLatin1Char('#') + p->objectName();
            parts.prepend(name);
            if (parts.size() == 3)
                break;
        }
        return parts.join(QLatin1Char('>'));
    }
    std::map<QString, Finding> m_rows;
};

// The longest line of a text as it is drawn (rich text as plain).
inline QString drawnLine(const QString& text, bool rich)
{
    QString plain = text;
    if (rich) {
        QTextDocument doc;
        doc.setHtml(text);
        plain = doc.toPlainText();
    }
    QString longest;
    for (const QString& line : plain.split(QLatin1Char('\n')))
        if (line.size() > longest.size())
            longest = line;
    return longest;
}

inline double luminance(QRgb c)
{
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

inline double contrast(QRgb a, QRgb b)
{
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// What lies behind the text of a region: the median (by luminance) of the
// pixels that differ clearly from the text colour, so neither the text, nor
// a background's gradient, nor a few edge pixels decide it. A region with
// no such pixel has the text colour for background.
inline QRgb backgroundOf(const QImage& shot, const QRect& r, QRgb text)
{
    std::vector<std::pair<double, QRgb>> behind;
    const QRect area = r.intersected(shot.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = shot.pixel(x, y) | 0xff000000u;
            if (contrast(c, text) >= 1.5)
                behind.emplace_back(luminance(c), c);
        }
    if (behind.empty())
        return text;
    std::nth_element(behind.begin(), behind.begin() + behind.size() / 2, behind.end());
    return behind[behind.size() / 2].second;
}

// The pixel of a region that stands out most from the background: the core
// of the drawn text.
inline QRgb strongestPixel(const QImage& shot, const QRect& r, QRgb bg)
{
    QRgb best = bg;
    double most = 1.0;
    const QRect area = r.intersected(shot.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = shot.pixel(x, y) | 0xff000000u;
            const double k = contrast(c, bg);
            if (k > most) {
                most = k;
                best = c;
            }
        }
    return best;
}

inline QString rgbText(QRgb c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// Room a widget gives its text, or -1 for a widget without text to check.
inline int roomFor(QWidget* w, QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap())
            return -1;
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        text = drawnLine(label->text(), rich);
        int indent = label->indent();
        if (indent < 0)
            indent = label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        const bool horizontalIndent = label->alignment() & (Qt::AlignLeft | Qt::AlignRight);
        return label->contentsRect().width() - 2 * label->margin() - (horizontalIndent ? indent : 0);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        text = edit->displayText();
        if (text.isEmpty())
            return -1;
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        const QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
        const QMargins m = edit->textMargins();
        // The line edit keeps two pixels each side and one for the cursor.
        return r.width() - m.left() - m.right() - 4 - 1;
    }
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!button || button->text().trimmed().isEmpty())
        return -1;
    if (auto* tool = qobject_cast<QToolButton*>(w))
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return -1;
    text = button->text().trimmed();
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(w))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(w))
        element = QStyle::SE_RadioButtonContents;
    int room = button->style()->subElementRect(element, &opt, button).width();
    if (element == QStyle::SE_PushButtonContents && !button->icon().isNull())
        room -= button->iconSize().width() + 4;
    return room;
}

// What of w's rectangle (window coordinates) its ancestors cut off, as
// text; empty when nothing is. A scroll area's viewport may hide what lies
// above or below it (scrolling reaches it): shown tells whether all of w is
// in view now.
inline QString cutBy(QWidget* w, QWidget* top, bool& shown)
{
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    shown = true;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRect pr(p->mapTo(top, QPoint(0, 0)), p->size());
        auto* area = p->parentWidget() ? qobject_cast<QAbstractScrollArea*>(p->parentWidget()) : nullptr;
        const bool viewport = area && area->viewport() == p;
        const bool inside = viewport ? (r.left() >= pr.left() && r.right() <= pr.right()) : pr.contains(r);
        if (!inside)
            return QStringLiteral("outside %1 (%2,%3 %4x%5 in %6,%7 %8x%9)")
                .arg(QString::fromLatin1(p->metaObject()->className()))
                .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                .arg(pr.x()).arg(pr.y()).arg(pr.width()).arg(pr.height());
        if (viewport) {
            shown = shown && pr.contains(r);
            r = r.intersected(pr);
            if (r.isEmpty())
                return QString();
        }
        if (p == top)
            break;
    }
    return QString();
}

// Texts whose contrast is measured: labels, value boxes, check and radio
// boxes, and buttons that show a text (preset names, dialog buttons).
inline bool checksContrast(QWidget* w)
{
    return qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w);
}

inline bool insideMaskPanel(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<KvEffectMaskWidget*>(p))
            return true;
    return false;
}

// One look at what the window shows now.
inline void look(QWidget* top, Findings& findings)
{
    QApplication::processEvents();
    const QImage shot = top->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != top)
            continue;
        QString text;
        const int room = roomFor(w, text);
        const bool hasText = room >= 0 || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w);
        if (room >= 0) {
            const int need = QFontMetrics(w->font()).horizontalAdvance(text);
            if (need > room)
                findings.add(w, top, text, QStringLiteral("clipped: needs %1 px, has %2").arg(need).arg(room));
        }
        bool shown = true;
        if (hasText || qobject_cast<QSlider*>(w)) {
            const QString cut = cutBy(w, top, shown);
            if (!cut.isEmpty()) {
                findings.add(w, top, text, QStringLiteral("hidden: ") + cut);
                shown = false;
            }
        }
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            const int space = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
            for (int i = 0; i < tabs->count(); ++i) {
                const int need = tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) + space;
                if (need > tabs->tabRect(i).width())
                    findings.add(w, top, tabs->tabText(i),
                                 QStringLiteral("clipped: tab needs %1 px, has %2").arg(need).arg(tabs->tabRect(i).width()));
            }
        }
        if (room >= 0 && shown && w->isEnabled() && checksContrast(w)) {
            const QRect area(w->mapTo(top, w->contentsRect().topLeft()), w->contentsRect().size());
            const QRect px(QPoint(int(area.left() * dpr), int(area.top() * dpr)),
                           QSize(int(area.width() * dpr), int(area.height() * dpr)));
            const QPalette::ColorRole role = qobject_cast<QLineEdit*>(w) ? QPalette::Text : w->foregroundRole();
            const QRgb fg = w->palette().color(QPalette::Active, role).rgb();
            const QRgb bg = backgroundOf(shot, px, fg);
            const QRgb drawn = strongestPixel(shot, px, bg);
            const double k = contrast(fg, bg);
            const double kd = contrast(drawn, bg);
            // A button's sheet may colour its text by state (checked,
            // hovered), which its palette does not follow: what is drawn
            // decides there.
            const bool paletteDrawn = !qobject_cast<QPushButton*>(w) && !qobject_cast<QToolButton*>(w);
            if ((paletteDrawn && k < 4.5) || kd < 4.5)
                findings.add(w, top, text,
                             QStringLiteral("contrast: %1 on %2 is %3:1 (drawn %4, %5:1)")
                                 .arg(rgbText(fg), rgbText(bg))
                                 .arg(k, 0, 'f', 2)
                                 .arg(rgbText(drawn))
                                 .arg(kd, 0, 'f', 2));
        }
        if (auto* groove = qobject_cast<QSlider*>(w)) {
            // The effects' own sliders; the mask panel's rows, beside their
            // titled boxes' margins, have no room for 200 pixels.
            if (!qobject_cast<KvSlider*>(groove->parentWidget()) || insideMaskPanel(groove))
                continue;
            QStyleOptionSlider opt;
            opt.initFrom(groove);
            opt.orientation = groove->orientation();
            opt.minimum = groove->minimum();
            opt.maximum = groove->maximum();
            opt.sliderPosition = groove->sliderPosition();
            opt.sliderValue = groove->value();
            const QRect handle = groove->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, groove);
            const int travel = groove->width() - handle.width();
            const int steps = groove->maximum() - groove->minimum();
            if (travel < steps)
                findings.add(w, top, qobject_cast<KvSlider*>(groove->parentWidget())->label()->text(),
                             QStringLiteral("coarse: %1 steps over %2 px").arg(steps).arg(travel));
        }
    }
}


// The picture of a check box's indicator as drawn now.
inline QImage indicatorOf(QCheckBox* box)
{
    QStyleOptionButton opt;
    opt.initFrom(box);
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
    return box->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
}

// The share of pixels (0..1) whose colours stand apart (contrast >= 1.5)
// between two pictures of one size.
inline double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (contrast(a.pixel(x, y) | 0xff000000u, b.pixel(x, y) | 0xff000000u) >= 1.5)
                ++differ;
    return double(differ) / (a.width() * a.height());
}

} // namespace readability
