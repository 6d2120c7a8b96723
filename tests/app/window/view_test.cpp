// Preview handling: view requests after pans and resizes, the dispatch of
// preview images, split view, ORIGINAL/PROCESSED by button, mouse and
// keys, navigator pages, side panels and background.
#include "windowsupport.h"

#include "app/shell/KvImageData.h"
#include "app/view/ImageView.h"
#include "app/view/KvImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Gives the first argument of each recorded signal in the order sent, so that a whole run of view
// requests can be compared with one list.
QStringList modes(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace

// A view change is not passed on until preprocessing has run; doPreProcessing then sends the first
// request itself.
TEST(WindowView, NoViewRequestBeforePreProcessing)
{
    Rig rig(96, 64, false);
    MyMainWindow* w = rig.win.get();
    QSignalSpy views(w, &MyMainWindow::viewChanged);
    w->doViewChanged();
    EXPECT_EQ(views.count(), 0);
    EXPECT_TRUE(w->doPreProcessing(false));
    EXPECT_EQ(modes(views), QStringList{"afterImage"});
}

TEST(WindowView, PanShowsTheOriginalThenOneProcessedRequest)
{
    Rig rig(320, 240);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    // Nothing of the start may still be on its way.
    idle(w);
    QSignalSpy views(w, &MyMainWindow::viewChanged);
    w->onPanningStarted();
    EXPECT_TRUE(p.viewTimer()->isActive());
    QRect r(0, 0, 200, 150);
    QElapsedTimer t;
    t.start();
    // At least 350 ms of panning, longer on a machine too loaded to show
    // anything by then; at most one picture a timer period.
    while (t.elapsed() < 350 || (modes(views).isEmpty() && t.elapsed() < 60000)) {
        // The rectangle arrives about every 10 ms, far more often than pictures may be asked for,
        // so it is the timer that sets the pace.
        w->onViewRectChanged(r, 1, 0);
        pump(10);
    }
    const QStringList during = modes(views);
    EXPECT_GE(during.size(), 1);
    // One request for each full 100 ms and one to spare: after 350 ms that is 3 + 1 = 4 at most.
    EXPECT_LE(during.size(), t.elapsed() / 100 + 1);
    EXPECT_EQ(during.count("beforeImage"), during.size());
    w->onPanningCompleted();
    EXPECT_FALSE(p.viewTimer()->isActive());
    // Cutting off the requests made while panning leaves what the end of the pan sent, which must
    // be exactly one for the processed picture.
    EXPECT_EQ(modes(views).mid(during.size()), QStringList{"afterImage"});
    // The rectangle goes on to the bridge as it is.
    w->onViewRectChanged(r, 1, 0);
    EXPECT_EQ(w->imageData()->viewRect(), r);
}

TEST(WindowView, ResizeActsOnceAfterABurst)
{
    Rig rig(320, 240);
    MyMainWindow* w = rig.win.get();
    QSignalSpy shows(w, &MyMainWindow::requestViewImage);
    // A burst is resizes closer together than the window's 500 ms wait; a
    // machine too loaded to make one is given a few tries.
    QElapsedTimer burst;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Longer than the 500 ms wait, so a request still due from the start or from a failed
        // attempt comes now and is cleared before the next burst.
        pump(600);
        shows.clear();
        burst.start();
        for (int i = 0; i < 5; ++i) {
            // Every step has a new width, as a resize to the same size would send no event: 1500
            // to 1540 in the first attempt, 1600 to 1640 in the second.
            w->resize(1500 + 10 * i + 100 * attempt, 950);
            pump(20);
        }
        // If the whole burst took under 400 ms, no gap inside it can have reached 500 ms, and the
        // zero expected below is a fair demand.
        if (burst.elapsed() < 400)
            break;
    }
    if (burst.elapsed() >= 400)
        GTEST_SKIP() << "no burst of resizes within 400 ms on this machine";
    EXPECT_EQ(shows.count(), 0);
    for (int waited = 0; shows.isEmpty() && waited < 60000; waited += 20)
        pump(20);
    // Waits past another full period, so that a second request would be seen and counted.
    pump(600);
    ASSERT_EQ(shows.count(), 1);
    EXPECT_EQ(shows.at(0).at(0).toInt(), 11);
}

// With one view, the processed patch and the original both go out through updateView, while
// PREVIEWCENTER adds nothing. With two views updateView stays silent and the patch asks for its
// counterpart.
TEST(WindowView, PreviewImagesGoToTheirPanels)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    QSignalSpy toCanvas(w, &MyMainWindow::updateView);
    QSignalSpy views(w, &MyMainWindow::viewChanged);
    QImage im(32, 24, QImage::Format_RGB32);
    im.fill(Qt::red);
    QRect r(0, 0, 32, 24);
    w->onUpdateView(r, 1, im, "PREVIEWROI");
    w->onUpdateView(r, 1, im, "beforeImage");
    EXPECT_EQ(toCanvas.count(), 2);
    w->onUpdateView(r, 1, im, "PREVIEWCENTER");
    EXPECT_EQ(toCanvas.count(), 2);
    EXPECT_EQ(views.count(), 0);

    // Split: the processed patch goes to the right view and asks for the
    // original of the same region, which goes to the left view.
    w->doSplitView(1);
    pump(100);
    // The split has sent requests of its own; they are dropped so that only those caused by the
    // images below count.
    views.clear();
    toCanvas.clear();
    w->onUpdateView(r, 1, im, "PREVIEWROI");
    EXPECT_EQ(modes(views), QStringList{"beforeImage"});
    w->onUpdateView(r, 1, im, "PREVIEWCENTER");
    w->onUpdateView(r, 1, im, "THUMBNAIL");
    w->onUpdateView(r, 1, im, "beforeImage");
    // Still the one request from PREVIEWROI. If the arriving original asked again, the two would
    // call for each other without end.
    EXPECT_EQ(views.count(), 1);
    EXPECT_EQ(toCanvas.count(), 0);

    // Side panels ignore unknown modes.
    w->onUpdateView(im, "LOUPEROI");
    w->onUpdateView(im, "THUMBNAIL");
    w->onUpdateView(im, "HISTOGRAM");
    // Nothing is checked after these four calls; they only have to return.
    w->onUpdateView(im, "PREVIEWROI");
}

TEST(WindowView, SplitAndUnsplit)
{
    Rig rig(320, 240);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    // Taken before the split, since each view is expected to get half of it.
    const int width = w->imageView(0)->m_image->width();
    QSignalSpy views(w, &MyMainWindow::viewChanged);
    // The spy is already in place, so the click must account for both requests, processed first
    // and original second.
    p.split()->click();
    ASSERT_EQ(w->numViews(), 2);
    ASSERT_NE(w->imageView(1), nullptr);
    EXPECT_EQ(w->imageView(1)->m_image->m_id, 1);
    EXPECT_EQ(w->imageView(0)->m_image->width(), width / 2);
    EXPECT_FALSE(p.split()->isEnabled());
    EXPECT_TRUE(p.unsplit()->isEnabled());
    // Both pictures are on show side by side, which leaves nothing to switch between.
    EXPECT_TRUE(p.original()->isHidden());
    EXPECT_TRUE(p.processed()->isHidden());
    EXPECT_EQ(modes(views), (QStringList{"afterImage", "beforeImage"}));
    pump(100);
    saveShot(w, "split-view");

    p.unsplit()->click();
    EXPECT_EQ(w->numViews(), 1);
    EXPECT_EQ(w->imageView(1), nullptr);
    // Unsplitting goes back to the processed picture, mode 11, and so only the button for the
    // original is on offer.
    EXPECT_EQ(w->viewMode(0), 11);
    EXPECT_FALSE(p.unsplit()->isEnabled());
    EXPECT_TRUE(p.split()->isEnabled());
    EXPECT_FALSE(p.original()->isHidden());
    EXPECT_TRUE(p.processed()->isHidden());
    // From one view to one view only the mode and the request.
    views.clear();
    w->doSplitView(0);
    EXPECT_EQ(modes(views), QStringList{"afterImage"});
}

// Mode 0 is the original and 11 the processed picture. Space, the number keys and the mouse are
// tried on one window, so the signal counts below add up over the whole test.
TEST(WindowView, OriginalAndProcessed)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    QSignalSpy modesSent(w, &MyMainWindow::viewModeChanged);
    QSignalSpy shows(w, &MyMainWindow::requestViewImage);

    // Space: original while pressed, processed on release; consumed.
    EXPECT_TRUE(w->spaceKey(true));
    EXPECT_EQ(w->viewMode(0), 0);
    EXPECT_FALSE(p.showProcessed());
    // The button for the state on show hides and the other appears, so the visible one names what
    // a click would bring.
    EXPECT_TRUE(p.original()->isHidden());
    EXPECT_FALSE(p.processed()->isHidden());
    EXPECT_TRUE(w->spaceKey(false));
    EXPECT_EQ(w->viewMode(0), 11);
    EXPECT_TRUE(p.showProcessed());

    // Keys 1 and 2.
    QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier);
    QApplication::sendEvent(w, &one);
    EXPECT_EQ(w->viewMode(0), 0);
    QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier);
    QApplication::sendEvent(w, &two);
    EXPECT_EQ(w->viewMode(0), 11);
    // Space down, space up, key 1 and key 2 make four changes: 0, 11, 0, 11.
    ASSERT_EQ(modesSent.count(), 4);
    EXPECT_EQ(modesSent.at(0).at(0).toInt(), 0);
    EXPECT_EQ(modesSent.at(3).at(0).toInt(), 11);

    // Holding the mouse on the picture shows the original without a mode
    // change.
    w->doDisplayOriginal(true);
    w->doDisplayOriginal(false);
    // The spy has been listening since the start, so a count of 2 also shows that the four mode
    // changes above sent no requestViewImage.
    ASSERT_EQ(shows.count(), 2);
    EXPECT_EQ(shows.at(0).at(0).toInt(), 0);
    EXPECT_EQ(shows.at(1).at(0).toInt(), 11);
    EXPECT_EQ(w->viewMode(0), 11);
}

// Key_A stands for the keys that are not listed, which the window has to leave unaccepted.
TEST(WindowView, ListedKeysAreConsumed)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    struct Row {
        int key;
        bool consumed;
    };
    const Row rows[] = {{Qt::Key_Minus, true}, {Qt::Key_Equal, true}, {Qt::Key_Slash, true}, {Qt::Key_1, true},
                        {Qt::Key_2, true},     {Qt::Key_X, true},     {Qt::Key_A, false}};
    for (const Row& r : rows) {
        // A key event starts out accepted, so false for Key_A means that it was actively ignored
        // on its way.
        QKeyEvent e(QEvent::KeyPress, r.key, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
        EXPECT_EQ(e.isAccepted(), r.consumed) << r.key;
    }
}

TEST(WindowView, NavigatorPages)
{
    Rig rig(320, 240);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    struct Row {
        int id;
        int page;
        int mode;
    };
    // The order of the rows matters: going from 3 to 0 proves a move back to the first page. Id 9
    // shows page 0 as well and differs from id 0 only in the mouse mode.
    const Row rows[] = {{1, 1, KvImage::MM_LOUPE_SELECT}, {3, 3, KvImage::MM_PAN}, {0, 0, KvImage::MM_PAN},
                        {9, 0, KvImage::MM_VIEW}};
    for (const Row& r : rows) {
        w->onNavGrpBtnClicked(r.id);
        EXPECT_EQ(p.navStack()->currentIndex(), r.page) << r.id;
        EXPECT_EQ(w->imageView(0)->m_image->m_mouseMode, r.mode) << r.id;
        pump(20);
        if (r.id == 1)
            saveShot(w, "loupe");
        if (r.id == 3)
            saveShot(w, "histogram");
    }
    // Has no expectation of its own; the call only has to cope with a selection while the loupe
    // page is not showing.
    w->onLoupeSelectionChanged(QRect(10, 10, 50, 40));
}

TEST(WindowView, SidePanelsFold)
{
    Rig rig(320, 240);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    KvImage* canvas = w->imageView(0)->m_image;
    struct Row {
        int views;
        int unfoldShrink;
    };
    // Both rows use the same window, so the split in the second row comes on top of a panel that
    // was folded and unfolded once.
    for (const Row& r : {Row{1, 225}, Row{2, 87}}) {
        if (r.views == 2)
            w->doSplitView(1);
        const int before = canvas->width();
        const int column = p.splitter()->widget(0)->width();
        w->handleLeftPanelBtn();
        EXPECT_TRUE(p.leftHidden());
        // Folding gives the canvas the column's width plus 5: a column of 200 would add 205. The
        // column has to be measured before it is hidden.
        EXPECT_EQ(canvas->width(), before + column + 5);
        const int folded = canvas->width();
        w->handleLeftPanelBtn();
        EXPECT_FALSE(p.leftHidden());
        // Unfolding takes off a fixed amount, 225 with one view and 87 with two, and is measured
        // from the folded width, not from the width at the start.
        EXPECT_EQ(canvas->width(), folded - r.unfoldShrink) << r.views;
        pump(50);
    }
    // A dragged splitter handle folds its panel.
    w->onSplitterMoved(10, 1);
    EXPECT_TRUE(p.leftHidden());
    // The same arguments now unfold the panel: the handler toggles, and the position 10 alone does
    // not decide the state.
    w->onSplitterMoved(10, 1);
    EXPECT_FALSE(p.leftHidden());
}

TEST(WindowView, BackgroundCycles)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    QStringList seen;
    // Six steps for five backgrounds, so the last one shows the cycle starting over at Dark.
    for (int i = 0; i < 6; ++i) {
        w->changePhotoBG();
        seen << p.photoBg();
    }
    EXPECT_EQ(seen, (QStringList{"Dark", "Mid", "Light", "White", "Default", "Dark"}));
}
