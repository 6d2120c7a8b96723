// The preview side of the main window: zoom steps and bookkeeping, view
// requests to the bridge, split view, ORIGINAL/PROCESSED, keys, navigator
// pages, side panels and background.
#include "app/shell/MyMainWindow.h"

#include "app/exchange/TraceFile.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvTrace.h"
#include "app/shell/ShellCodes.h"
#include "app/view/ImageView.h"
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvHistView.h"
#include "app/view/KvLoupeView.h"
#include "app/view/NavView.h"
#include "engine/TfxStack.h"

#include <QButtonGroup>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>

// Each zoom command works out a target, hands it to the canvas and ends in zoomChanged(), which
// sets the buttons and label from the zoom the canvas then reports and asks for a new picture
// through doViewChanged(). Pictures are asked for by signal and come back through the
// onUpdateView() overloads, which sort them by mode name. m_numViews and m_imageViews_p[1] are
// changed together in split() and unsplit(), and the count reads 2 only while the second view
// exists. m_viewMode[0] holds what the first view shows and decides which picture is requested.
const double MyMainWindow::kZoomSteps[13] = {0.1,       1.0 / 9.0, 1.0 / 8.0, 1.0 / 7.0, 1.0 / 6.0, 1.0 / 5.0, 1.0 / 4.0,
                                             1.0 / 3.0, 1.0 / 2.0, 1.0,       2.0,       3.0,       4.0};

namespace {

const int kNumSteps = 13;

// The step the zoom lies within 0.001 of (both bounds included, also when
// the difference comes out a rounding error above it), or -1.
int stepAt(double z)
{
    // The closest steps, 0.1 and 1/9, lie about 0.011 apart, so at most one entry can match and
    // the search order does not matter.
    for (int i = 0; i < kNumSteps; ++i)
        if (std::fabs(z - MyMainWindow::kZoomSteps[i]) <= 0.001 + 1e-12)
            return i;
    return -1;
}

void traceMode(const char* function, int line, const QString& mode)
{
    qDebug().noquote() << QString::fromStdString(KvTrace::traceMsg(function, line, "preview mode:"))
                       << QStringLiteral("\"%1\"").arg(mode);
}

} // namespace

// A negative result tells zoomIn() that there is nothing to do. From 0.5, step 8, the target is
// step 9, which is 1.0; from 4.0 or above it is -1.
double MyMainWindow::zoomInTarget(double z)
{
    if (z >= 4.0)
        return -1.0;
    const int i = stepAt(z);
    // A zoom just under 4.0, such as 3.9995, passes the test above but still matches the last
    // step; without this check the next line would read past the table.
    if (i == kNumSteps - 1)
        return -1.0;
    if (i >= 0)
        return kZoomSteps[i + 1];
    return z < 0.099 ? kZoomSteps[0] : z;
}

// Returns -1 at or below the fit zoom, which is the lower limit here. With a fit of 0.2, a zoom of
// 1.0 gives 0.5, and 6.0, beyond the table, comes back to 4.0.
double MyMainWindow::zoomOutTarget(double z, double fit)
{
    // Written as a negation so that a zoom that is not a number also ends here, since any
    // comparison with it is false.
    if (!(z > fit))
        return -1.0;
    const int i = stepAt(z);
    if (i > 0)
        return kZoomSteps[i - 1];
    return (i < 0 && z > 4.0) ? 4.0 : z;
}

void MyMainWindow::zoomIn()
{
    KvImage* canvas = mainCanvas();
    const double target = zoomInTarget(canvas->m_zoom);
    if (target < 0.0)
        return;
    canvas->setZoom(target);
    zoomChanged();
}

void MyMainWindow::zoomOut()
{
    KvImage* canvas = mainCanvas();
    const double target = zoomOutTarget(canvas->m_zoom, canvas->getFitZoom());
    if (target < 0.0)
        return;
    canvas->setZoom(target);
    zoomChanged();
}

void MyMainWindow::zoom100()
{
    const double z = mainCanvas()->m_zoom;
    // The same range disables the 100% button in zoomChanged(), so button and command agree on
    // when the zoom counts as 1.0.
    if (z >= 0.999 && z <= 1.001)
        return;
    mainCanvas()->setZoom(1.0);
    zoomChanged();
}

void MyMainWindow::zoomFit()
{
    KvImage* canvas = mainCanvas();
    if (std::fabs(canvas->m_zoom - canvas->getFitZoom()) <= 0.001)
        return;
    // The zoom that results is read back from the canvas in zoomChanged(); the 0 passed here is
    // not used as a zoom value there.
    canvas->setZoom(0.0);
    zoomChanged();
}

// Must run after anything that alters the zoom or the canvas size, because both the zoom and the
// fit zoom are read afresh here. The overload emitted below, with a value, is the signal for
// others.
void MyMainWindow::zoomChanged()
{
    KvImage* canvas = mainCanvas();
    const double f = canvas->getFitZoom();
    const double z = canvas->m_zoom;
    // All four are enabled first, so the tests below only have to switch off what cannot act at
    // this zoom.
    for (QPushButton* b : {m_zoomOutButton_p, m_zoomInButton_p, m_zoomFitButton_p, m_zoom100Button_p})
        b->setEnabled(true);
    if (f + 0.00001 >= z) {
        m_zoomOutButton_p->setEnabled(false);
        m_zoomFitButton_p->setEnabled(false);
    }
    if (z >= 3.9999)
        m_zoomInButton_p->setEnabled(false);
    if (z >= 0.999 && z <= 1.001)
        m_zoom100Button_p->setEnabled(false);
    // One decimal, padded to five characters: a zoom of 1/3 shows as 33.3% with a leading space,
    // and 1.0 as 100.0%.
    m_zoomLabel_p->setText(QStringLiteral("%1%").arg(100.0 * z, 5, 'f', 1));
    emit zoomChanged(z);
    // While painting, the brush is set up again for the current effect after each zoom change.
    if (canvas->m_mouseMode == KvImage::MM_PAINT)
        setBrushForTFx(m_currTfx);
    doViewChanged();
}

// Turns the view modes into one request. A processed picture in either view wins and asks for
// afterImage; the original alone asks for beforeImage; another mode in the first view, with no
// processed one beside it, asks for nothing. With m_processAllEvents off only the trace is
// written.
void MyMainWindow::doViewChanged()
{
    KvTrace::Inst()->put("KQ-MainWindow::doViewChanged()", QVariant(QStringLiteral("begin")));
    if (m_processAllEvents) {
        if (m_viewMode[0] == kViewProcessed || (m_numViews == 2 && m_viewMode[1] == kViewProcessed))
            emit viewChanged(QStringLiteral("afterImage"));
        else if (m_viewMode[0] == kViewOriginal)
            emit viewChanged(QStringLiteral("beforeImage"));
    }
    KvTrace::Inst()->put("KQ-MainWindow::doViewChanged()", QVariant(QStringLiteral("end")));
}

void MyMainWindow::resizeEvent(QResizeEvent* e)
{
    if (m_resizeTimer_p) {
        // Each resize event starts the 500 ms again, so a window being dragged does not set off
        // work at every intermediate size.
        m_resizeTimer_p->stop();
        m_resizeTimer_p->start(500);
    }
    QDialog::resizeEvent(e);
}

// Called after zoomChanged(), for the case of a single view at the fit zoom: it asks for the
// picture of the current mode explicitly. Split or zoomed-in views get only the request
// zoomChanged() has made.
void MyMainWindow::refreshAtFitZoom()
{
    KvImage* canvas = mainCanvas();
    if (std::fabs(canvas->m_zoom - canvas->getFitZoom()) <= 0.001 && m_numViews == 1)
        emit requestViewImage(m_viewMode[0]);
}

void MyMainWindow::handleResize()
{
    zoomChanged();
    refreshAtFitZoom();
}

void MyMainWindow::onPanningStarted()
{
    m_panning = true;
    // A running timer is left alone; starting it again would push its expiry back by another 100
    // ms.
    if (!m_viewChangeTimer_p->isActive())
        m_viewChangeTimer_p->start(100);
}

void MyMainWindow::onViewRectChanged(QRect& rect, int dec, int viewId)
{
    KVTRACE("KvMainWindow - viewRectChanged(), BEGIN", viewId);
    if (!m_viewChangeTimer_p->isActive() && m_panning)
        m_viewChangeTimer_p->start(100);
    m_imageData_p->setInRectDec(rect, dec);
    // The stored rectangle is cut to the picture, while setInRectDec() above is given the uncut
    // one.
    m_viewRect = rect & m_imageData_p->m_image.rect();
    // Keeps the two halves on the same spot: a move in view 0 is copied to view 1 and the other
    // way round. Zoom and origin are written straight into the fields, not through setZoom(), and
    // the other canvas is then told to repaint.
    if (m_numViews == 2 && (viewId == 0 || viewId == 1)) {
        const KvImage* from = m_imageViews_p[viewId]->m_image;
        KvImage* to = m_imageViews_p[1 - viewId]->m_image;
        to->m_zoom = from->m_zoom;
        to->m_orig = from->m_orig;
        to->update();
    }
    KVTRACE("KvMainWindow - viewRectChanged(), END", viewId);
}

// During a drag the original is requested; the processed picture is asked for once the drag ends.
void MyMainWindow::onViewChangeTimerExpiry()
{
    emit viewChanged(m_panning ? QStringLiteral("beforeImage") : QStringLiteral("afterImage"));
}

void MyMainWindow::onPanningCompleted()
{
    // The flag is cleared before the timer stops, since onViewRectChanged() starts the timer again
    // whenever it finds the flag set.
    m_panning = false;
    m_viewChangeTimer_p->stop();
    emit viewChanged(QStringLiteral("afterImage"));
}

// Pictures without a rectangle belong to the side panels; a mode name not listed here is dropped.
void MyMainWindow::onUpdateView(const QImage& im, const QString& previewMode)
{
    traceMode(Q_FUNC_INFO, __LINE__, previewMode);
    if (previewMode == QLatin1String("LOUPEROI"))
        m_loupeView_p->updateView(im);
    else if (previewMode == QLatin1String("THUMBNAIL"))
        m_navView_p->setViewImage(im);
    else if (previewMode == QLatin1String("HISTOGRAM"))
        m_histView_p->updateView(im);
}

void MyMainWindow::onUpdateView(QRect& rect, int dec, const QImage& im, const QString& previewMode)
{
    traceMode(Q_FUNC_INFO, __LINE__, previewMode);
    // With one view the canvas takes only PREVIEWCENTER directly, and every other mode is passed
    // on by signal.
    if (m_numViews == 1) {
        if (previewMode == QLatin1String("PREVIEWCENTER"))
            mainCanvas()->updateRectView(rect, dec, im);
        else
            emit updateView(rect, dec, im);
        return;
    }
    // A computed picture fills the first view and then triggers the request for the original,
    // which arrives as beforeImage for the second view. The two branches below request nothing
    // more, so the exchange ends there.
    if (previewMode == QLatin1String("PREVIEWROI")) {
        mainCanvas()->updateView(rect, dec, im);
        emit viewChanged(QStringLiteral("beforeImage"));
    } else if (previewMode == QLatin1String("afterImage")) {
        // The last output shown again without computing (split, unsplit).
        mainCanvas()->updateView(rect, dec, im);
    } else if (previewMode == QLatin1String("beforeImage") && m_imageViews_p[1]) {
        m_imageViews_p[1]->m_image->updateView(rect, dec, im);
    }
}

void MyMainWindow::doSplitView(int id)
{
    if (id == 1 && m_numViews == 1)
        split(1, 2);
    else if (id == 0)
        unsplit(m_numViews, 1);
    updateSplitButtons(id);
}

void MyMainWindow::split(int from, int to)
{
    // An existing second view ends the call, so a repeated split neither leaks a view nor halves
    // the canvas again.
    if (from != 1 || to != 2 || m_imageViews_p[1])
        return;
    KvImage* canvas = mainCanvas();
    const int w = canvas->width();
    const int h = canvas->height();
    // The canvas gives up half its width before it is copied. A width of 801 gives 400 to each
    // half by integer division.
    canvas->resize(w / 2, h);
    m_imageViews_p[1] = new ImageView(&m_imageData_p->m_image, this);
    m_imageViews_p[1]->copyFromImage(canvas, 1);
    m_previewGrid_p->addWidget(m_imageViews_p[1], 0, 0);
    connectSecondView();
    m_imageViews_p[1]->m_image->resize(w / 2, h);
    // Set only once the second view is complete: onViewRectChanged() and onUpdateView() use this
    // count to decide whether to reach for it. It has to be set before the requests below, whose
    // answers are sorted by it.
    m_numViews = 2;
    emit viewChanged(QStringLiteral("afterImage"));
    // When the visible region did not change (a picture smaller than both
    // halves) the run above computes nothing and sends nothing: show the
    // last output and the original at the views' new places at once.
    emit requestViewImage(kViewProcessed);
    emit viewChanged(QStringLiteral("beforeImage"));
}

// Needs m_imageViews_p[1] to exist. The second canvas gets handlers of its own here so that
// panning, painting and pressing work in either half.
void MyMainWindow::connectSecondView()
{
    KvImage* canvas = m_imageViews_p[1]->m_image;
    connect(canvas, &KvImage::viewRectChanged, m_navView_p, &NavView::displayImageRect);
    connect(canvas, &KvImage::viewRectChanged, this, &MyMainWindow::onViewRectChanged);
    connect(canvas, &KvImage::mousePressedOnImage, this, &MyMainWindow::doDisplayOriginal);
    connect(canvas, &KvImage::paintCircle, this, &MyMainWindow::onBrushPaintEvent);
    connect(canvas, &KvImage::panningStarted, this, &MyMainWindow::onPanningStarted);
    connect(canvas, &KvImage::panningCompleted, this, &MyMainWindow::onPanningCompleted);
}

void MyMainWindow::unsplit(int from, int to)
{
    if (to != 1)
        return;
    if (from == 2 && m_imageViews_p[1]) {
        // The count drops before the resize and the delete, so a view rectangle reported meanwhile
        // is not copied into a view that is going away.
        m_numViews = 1;
        KvImage* canvas = mainCanvas();
        canvas->resize(canvas->width() * 2, canvas->height());
        delete m_imageViews_p[1];
        m_imageViews_p[1] = nullptr;
    }
    m_viewMode[0] = kViewProcessed;
    emit viewChanged(QStringLiteral("afterImage"));
    // As in split: an unchanged region sends nothing, so show the last
    // output at the canvas's new place.
    emit requestViewImage(kViewProcessed);
}

void MyMainWindow::updateSplitButtons(int id)
{
    // Unsplit, the first view shows the processed picture, so the button offered is the one for
    // the original. Split, both pictures are visible and neither button is needed. Other ids
    // change nothing.
    if (id == 0) {
        m_unsplitButton_p->setEnabled(false);
        m_splitButton_p->setEnabled(true);
        m_processedButton_p->hide();
        m_originalButton_p->show();
    } else if (id == 1) {
        m_unsplitButton_p->setEnabled(true);
        m_splitButton_p->setEnabled(false);
        m_originalButton_p->hide();
        m_processedButton_p->hide();
    }
}

// The two buttons swap by which one is hidden, whatever the id; the id alone decides the mode. An
// id that is neither original nor processed is passed on as it is, with m_showProcessed left true.
void MyMainWindow::previewButtonClicked(int id)
{
    // isHidden, not isVisible: the pair also swaps while the window is not shown.
    if (!m_originalButton_p->isHidden()) {
        m_originalButton_p->hide();
        m_processedButton_p->show();
    } else {
        m_originalButton_p->show();
        m_processedButton_p->hide();
    }
    m_showProcessed = true;
    m_viewMode[0] = id;
    if (id == kViewProcessed) {
        emit viewModeChanged(kViewProcessed);
        updateUndoRedoButtons();
    } else if (id == kViewOriginal) {
        emit viewModeChanged(kViewOriginal);
        m_showProcessed = false;
        updateUndoRedoButtons();
    } else {
        emit viewModeChanged(id);
    }
}

void MyMainWindow::doDisplayOriginal(bool pressed)
{
    emit requestViewImage(pressed ? kViewOriginal : kViewProcessed);
}

// Holding the key shows the original and letting go returns to the processed picture. The result
// tells the caller whether the key was acted on.
bool MyMainWindow::spaceKey(bool pressed)
{
    if (m_spaceKeyEnabled) {
        if (pressed)
            m_originalButton_p->click();
        else
            m_processedButton_p->click();
    }
    return m_spaceKeyEnabled;
}

// Keys handled here do not reach QDialog; the rest do, so Escape still rejects the dialog.
void MyMainWindow::keyPressEvent(QKeyEvent* e)
{
    qDebug() << "KeyPress Event: " << e->key();
    switch (e->key()) {
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_Equal:
        zoomIn();
        break;
    case Qt::Key_Slash:
        if (mainCanvas()->m_mouseMode == KvImage::MM_PAINT)
            if (KvEffectMaskWidget* mask = maskPanel(m_maskToolTfx))
                mask->toggleABBrush();
        break;
    case Qt::Key_1:
        m_originalButton_p->click();
        break;
    case Qt::Key_2:
        m_processedButton_p->click();
        break;
    case Qt::Key_X:
        if (KvEffectMaskWidget* mask = maskPanel(m_maskToolTfx))
            mask->toggleMaskMode();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A field passes Return on once it has taken the value; the dialog's
        // own handling would press its default button (Save Preset).
        // Ctrl+Return still reaches OK as its shortcut.
        break;
    default:
        QDialog::keyPressEvent(e);
    }
}

void MyMainWindow::keyReleaseEvent(QKeyEvent* e)
{
    qDebug() << "KeyRelease Event: " << e->key();
    QDialog::keyReleaseEvent(e);
}

void MyMainWindow::onNavGrpBtnClicked(int id)
{
    // The page changes only for an id the stack has, but the switch below runs for any id and sets
    // the mouse mode of the first view only.
    if (id >= 0 && id < m_navStack_p->count())
        m_navStack_p->setCurrentIndex(id);
    ImageView* view = m_imageViews_p[0];
    switch (id) {
    case 0:
        view->setMouseMode(KvImage::MM_PAN);
        break;
    case 1:
        view->setMouseMode(KvImage::MM_LOUPE_SELECT);
        m_loupeView_p->updateView(m_imageData_p->getLoupeViewImage(QRect()));
        break;
    case 2:
        // An effect whose mask panel exists has its tool enabled again. Otherwise the panel of the
        // previously masked effect, or of the current one if that index is negative, opens its
        // mask group.
        if (KvEffectMaskWidget* mask = maskPanel(m_maskToolTfx)) {
            onMaskToolEnabled(m_tfxStack_p->tfxPtr(m_maskToolTfx), mask->getMaskToolId());
        } else if (KvEffectUiWidget* panel = effectPanel(m_prevMaskToolTfx >= 0 ? m_prevMaskToolTfx : m_currTfx)) {
            panel->clickEffectMaskGroup();
        }
        break;
    case 3:
        view->setMouseMode(KvImage::MM_PAN);
        m_histView_p->updateView(m_imageData_p->getHistViewImage(256, 192));
        break;
    default:
        view->setMouseMode(KvImage::MM_VIEW);
    }
}

void MyMainWindow::onLoupeSelectionChanged(const QRect& rect)
{
    m_loupeView_p->updateView(m_imageData_p->getLoupeViewImage(rect));
}

void MyMainWindow::moveLeftSplitter()
{
    QWidget* column = m_splitter_p->widget(0);
    KvImage* canvas = mainCanvas();
    const int w = canvas->width();
    const int h = canvas->height();
    if (m_leftPanelHidden) {
        m_leftPanelButton_p->setIcon(QIcon(QStringLiteral(":/images/left-carrot.png")));
        column->show();
        m_leftPanelHidden = false;
        // Showing takes a fixed width from the canvas, depending on the split; hiding gives back
        // the measured one. A canvas of 800 beside a column of 220 becomes 1025.
        canvas->resize(w - (m_numViews == 1 ? 225 : 87), h);
    } else {
        m_leftPanelButton_p->setIcon(QIcon(QStringLiteral(":/images/right-carrot.png")));
        const int p = column->width();
        column->hide();
        m_leftPanelHidden = true;
        canvas->resize(w + p + 5, h);
    }
    // The canvas width has changed, so the buttons must be judged against the fit zoom again.
    zoomChanged();
    refreshAtFitZoom();
}

void MyMainWindow::moveRightSplitter()
{
    QWidget* column = m_splitter_p->widget(2);
    KvImage* canvas = mainCanvas();
    const int w = canvas->width();
    const int h = canvas->height();
    if (m_rightPanelHidden) {
        m_rightPanelButton_p->setIcon(QIcon(QStringLiteral(":/images/right-carrot.png")));
        column->show();
        m_rightPanelHidden = false;
        canvas->resize(w - (m_numViews == 1 ? 349 : 149), h);
    } else {
        m_rightPanelButton_p->setIcon(QIcon(QStringLiteral(":/images/left-carrot.png")));
        const int p = column->width();
        column->hide();
        m_rightPanelHidden = true;
        canvas->resize(w + p + 5, h);
    }
    zoomChanged();
    refreshAtFitZoom();
}

void MyMainWindow::handleLeftPanelBtn()
{
    moveLeftSplitter();
}

void MyMainWindow::handleRightPanelBtn()
{
    moveRightSplitter();
}

void MyMainWindow::onSplitterMoved(int, int index)
{
    // QSplitter numbers a handle by the widget to its right: handle 1 borders the left column,
    // widget 0, and handle 2 the right one, widget 2.
    if (index == 1)
        moveLeftSplitter();
    else if (index == 2)
        moveRightSplitter();
}

void MyMainWindow::changePhotoBG()
{
    for (int i = 0; i < m_numViews && i < 2; ++i)
        if (m_imageViews_p[i])
            m_imageViews_p[i]->m_image->changeBGColor();
    static const char* const kCycle[] = {"Default", "Dark", "Mid", "Light", "White"};
    // A name not in the list leaves this at 0 and so leads to Default; White, at index 4, wraps
    // round to Default as well.
    int next = 0;
    for (int i = 0; i < 5; ++i)
        if (m_photoBg == QLatin1String(kCycle[i]))
            next = (i + 1) % 5;
    m_photoBg = QString::fromLatin1(kCycle[next]);
}

void MyMainWindow::onApplyClicked()
{
    m_imageData_p->doProcImage(false);
}

void MyMainWindow::reCalculateImage()
{
    KvImage* canvas = mainCanvas();
    const int p = m_splitter_p->widget(0)->width();
    canvas->resize(canvas->width() + p + 5, canvas->height());
    QRect rect = canvas->getViewImageRect();
    // The rectangle is reported by hand, as view 0, so that the new region is stored before
    // doViewChanged() asks for a picture.
    onViewRectChanged(rect, canvas->getViewImageDec(), 0);
    doViewChanged();
}

void MyMainWindow::addApplyView(int n)
{
    // As group ids, 1 to 10 fit between kViewOriginal, 0, and kViewProcessed, 11, so no Apply
    // button can be taken for either.
    if (n < 1 || n > 10)
        return;
    QPushButton* button = new QPushButton(QStringLiteral("Apply-%1").arg(n));
    button->setToolTip(tr("Stacked Effect view."));
    button->setIcon(QIcon(QStringLiteral(":resources/applyView.png")));
    button->setFixedSize(72, 24);
    button->setCheckable(true);
    m_headerLeftLayout_p->insertWidget(n, button);
    m_viewButtonGroup_p->addButton(button, n);
}
