// The window reads at a glance. Over a photo-sized picture with both real
// effects open (every group page and every navigator page shown once) and
// preset rows in each of their looks, every visible text fits the room its
// widget gives it, every widget lies whole inside the window, labels,
// headers, buttons and value boxes keep a contrast of at least 4.5:1 (WCAG
// AA) against what is drawn behind them, and one step of an effect slider's
// value box moves its handle by at least one pixel. The dialogs and boxes of
// the window are held to the same, and a check box's two states look
// different. The program's copy under window_scale2 runs the same at twice
// the pixel density.
#include "windowsupport.h"

#include "common/readability.h"

#include "app/presets/KVPresetItemWidget.h"
#include "app/presets/KvPresets.h"
#include "app/presets/KvSavePresetDialog.h"
#include "app/shell/KvPreferencesDialog.h"
#include "app/shell/KvRunMode.h"
#include "app/view/KvEfxStackUi.h"
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvGroupHeader.h"
#include "app/view/KvSlider.h"
#include "app/view/KvTfxHeader.h"
#include "engine/TfxStack.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace readability;

// Looks at the window with the effect panels scrolled from top to bottom;
// with a name, keeps screenshots of the top and the bottom.
void walk(MyMainWindow* top, Findings& findings, const QString& shot = QString())
{
    QScrollArea* area = top->efxStackUi()->findChild<QScrollArea*>();
    QScrollBar* bar = area->verticalScrollBar();
    for (int v = 0;; v += std::max(1, area->viewport()->height() / 2)) {
        bar->setValue(std::min(v, bar->maximum()));
        look(top, findings);
        if (!shot.isEmpty() && (v == 0 || v >= bar->maximum()))
            std::printf("screenshot: %s\n", qPrintable(saveShot(top, shot + (v == 0 ? "-top" : "-bottom"))));
        if (v >= bar->maximum())
            break;
    }
    bar->setValue(0);
}

void press(QWidget* w)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Opens both effects and all their groups, then shows every tab page of
// every panel and every navigator page, walking the window each time.
Findings walkEverything(MyMainWindow* w, const QString& shot)
{
    Findings findings;
    MyMainWindowProbe probe(w);
    for (int i = 0; i < w->tfxStack()->numTfxs(); ++i) {
        w->effectHeader(i)->setExpand(true);
        for (KvGroupHeader* h : w->effectPanel(i)->groupHeaders())
            if (h && !h->isExpanded())
                press(h);
    }
    pump(50);
    walk(w, findings, shot);
    for (int i = 0; i < w->tfxStack()->numTfxs(); ++i) {
        KvEffectUiWidget* panel = w->effectPanel(i);
        // The tab pages, and the mask panel's tool pages (brush, gradient,
        // colour range, smart feather).
        QList<QStackedWidget*> stacks = panel->tabStacks();
        if (panel->maskWidget())
            stacks += panel->maskWidget()->findChildren<QStackedWidget*>();
        for (QStackedWidget* stack : stacks) {
            if (!stack)
                continue;
            const int shown = stack->currentIndex();
            for (int page = 0; page < stack->count(); ++page) {
                stack->setCurrentIndex(page);
                walk(w, findings);
            }
            stack->setCurrentIndex(shown);
        }
    }
    for (int tab : {1, 2, 3, 0}) {
        probe.navTab(tab)->click();
        walk(w, findings);
    }
    return findings;
}

// Three rows in the preset panel: the first in the normal look, the second
// selected, the third a favourite. (The hovered look is the row tests'
// business: a hover here slides the preview in over the window.)
void addPresetRows(MyMainWindow* w)
{
    KvPresets* presets = w->presets();
    for (int i = 0; i < 3; ++i)
        presets->addSnapshot();
    idle(w);
    QList<KVPresetItemWidget*> rows = presets->findChildren<KVPresetItemWidget*>();
    ASSERT_GE(rows.size(), 3);
    std::sort(rows.begin(), rows.end(), [](KVPresetItemWidget* a, KVPresetItemWidget* b) { return a->id() < b->id(); });
    presets->setCurrentPreset(1);
    rows[2]->setIcon(QIcon(KVPresetItemWidget::kBlueStar));
    idle(w);
    ASSERT_TRUE(rows[1]->isSelected());
}

QString scaleName()
{
    return QStringLiteral("x%1").arg(qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")));
}

class WindowReadability : public ::testing::TestWithParam<QSize> {};

TEST_P(WindowReadability, TextsFitWidgetsAreWholeAndTextsStandOut)
{
    if (!realQuorinBuilt())
        GTEST_SKIP() << "local-contrast plug-in not built";
    usePlugins(Effects::RealBoth);
    {
        // A photo's proportions and size class: 3000 x 2000.
        Rig rig(3000, 2000, false);
        MyMainWindow* w = rig.win.get();
        ASSERT_EQ(w->tfxStack()->numTfxs(), 2);
        // An empty size is the size the window takes by itself.
        const QSize size = GetParam().isEmpty() ? w->sizeHint() : GetParam();
        w->resize(size);
        w->show();
        QApplication::setActiveWindow(w);
        w->doPreProcessing(true);
        MyMainWindowProbe(w).resizeTimer()->stop();
        idle(w);
        addPresetRows(w);
        const QString name = QStringLiteral("readability-%1x%2-%3").arg(w->width()).arg(w->height()).arg(scaleName());
        const Findings findings = walkEverything(w, name);
        EXPECT_TRUE(findings.empty()) << "window " << w->width() << " x " << w->height() << ", scale "
                                      << qPrintable(scaleName()) << findings.table();
    }
    usePlugins(Effects::Both);
}

// The size the window takes by itself (as a first start shows it), and a
// full-HD desktop's.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowReadability, ::testing::Values(QSize(), QSize(1920, 1200)));

TEST(WindowGeometry, RestoredGeometryStaysOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Chart chart(64, 48);
    piParam params = defaultParams();
    auto make = [&]() {
        return std::unique_ptr<MyMainWindow>(new MyMainWindow(chart.plane(0), chart.plane(1), chart.plane(2),
                                                              chart.rowBytes, chart.w, chart.h, kImageModeFile16, &params,
                                                              nullptr, 0));
    };
    // Saved on a larger screen, or hanging over this one's corner.
    const QRect saved[] = {QRect(area.right() - 150, area.bottom() - 100, area.width() / 2, area.height() / 2),
                           QRect(area.left() - 60, area.top() + 40, area.width() + 400, area.height() + 300)};
    for (const QRect& r : saved) {
        QByteArray geometry;
        {
            std::unique_ptr<MyMainWindow> w = make();
            w->setGeometry(r);
            geometry = w->saveGeometry();
        }
        QSettings().setValue("geometry", geometry);
        std::unique_ptr<MyMainWindow> w = make();
        QSettings().remove("geometry");
        const QRect g = w->geometry();
        const QSize least = w->minimumSize();
        std::printf("saved %d,%d %dx%d -> %d,%d %dx%d (least %dx%d, screen %dx%d)\n", r.x(), r.y(), r.width(),
                    r.height(), g.x(), g.y(), g.width(), g.height(), least.width(), least.height(), area.width(),
                    area.height());
        EXPECT_GE(g.left(), area.left()) << "saved " << r.x() << "," << r.y();
        EXPECT_GE(g.top(), area.top()) << "saved " << r.x() << "," << r.y();
        // Unless the window cannot be made that small, all of it is there.
        if (least.width() <= area.width()) {
            EXPECT_LE(g.right(), area.right()) << "saved " << r.x() << "," << r.y();
        }
        if (least.height() <= area.height()) {
            EXPECT_LE(g.bottom(), area.bottom()) << "saved " << r.x() << "," << r.y();
        }
    }
}

// --- Dialogs and boxes of the window ----------------------------------------

// Looks at a dialog shown as the user sees it; with a name, keeps a
// screenshot.
Findings lookAtDialog(QWidget* dialog, const QString& shot = QString())
{
    dialog->show();
    (void)QTest::qWaitForWindowExposed(dialog);
    pump(30);
    Findings findings;
    look(dialog, findings);
    if (!shot.isEmpty())
        std::printf("screenshot: %s\n", qPrintable(saveShot(dialog, shot + QLatin1Char('-') + scaleName())));
    return findings;
}

// Each title of a titled group box lies above the box's first child.
void expectTitlesAboveContents(QWidget* dialog)
{
    for (QGroupBox* box : dialog->findChildren<QGroupBox*>()) {
        if (box->title().isEmpty())
            continue;
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        EXPECT_GE(title.height(), box->fontMetrics().height()) << qPrintable(box->title());
        for (QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible()) {
                EXPECT_GE(child->geometry().top(), title.bottom())
                    << qPrintable(box->title()) << " overlaps " << child->metaObject()->className();
            }
        }
    }
}

// A check box's two states: the indicators differ in a good share of
// their pixels, and the checked one carries a mark that stands out from
// its own fill (not a change of fill alone).
void expectStatesDiffer(QCheckBox* box, const QString& what)
{
    const bool was = box->isChecked();
    box->setChecked(true);
    pump(10);
    const QImage on = indicatorOf(box);
    box->setChecked(false);
    pump(10);
    const QImage off = indicatorOf(box);
    box->setChecked(was);
    ASSERT_FALSE(on.isNull()) << qPrintable(what);
    EXPECT_GE(differingShare(on, off), 0.3) << qPrintable(what);
    const QRgb fill = on.pixel(on.width() / 2, on.height() / 4);
    const QRgb mark = strongestPixel(on, on.rect().adjusted(2, 2, -2, -2), fill);
    EXPECT_GE(contrast(mark, fill), 3.0) << qPrintable(what) << ": no mark on " << qPrintable(rgbText(fill));
}

TEST(DialogReadability, PreferencesTitleWholeAndTicksVisible)
{
    QSettings().clear();
    KvPreferencesDialog dialog;
    Findings findings = lookAtDialog(&dialog, QStringLiteral("readability-preferences"));
    EXPECT_TRUE(findings.empty()) << findings.table();
    expectTitlesAboveContents(&dialog);
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 5);
    for (QCheckBox* box : boxes) {
        expectStatesDiffer(box, box->text());
        box->setChecked(false);
    }
    findings = lookAtDialog(&dialog, QStringLiteral("readability-preferences-unticked"));
    EXPECT_TRUE(findings.empty()) << findings.table();
}

TEST(DialogReadability, GroupHeaderTicksVisible)
{
    Rig rig(64, 48);
    MyMainWindow* w = rig.win.get();
    w->effectHeader(0)->setExpand(true);
    pump(30);
    int seen = 0;
    for (KvGroupHeader* h : w->effectPanel(0)->groupHeaders())
        if (h && h->enableBox()->isVisible()) {
            expectStatesDiffer(h->enableBox(), h->findChild<QLabel*>()->text());
            ++seen;
        }
    EXPECT_GE(seen, 2);
}

TEST(DialogReadability, SavePresetDialogSaysTheNameLimit)
{
    Rig rig(64, 48);
    KvSavePresetDialog dialog(rig.win->presets());
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog);
    QTest::keyClicks(dialog.m_presetNameEdit_p, QStringLiteral("Morning Light Over The Harbour Soft Glow"));
    EXPECT_EQ(dialog.m_presetNameEdit_p->text(), QStringLiteral("Morning Light Over The Harbour"));
    const Findings findings = lookAtDialog(&dialog, QStringLiteral("readability-save-preset"));
    EXPECT_TRUE(findings.empty()) << findings.table();
    // The limit is said where the typing stopped.
    bool said = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        said = said || (label->isVisible() && label->text().contains(QStringLiteral("30 of 30")));
    EXPECT_TRUE(said);
}

// Runs action with a user present and looks at the first message box it
// opens, then closes it.
Findings lookAtBoxOf(const std::function<void()>& action, const QString& shot, QString& text)
{
    Findings findings;
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen || !box->isVisible())
            return;
        seen = true;
        pump(30);
        look(box, findings);
        text = box->text();
        saveShot(box, shot + QLatin1Char('-') + scaleName());
        box->done(QMessageBox::Ok);
    });
    poll.start();
    KvRunMode::setUserPresent(true);
    action();
    KvRunMode::setUserPresent(false);
    EXPECT_TRUE(seen) << qPrintable(shot);
    return findings;
}

TEST(DialogReadability, FailedSaveBox)
{
    Rig rig(64, 48);
    MyMainWindow* w = rig.win.get();
    w->setSaveStep([](QString& why) {
        why = QStringLiteral("No space left on device");
        return false;
    });
    QString text;
    const Findings findings =
        lookAtBoxOf([&]() { MyMainWindowProbe(w).ok()->click(); }, QStringLiteral("readability-failed-save"), text);
    EXPECT_TRUE(text.contains(QStringLiteral("No space left on device"))) << qPrintable(text);
    EXPECT_TRUE(findings.empty()) << findings.table();
}

// At the size a first start takes, an opened effect that runs below the
// column's edge shows a scroll bar whose handle stands out from its groove.
TEST(WindowLayout, CutEffectColumnShowsItsScrollBar)
{
    Rig rig(3000, 2000, false);
    MyMainWindow* w = rig.win.get();
    w->resize(w->sizeHint());
    w->show();
    (void)QTest::qWaitForWindowExposed(w);
    w->effectHeader(0)->setExpand(true);
    for (KvGroupHeader* h : w->effectPanel(0)->groupHeaders())
        if (h && !h->isExpanded())
            press(h);
    pump(100);
    QScrollArea* area = w->efxStackUi()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->widget()->height(), area->viewport()->height()) << "the effect fits: nothing to show";
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const QImage shot = bar->grab().toImage();
    saveShot(w, QStringLiteral("effect-column-cut-") + scaleName());
    // The handle sits at the top; the groove's end is free of it.
    const qreal dpr = shot.devicePixelRatio();
    const QRgb handle = shot.pixel(int(bar->width() / 2 * dpr), int(8 * dpr));
    const QRgb groove = shot.pixel(int(bar->width() / 2 * dpr), int((bar->height() - 3) * dpr));
    EXPECT_GE(contrast(handle, groove), 3.0) << qPrintable(rgbText(handle)) << " on " << qPrintable(rgbText(groove));
    EXPECT_GE(bar->width(), 8);
}

} // namespace
