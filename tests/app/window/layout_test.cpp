// The widget tree: button texts, tips, shortcuts and sizes, the columns,
// the menu (also under the "ja_JP" locale, in a second run), the navigator
// pages and the style sheets from the resources.
#include "windowsupport.h"

#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvResources.h"
#include "app/view/KVVisualFeedbackFrame.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>

#include <gtest/gtest.h>

TEST(WindowLayout, ButtonsCarryTheirTextsTipsShortcutsAndSizes)
{
    Rig rig(64, 48, false);
    MyMainWindowProbe p(rig.win.get());
    struct Row {
        QPushButton* button;
        const char* text;
        const char* tip;
        const char* shortcut;
        QSize size;
    };
    // An empty shortcut string means the button must have none, since it makes an empty key
    // sequence. The size 73x21 also marks a row as a tab, which is checked by looser rules below.
    const Row rows[] = {
        {p.ok(), "OK", "(Ctrl-Enter) Close Velmor plug-in and apply the result.", "Ctrl+Return", {96, 28}},
        {p.cancel(), "CANCEL", "(Esc) Cancel Velmor plug-in and do not save changes.", "Esc", {96, 28}},
        {p.undo(), "", "(Ctrl-Z) Undo", "Ctrl+Z", {23, 23}},
        {p.redo(), "", "(Ctrl-Shift-Z) Redo", "Ctrl+Shift+Z", {23, 23}},
        {p.reset(), "RESET", "Reset all parameters of all effects.", "Ctrl+Shift+R", {66, 23}},
        {p.zoomOut(), "", "(-) Zoom out of the image.", "Ctrl+-", {20, 20}},
        {p.zoomIn(), "", "(+) Zoom into the image.", "Ctrl+=", {20, 20}},
        {p.zoomFit(), "", "(Ctrl-0) Fit image to window.", "Ctrl+0", {20, 20}},
        {p.zoom100(), "1:1", "(Ctrl-Shift-0) Zoom to 100%", "Ctrl+Shift+0", {20, 20}},
        {p.original(), "ORIGINAL", "(1) Click to view Original image.", "Ctrl+1", {73, 21}},
        {p.processed(), "PROCESSED", "(2) Click to view the Processed result.", "Ctrl+2", {73, 21}},
        {p.unsplit(), "", "Switch from split screen preview \nback to one screen view.", "", {24, 21}},
        {p.split(), "", "Split the preview to two side-by-side views.", "", {25, 21}},
        {p.navTab(0), "NAVIGATOR", "", "", {73, 21}},
        {p.navTab(1), "  LOUPE  ", "", "", {73, 21}},
        {p.navTab(2), "   MASK   ", "", "", {73, 21}},
        {p.navTab(3), "HISTOGRAM", "", "", {73, 21}},
        {p.leftPanel(), "", "Show/hide left panel", "", {16, 21}},
    };
    for (const Row& r : rows) {
        ASSERT_NE(r.button, nullptr) << r.tip;
        EXPECT_EQ(r.button->text(), QString(r.text)) << r.tip;
        EXPECT_EQ(r.button->toolTip(), QString(r.tip)) << r.text;
        EXPECT_EQ(r.button->shortcut(), QKeySequence(QString(r.shortcut))) << r.tip;
        // Equal minimum and maximum sizes mean that the button has a fixed size, so no layout can
        // stretch it.
        EXPECT_EQ(r.button->minimumSize(), r.button->maximumSize()) << r.tip;
        if (r.size == QSize(73, 21)) {
            // The view and navigator tabs: 73 wide, or as wide as their
            // longest text needs inside the tab picture's border.
            EXPECT_EQ(r.button->height(), 21) << r.text;
            EXPECT_GE(r.button->width(), 73) << r.text;
            // The padding blanks are trimmed before measuring: "  LOUPE  " counts as "LOUPE", plus
            // 2 pixels. The font decides the result, which is why the width has a lower bound and
            // no exact value.
            EXPECT_LE(r.button->fontMetrics().horizontalAdvance(QString(r.text).trimmed()) + 2, r.button->width())
                << r.text;
        } else {
            EXPECT_EQ(r.button->minimumSize(), r.size) << r.tip;
        }
    }
    EXPECT_EQ(p.zoomOut()->objectName(), QString("zoomOutButton"));
    EXPECT_EQ(p.zoomIn()->objectName(), QString("zoomInButton"));
    EXPECT_EQ(p.zoomFit()->objectName(), QString("zoomFitButton"));
    EXPECT_EQ(p.zoom100()->objectName(), QString("zoom100Button"));
    EXPECT_EQ(p.zoomLabel()->objectName(), QString("zoomLabel"));
    // The single-view button starts checked, in line with the one view the window opens with.
    EXPECT_TRUE(p.unsplit()->isChecked());
    EXPECT_FALSE(p.split()->isChecked());
    EXPECT_EQ(p.original()->whatsThis(), QString("Displays the original image"));
}

TEST(WindowLayout, ColumnsAndNavigatorPages)
{
    Rig rig(640, 480);
    MyMainWindowProbe p(rig.win.get());
    QSplitter* s = p.splitter();
    ASSERT_EQ(s->count(), 3);
    // The maximum is the limit set on each side column, and the width further down is what the
    // splitter really gave it; both are checked.
    EXPECT_EQ(s->widget(0)->maximumWidth(), 350);
    EXPECT_EQ(s->widget(2)->maximumWidth(), 372);
    EXPECT_LE(s->widget(0)->width(), 350);
    EXPECT_LE(s->widget(2)->width(), 372);
    // The centre takes the rest of the 1600 pixels.
    EXPECT_GE(s->widget(1)->width(), 1600 - 350 - 372 - 2 * s->handleWidth() - 4);
    ASSERT_EQ(p.navStack()->count(), 4);
    // The page index matches the MASK tab, which is number 2 in the row of navigator tabs.
    EXPECT_EQ(p.navStack()->widget(2), p.maskFeedback());
    // The MASK page starts white over the whole picture at its decimation.
    EXPECT_EQ(p.maskFeedbackRoi().dec, 1);
    EXPECT_EQ(p.maskFeedback()->minimumSize(), QSize(322, 241));
    saveShot(rig.win.get(), "start");
}

TEST(WindowLayout, MaskFeedbackDecimation)
{
    struct Case {
        int w, h, dec;
    };
    // The expected values fit the largest power of two that goes into both w / 322 and h / 241,
    // but at least 1. 640x480 just misses 2, while 644x482 reaches it exactly. 6000x4000 gives 18
    // and 16, so 16; 20000x15000 gives 62 and 62, so 32. For 1x5000 the narrow side decides, and
    // the empty size still yields 1, which keeps it usable as a divisor.
    const Case cases[] = {{200, 100, 1}, {321, 240, 1}, {640, 480, 1}, {644, 482, 2},
                          {6000, 4000, 16}, {20000, 15000, 32}, {1, 5000, 1}, {0, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(MyMainWindow::maskFeedbackDecimation(c.w, c.h), c.dec) << c.w << "x" << c.h;
}

// Runs twice: once as configured, once under LC_ALL=ja_JP.UTF-8.
TEST(WindowLocale, MenuEntriesFollowTheLocale)
{
    // An unset variable reads as an empty array, so an ordinary run takes the branch that expects
    // the update check.
    const QByteArray lcAll = qgetenv("LC_ALL");
    if (lcAll.startsWith("ja_JP")) {
        EXPECT_EQ(KvAppIdentity::systemLocaleName(), QString("ja_JP"));
    }
    Rig rig(64, 48, false);
    MyMainWindowProbe p(rig.win.get());
    QStringList texts;
    // Separators are written as "--" so that their position can be compared like that of any
    // entry.
    for (QAction* a : p.menu()->actions())
        texts << (a->isSeparator() ? QString("--") : a->text());
    // Under "ja_JP" there is no update check, and the separator follows
    // Preferences.
    const bool update = !lcAll.startsWith("ja_JP");
    // With the update check the menu starts Preferences, Check for Update, separator, which puts
    // the separator at index 2; without it the separator moves up to 1.
    const int sep = update ? 2 : 1;
    // This must stop the test on a short menu, because at() below requires a valid index.
    ASSERT_GE(texts.size(), sep + 2);
    EXPECT_EQ(texts.at(0), QString("Preferences..."));
    if (update) {
        EXPECT_EQ(texts.at(1), QString("Check for Update..."));
    } else {
        EXPECT_FALSE(texts.contains("Check for Update..."));
    }
    EXPECT_EQ(texts.at(sep), QString("--"));
    // The comparison starts two places after the separator, at index 4 with the update check and 3
    // without. It runs to the end of the menu, so an extra entry at the bottom fails as well.
    EXPECT_EQ(texts.mid(sep + 2), (QStringList{"Users Guide...", "Tech Support...", "Product Info...", "Gallery ...",
                                               "MyVelmor ...", "Tutorials ...", "About..."}));
    EXPECT_EQ(p.updateManager(), update);
}

TEST(WindowResources, StyleSheetsAndArtworkAreThere)
{
    // No window is built in this test, so the resources are set up directly before the first ":/"
    // path is opened.
    KvResources::init();
    const char* sheets[] = {":/qss/bottombutton.qss", ":/qss/toolbutton.qss", ":/qss/thintoolbutton.qss",
                            ":/qss/tabbutton.qss",    ":/qss/splitbutton.qss", ":/qss/unsplitbutton.qss"};
    for (const char* s : sheets) {
        QFile f(s);
        // An unreadable sheet ends the test, as the text checks below need its contents.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << s;
        const QString text = QString::fromLatin1(f.readAll());
        EXPECT_TRUE(text.contains("QToolTip")) << s;
        EXPECT_TRUE(text.contains("rgb(40,40,40)")) << s;
        // Every picture a sheet names is a resource too.
        int at = 0;
        while ((at = text.indexOf("url(", at)) >= 0) {
            const int end = text.indexOf(')', at);
            // The 4 skips "url(" itself. In "url(:/a.png)" the bracket closes at 11, so 11 - 0 - 4
            // = 7 characters give ":/a.png". The path goes to QImage as it stands, so the sheets
            // have to write it without quotes.
            const QString path = text.mid(at + 4, end - at - 4);
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
            // Continuing from the closing bracket moves the search past this picture, so each one
            // is tested once and the loop comes to an end.
            at = end;
        }
    }
    const char* images[] = {":/images/header-top-repeat-x.png",
                            ":/images/bottom-mid-repeat-x.png",
                            ":/images/der-repeat-x.png",
                            ":/images/zoomin.png",
                            ":/images/zoomout.png",
                            ":/resources/fitscreen.png",
                            ":/images/left-carrot.png",
                            ":/images/right-carrot.png",
                            ":/images/bulb.png",
                            ":/images/icons/187Icons/BWIcons187_0000s_0027_ic_action_goleft.png",
                            ":/images/icons/187Icons/BWIcons187_0000s_0026_ic_action_goright.png",
                            ":/resources/myApp_icon.png",
                            ":/images/Load.gif"};
    // A null image means that the file is absent or cannot be decoded. For the GIF this covers a
    // single frame, not the animation.
    for (const char* i : images)
        EXPECT_FALSE(QImage(i).isNull()) << i;
}
