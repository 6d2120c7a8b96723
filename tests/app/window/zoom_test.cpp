// Zoom steps, the zoom read-out and the zoom buttons' states.
#include "windowsupport.h"

#include "app/view/ImageView.h"
#include "app/view/KvImage.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

// Checks the two static step functions by themselves, without a window. The fit zoom of 0.01 lies
// below every row, so it never holds back a step out.
TEST(WindowZoom, StepTable)
{
    const double fit = 0.01;
    struct Row {
        double z;
        double in;   // -1: no action
        double out;  // -1: no action
    };
    // Values close to a step count as that step: 0.999 goes to 2.0 or 0.5 just as 1.0 does, and
    // 3.9995 has no step in, like 4.0. Values between steps, 0.3 and 1.5, come back unchanged in
    // both directions.
    const Row rows[] = {
        {0.05, 0.1, 0.05},          // below 0.099: in to 0.1, out unchanged (above fit)
        {0.1, 1.0 / 9, 0.1},        {0.1005, 1.0 / 9, 0.1005},  {1.0 / 9, 1.0 / 8, 0.1},
        {1.0 / 8, 1.0 / 7, 1.0 / 9}, {1.0 / 7, 1.0 / 6, 1.0 / 8}, {1.0 / 6, 1.0 / 5, 1.0 / 7},
        {1.0 / 5, 1.0 / 4, 1.0 / 6}, {1.0 / 4, 1.0 / 3, 1.0 / 5}, {1.0 / 3, 1.0 / 2, 1.0 / 4},
        {1.0 / 2, 1.0, 1.0 / 3},    {1.0, 2.0, 1.0 / 2},        {0.999, 2.0, 0.5},
        {2.0, 3.0, 1.0},            {3.0, 4.0, 2.0},            {3.9995, -1, 3.0},
        {4.0, -1, 3.0},             {4.5, -1, 4.0},             {0.3, 0.3, 0.3},
        {1.5, 1.5, 1.5},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(MyMainWindow::zoomInTarget(r.z), r.in, 1e-12) << "in from " << r.z;
        EXPECT_NEAR(MyMainWindow::zoomOutTarget(r.z, fit), r.out, 1e-12) << "out from " << r.z;
    }
    // Zoom out does nothing at or below the fit zoom.
    EXPECT_EQ(MyMainWindow::zoomOutTarget(0.5, 0.5), -1.0);
    // The limit includes the fit zoom itself: 0.5 with fit 0.5 gives -1, as does 0.4 below it.
    EXPECT_EQ(MyMainWindow::zoomOutTarget(0.4, 0.5), -1.0);
}

TEST(WindowZoom, LabelAndButtons)
{
    Rig rig(1600, 1200);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    KvImage* canvas = w->imageView(0)->m_image;
    const double fit = canvas->getFitZoom();
    struct Row {
        double zoom;  // < 0: the fit zoom
        const char* label;
        bool in, oneToOne;
    };
    // 1.0005 reads as 100.0% and counts as 1:1, so that button is off; 3.9999 rounds to 400.0% and
    // counts as the largest step. The fit row has no label, since its value depends on the canvas
    // size, and it must stay last for the checks after the loop.
    const Row rows[] = {
        {1.0 / 3, " 33.3%", true, true}, {0.5, " 50.0%", true, true},   {1.0, "100.0%", true, false},
        {1.0005, "100.0%", true, false},  {3.9999, "400.0%", false, true}, {-1.0, nullptr, true, true},
    };
    for (const Row& r : rows) {
        // Set directly: the read-out and the buttons are the window's, the
        // canvas would raise a zoom below its fit zoom.
        canvas->m_zoom = r.zoom < 0 ? fit : r.zoom;
        // A new spy for each row, so the count of 1 belongs to this row's call alone.
        QSignalSpy zoomed(w, QOverload<double>::of(&MyMainWindow::zoomChanged));
        w->zoomChanged();
        ASSERT_EQ(zoomed.count(), 1);
        EXPECT_DOUBLE_EQ(zoomed.at(0).at(0).toDouble(), canvas->m_zoom);
        if (r.label) {
            EXPECT_EQ(p.zoomLabel()->text(), QString(r.label));
        }
        // Worked out from the canvas instead of stored in the table, because the fit zoom is known
        // only once the window is laid out.
        const bool aboveFit = canvas->m_zoom > fit + 0.00001;
        EXPECT_EQ(p.zoomIn()->isEnabled(), r.in) << r.zoom;
        EXPECT_EQ(p.zoomOut()->isEnabled(), aboveFit) << r.zoom;
        EXPECT_EQ(p.zoomFit()->isEnabled(), aboveFit) << r.zoom;
        if (r.zoom >= 0) {
            EXPECT_EQ(p.zoom100()->isEnabled(), r.oneToOne) << r.zoom;
        }
    }
    // The buttons still show the state of the last row, the fit zoom.
    EXPECT_FALSE(p.zoomOut()->isEnabled());
    EXPECT_FALSE(p.zoomFit()->isEnabled());
}

TEST(WindowZoom, SlotsOnTheCanvas)
{
    Rig rig(1600, 1200);
    MyMainWindow* w = rig.win.get();
    KvImage* canvas = w->imageView(0)->m_image;
    const double fit = canvas->getFitZoom();

    // At the fit zoom, zoom out does nothing at all.
    canvas->setZoom(0.0);
    // Made after setZoom, so signals raised by that call are not counted.
    QSignalSpy zoomed(w, QOverload<double>::of(&MyMainWindow::zoomChanged));
    w->zoomOut();
    EXPECT_EQ(zoomed.count(), 0);

    w->zoom100();
    EXPECT_NEAR(canvas->m_zoom, 1.0, 1e-9);
    EXPECT_EQ(zoomed.count(), 1);
    w->zoom100();  // already at 1:1
    EXPECT_EQ(zoomed.count(), 1);
    w->zoomIn();
    EXPECT_NEAR(canvas->m_zoom, 2.0, 1e-9);
    w->zoomIn();
    // Second of two steps, from 2 through 3 to 4.
    w->zoomIn();
    EXPECT_NEAR(canvas->m_zoom, 4.0, 1e-9);
    const int before = zoomed.count();
    w->zoomIn();  // at 4: nothing
    EXPECT_EQ(zoomed.count(), before);
    w->zoomOut();
    EXPECT_NEAR(canvas->m_zoom, 3.0, 1e-9);
    w->zoomFit();
    EXPECT_NEAR(canvas->m_zoom, fit, 1e-9);
    w->zoomFit();  // already fit
    // One signal for the step from 4 to 3 and one for the first zoomFit; the repeated zoomFit adds
    // none.
    EXPECT_EQ(zoomed.count(), before + 2);
    // The picture is for looking at; no check reads it.
    saveShot(w, "zoom-fit");
}
