// Construction, wiring and destruction of the main window. The window's
// other members live beside this file by topic: MyMainWindowLayout.cpp
// (widget tree), MyMainWindowView.cpp (zoom, split, navigator pages),
// MyMainWindowParams.cpp (parameters, mask tools, the record),
// MyMainWindowRun.cpp (progress, settings, OK and Cancel) and
// MyMainWindowPresets.cpp (preset pop-ups and the wait dialog).
#include "app/shell/MyMainWindow.h"

#include "app/shell/KvAnimatedWaitDialog.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvResources.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/KvUpdateManager.h"
#include "app/shell/ShellCodes.h"
#include "app/presets/KVPresetPreviewWidget.h"
#include "app/presets/KVQuickLookWidget.h"
#include "app/presets/KvPresets.h"
#include "app/presets/PresetStore.h"
#include "app/view/ImageView.h"
#include "app/view/KVVisualFeedbackFrame.h"
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvEfxStackUi.h"
#include "app/view/KvHistView.h"
#include "app/view/KvImage.h"
#include "app/view/KvLoupeView.h"
#include "app/view/KvSlider.h"
#include "app/view/KvTfxHeader.h"
#include "app/view/NavView.h"
#include "engine/TFx.h"
#include "engine/TfxStack.h"

#include <QButtonGroup>
#include <QProgressDialog>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>

#include <cstring>

// Builds the window in a fixed order, joins its parts through signals and slots, and takes them
// down again. The effect stack comes first, then the image bridge that works on it, then the
// widgets, then the connections; settings and start parameters are loaded last, because the
// history request sent at the end needs those connections. From then on panels, canvas and buttons
// call the window's slots, the window's own signals carry requests to KvImageData, and the
// pictures and history status it sends arrive at further slots. The lookups by position give null
// for a part that does not exist, so callers test the result instead of the index.
const char* const MyMainWindow::kProductTag = "VelmorOrvella";

namespace {

// One row per effect, in the order they are added to the stack: the two strings handed to addTFx,
// then the message shown when that call fails. A new row also needs the first array bound raised
// from 2.
const char* const kEffects[2][3] = {{"TFxQuorin", "Quorin", "Failed to create TFxQuorin"},
                                    {"TFxHslAdj", "Adjust", "Failed to create TFxHslAdj"}};

} // namespace

// The initialiser list nulls the widget pointers first, so that lookups such as mainCanvas() and
// effectPanel() answer null while the body is still building. params may be null. If something in
// the body throws, the destructor below does not run; only finished members and the base classes
// are cleaned up.
MyMainWindow::MyMainWindow(unsigned char* p0, unsigned char* p1, unsigned char* p2, int rowBytes, int width,
                           int height, int imageMode, piParam* params, void* icc, int iccSize)
    : QDialog(nullptr)
    , errorCode(-1)
    , m_tfxStack_p(nullptr)
    , m_efxStackUi_p(nullptr)
    , m_maskToolTfx(-1)
    , m_prevMaskToolTfx(-1)
    , m_currTfx(0)
    , m_displayIccSize(0)
    , m_displayIcc_p(nullptr)
    , m_srcIccSize(iccSize)
    , m_srcIcc_p(icc)
    , m_progressShown(false)
    , m_spaceKeyEnabled(true)
    , m_processAllEvents(false)
    , m_preProcessing(false)
    , m_panning(false)
    , m_paramsDirty(false)
    , m_closeAllowed(false)
    , m_showProcessed(true)
    , m_historyStatus(0)
    , m_imageData_p(nullptr)
    , m_width(0)
    , m_height(0)
    , m_okButton_p(nullptr)
    , m_cancelButton_p(nullptr)
    , m_resetButton_p(nullptr)
    , m_menuButton_p(nullptr)
    , m_menu_p(nullptr)
    , m_prefsAction_p(nullptr)
    , m_updateAction_p(nullptr)
    , m_userGuideAction_p(nullptr)
    , m_supportAction_p(nullptr)
    , m_productAction_p(nullptr)
    , m_aboutAction_p(nullptr)
    , m_galleryAction_p(nullptr)
    , m_forumAction_p(nullptr)
    , m_tutorialAction_p(nullptr)
    , m_progressBar_p(nullptr)
    , m_progressLabel_p(nullptr)
    , m_undoButton_p(nullptr)
    , m_redoButton_p(nullptr)
    , m_undoRedoBox_p(nullptr)
    , m_previewFrame_p(nullptr)
    , m_bottomFrame_p(nullptr)
    , m_viewButtonGroup_p(nullptr)
    , m_originalButton_p(nullptr)
    , m_processedButton_p(nullptr)
    , m_headerLeftLayout_p(nullptr)
    , m_previewGrid_p(nullptr)
    , m_splitButtonGroup_p(nullptr)
    , m_splitButton_p(nullptr)
    , m_unsplitButton_p(nullptr)
    , m_headerLayout_p(nullptr)
    , m_zoomOutButton_p(nullptr)
    , m_zoomInButton_p(nullptr)
    , m_zoomFitButton_p(nullptr)
    , m_zoom100Button_p(nullptr)
    , m_zoomLabel_p(nullptr)
    , m_zoomLayout_p(nullptr)
    , m_bgButton_p(nullptr)
    , m_leftPanelButton_p(nullptr)
    , m_rightPanelButton_p(nullptr)
    , m_navButton_p(nullptr)
    , m_loupeButton_p(nullptr)
    , m_histButton_p(nullptr)
    , m_maskButton_p(nullptr)
    , m_navButtonGroup_p(nullptr)
    , m_navTabLayout_p(nullptr)
    , m_navStack_p(nullptr)
    , m_headerFrame_p(nullptr)
    , m_tabGroupBox_p(nullptr)
    , m_splitter_p(nullptr)
    , m_viewChangeTimer_p(nullptr)
    , m_paramChangeTimer_p(nullptr)
    , m_maskChangeTimer_p(nullptr)
    , m_imageViews_p{nullptr, nullptr}
    , m_numViews(0)
    , m_viewMode{kViewProcessed, kViewProcessed}
    , m_navView_p(nullptr)
    , m_loupeView_p(nullptr)
    , m_maskFeedback_p(nullptr)
    , m_histView_p(nullptr)
    , m_presets_p(nullptr)
    , m_resizeTimer_p(nullptr)
    , m_updateManager_p(nullptr)
    , m_preProcDialog_p(nullptr)
    , m_rightPanelHidden(false)
    , m_leftPanelHidden(false)
    , m_interactiveSliders(true)
    , m_zoomButtonSpacing(3)
    , m_photoBg(QStringLiteral("Default"))
    , m_presetPreview_p(nullptr)
    , m_previewAnimation_p(nullptr)
    , m_presetPreviewSize(0)
    , m_waitDialog_p(nullptr)
    , m_quickLook_p(nullptr)
{
    // With a null params nothing else in this constructor fills m_params directly, yet the loop
    // further down hands it to each effect. Clearing it first makes those values zero instead of
    // indeterminate. Like the later memcpy, this needs piParam to stay a plain struct without
    // members such as QString.
    std::memset(&m_params, 0, sizeof(m_params));
    // A size below 1 means no profile, whatever the pointer.
    setSrcICCData(icc, iccSize);
    KvResources::init();
    KvTrace::Inst()->put("KQ-MainWindow::MainWindow()", QVariant(QStringLiteral("begin")));

    // Opens the pair of progress reports around the slow part: 0 of 1000 here, 1000 of 1000 once
    // the effects and the image data are set up.
    doPreProgressProc(0, 1000, true);

    // Must exist before the image data and the panels, since KvImageData and setupUI both receive
    // this pointer.
    m_tfxStack_p = new TfxStack(QStringLiteral("top"), this);
    // A failed addTFx is reported and the loop goes on, so the stack may end up with fewer effects
    // than the table has rows. Later code therefore counts with numTfxs() and not with the size of
    // kEffects.
    for (const auto& effect : kEffects)
        if (!m_tfxStack_p->addTFx(QString::fromLatin1(effect[0]), QString::fromLatin1(effect[1]), 10000))
            KvRunMode::information(this, QStringLiteral("Error"), QString::fromLatin1(effect[2]));

    m_zoomButtonSpacing = 3;
    m_preProcessing = true;
    connect(m_tfxStack_p, &TFx::progress, this, &MyMainWindow::doProgress);

    m_imageData_p = new KvImageData(this, m_tfxStack_p);
    m_imageData_p->setup(width, height, p0, p1, p2, rowBytes, imageMode);

    // Done equals total here, 1000 of 1000, which together with closeAtEnd marks the end of the
    // start-up progress.
    doPreProgressProc(1000, 1000, true);
    m_numViews = 1;
    m_width = width;
    m_height = height;

    // All four timers are single-shot: calling start() on one that is already running restarts it,
    // so a burst of events can be gathered into one timeout after the last. This one gets its slot
    // only in setupConnections; the other three are connected right here.
    m_resizeTimer_p = new QTimer(this);
    m_resizeTimer_p->setSingleShot(true);
    m_viewChangeTimer_p = new QTimer(this);
    m_viewChangeTimer_p->setSingleShot(true);
    connect(m_viewChangeTimer_p, &QTimer::timeout, this, &MyMainWindow::onViewChangeTimerExpiry);
    m_paramChangeTimer_p = new QTimer(this);
    m_paramChangeTimer_p->setSingleShot(true);
    connect(m_paramChangeTimer_p, &QTimer::timeout, this, &MyMainWindow::onParamChangeTimerExpiry);
    m_maskChangeTimer_p = new QTimer(this);
    m_maskChangeTimer_p->setSingleShot(true);
    connect(m_maskChangeTimer_p, &QTimer::timeout, this, &MyMainWindow::onMaskChangeTimerExpiry);

    // setupUI receives the address of the image inside m_imageData_p, so that object has to be
    // created first. setupConnections comes after the widgets because connect() on a null sender
    // or receiver makes no connection and only logs a warning.
    setupUI(m_tfxStack_p, &m_imageData_p->m_image);
    createActions();
    createMenu();
    setupConnections();

    // This replaces the whole set of flags. CustomizeWindowHint drops the default title bar
    // buttons, and as the list has no close hint, the title bar offers only minimise and maximise.
    // Changing flags hides a visible window, so it belongs before the first show.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowTitle(QStringLiteral("Velmor Orvella") + QStringLiteral(" V") + QString::fromLatin1(KvAppIdentity::kVersion));

    readSettings();
    // Both buttons start disabled; from here on setEnableUndoReDo receives the history status from
    // the image data.
    m_undoButton_p->setEnabled(false);
    m_redoButton_p->setEnabled(false);

    // Used without a null test, so setupUI must already have created view 0 and its canvas.
    KvImage* canvas = mainCanvas();
    canvas->m_mouseMode = KvImage::MM_PAN;
    canvas->setMyCursor(KvImage::MM_PAN, -1);
    m_viewMode[0] = m_viewMode[1] = kViewProcessed;

    // Copies sizeof(piParam) bytes, so the caller must pass a complete piParam. With null the
    // zeros from the start of the constructor stay.
    if (params)
        std::memcpy(&m_params, params, sizeof(piParam));
    // Effects are matched to their parameters by position in the stack: index i selects the effect
    // and is also passed on as its id.
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i)
        setParamsForFilter(m_tfxStack_p->tfxPtr(i), i, m_params);
    // Reaches KvImageData::historyRequest only through the connection made in setupConnections.
    // Keep it after the loop above, so that the effects already hold the start parameters when the
    // request arrives.
    emit requestUndoRedo(1);

    canvas->setZoom(0.0);

    m_builtInCollections = QStringList{"Favorites", "Snapshots", "Architecture", "Documentary", "Fashion",
                                       "General",   "Landscape", "Macro",        "Portrait",    "Wedding"};
    // setupConnections has already connected the preset browser, but it receives the window and
    // the image data only at this point.
    m_presets_p->setMainWindow(this);
    m_presets_p->setImageData(m_imageData_p);
    m_presetsDir = PresetStore::defaultRoot();
    // Stays null when the check is not offered, so code that calls updateManager() has to test the
    // result.
    if (KvAppIdentity::updateCheckOffered())
        m_updateManager_p = new KvUpdateManager(this);
    // A click on the window gives it the keyboard focus, while the Tab key skips it.
    setFocusPolicy(Qt::ClickFocus);
    KvTrace::Inst()->put("KQ-MainWindow::mainWindow()  - end", static_cast<void*>(this));
}

// Deletes by hand even objects that have the window as parent. That is sound because a deleted
// QObject leaves its parent's child list, so the base class does not delete it again. Pointers are
// set to null after each delete, so a lookup made during the rest of the teardown finds null
// instead of a dead object. m_maskChangeTimer_p is only stopped here; as a child of the window it
// goes with the base class.
MyMainWindow::~MyMainWindow()
{
    // The panels point at the effects: stop everything that could reach
    // them and take the panels down before the stack.
    for (QTimer* t : {m_resizeTimer_p, m_viewChangeTimer_p, m_paramChangeTimer_p, m_maskChangeTimer_p})
        if (t)
            t->stop();
    delete m_efxStackUi_p;
    m_efxStackUi_p = nullptr;
    delete m_tfxStack_p;
    m_tfxStack_p = nullptr;
    delete m_imageData_p;
    m_imageData_p = nullptr;
    delete m_resizeTimer_p;
    m_resizeTimer_p = nullptr;
    // The manager keeps a plain pointer to the window, so it has to go while the window's members
    // are still alive.
    delete m_updateManager_p;
    m_updateManager_p = nullptr;
    // m_numViews tells how many slots are in use: 1 deletes only slot 0, 2 deletes both. The
    // second test keeps the index inside the two-element array.
    for (int i = 0; i < m_numViews && i < 2; ++i) {
        delete m_imageViews_p[i];
        m_imageViews_p[i] = nullptr;
    }
    delete m_navView_p;
    m_navView_p = nullptr;
    delete m_presets_p;
    m_presets_p = nullptr;
    delete m_viewChangeTimer_p;
    m_viewChangeTimer_p = nullptr;
    delete m_paramChangeTimer_p;
    m_paramChangeTimer_p = nullptr;
    // Neither has a parent: the window is their only owner.
    delete m_waitDialog_p;
    m_waitDialog_p = nullptr;
    delete m_previewAnimation_p;
    m_previewAnimation_p = nullptr;
    m_preProcDialog_p.reset();
}

// The canvas of view 0. Null before setupUI has created that view and again once the destructor
// has deleted it.
KvImage* MyMainWindow::mainCanvas() const
{
    return m_imageViews_p[0] ? m_imageViews_p[0]->m_image : nullptr;
}

// Null before the panels are built, after they are deleted, and for an index outside the list:
// with two panels, 0 and 1 give a panel while -1 and 2 give null.
KvEffectUiWidget* MyMainWindow::effectPanel(int i) const
{
    if (!m_efxStackUi_p)
        return nullptr;
    const QList<KvEffectUiWidget*>& panels = m_efxStackUi_p->m_panels;
    return (i >= 0 && i < panels.size()) ? panels.at(i) : nullptr;
}

// Follows the same rules as effectPanel, but checks against the header list's own size, so one
// position may have a panel and no header.
KvTfxHeader* MyMainWindow::effectHeader(int i) const
{
    if (!m_efxStackUi_p)
        return nullptr;
    const QList<KvTfxHeader*>& headers = m_efxStackUi_p->m_headers;
    return (i >= 0 && i < headers.size()) ? headers.at(i) : nullptr;
}

// Goes through effectPanel and so inherits its range check. Callers test the result for null.
KvEffectMaskWidget* MyMainWindow::maskPanel(int i) const
{
    KvEffectUiWidget* panel = effectPanel(i);
    return panel ? panel->maskWidget() : nullptr;
}

// Call this once only: the connections are not made unique, so a second call would run each slot
// twice per signal. Canvas connections made here concern view 0 alone.
void MyMainWindow::setupConnections()
{
    KvImage* canvas = mainCanvas();
    connect(m_okButton_p, &QPushButton::clicked, this, &MyMainWindow::okClicked);
    connect(m_cancelButton_p, &QPushButton::clicked, this, &MyMainWindow::cancelClicked);
    // idClicked follows real clicks and not setChecked(), so code can change the checked button
    // without triggering the slot.
    connect(m_viewButtonGroup_p, &QButtonGroup::idClicked, this, &MyMainWindow::previewButtonClicked);
    connect(m_undoButton_p, &QPushButton::clicked, this, &MyMainWindow::undoToolButtonClicked);
    connect(m_redoButton_p, &QPushButton::clicked, this, &MyMainWindow::redoToolButtonClicked);
    connect(m_resetButton_p, &QPushButton::clicked, this, &MyMainWindow::doResetAll);
    connect(canvas, &KvImage::setRoi, m_navView_p, &NavView::setRoi);
    connect(canvas, &KvImage::viewRectChanged, m_navView_p, &NavView::displayImageRect);
    // The same signal has two receivers, and direct connections run in the order they were made:
    // the navigator is updated before the window's slot runs. The rectangle travels as a non-const
    // reference, which Qt cannot queue, so sender and receivers must live in the same thread.
    connect(canvas, &KvImage::viewRectChanged, this, &MyMainWindow::onViewRectChanged);
    connect(canvas, &KvImage::selectionChanged, this, &MyMainWindow::onLoupeSelectionChanged);
    connect(canvas, &KvImage::drawGradientLine, this, &MyMainWindow::onDrawGradientLine);
    connect(canvas, &KvImage::positionSelected, this, &MyMainWindow::onPositionSelected);
    connect(canvas, &KvImage::colorPickedAtPos, this, &MyMainWindow::onColorPickedAtPos);
    connect(this, &MyMainWindow::updateView, canvas, &KvImage::updateView);
    // Signal and slot each have two forms under one name, one with a rectangle and decimation and
    // one with just a picture. QOverload picks the form, and both sides must name the same one.
    connect(m_imageData_p, QOverload<QRect&, int, const QImage&, const QString&>::of(&KvImageData::updateView), this,
            QOverload<QRect&, int, const QImage&, const QString&>::of(&MyMainWindow::onUpdateView));
    connect(m_imageData_p, QOverload<const QImage&, const QString&>::of(&KvImageData::updateView), this,
            QOverload<const QImage&, const QString&>::of(&MyMainWindow::onUpdateView));
    connect(this, &MyMainWindow::viewModeChanged, m_imageData_p, &KvImageData::onViewModeChanged);
    connect(this, &MyMainWindow::requestViewImage, m_imageData_p, &KvImageData::updateViewNoCompute);
    // The way back from the navigator: the canvas reports its visible rectangle through
    // viewRectChanged, and a move in the navigator shifts the canvas origin by an offset.
    connect(m_navView_p, &NavView::moveOrig, canvas, &KvImage::updateOrigPositionWithOffset);
    connect(m_zoomInButton_p, &QPushButton::clicked, this, &MyMainWindow::zoomIn);
    connect(m_zoomOutButton_p, &QPushButton::clicked, this, &MyMainWindow::zoomOut);
    connect(m_zoomFitButton_p, &QPushButton::clicked, this, &MyMainWindow::zoomFit);
    connect(m_zoom100Button_p, &QPushButton::clicked, this, &MyMainWindow::zoom100);
    connect(m_imageData_p, &KvImageData::historyStatusChange, this, &MyMainWindow::setEnableUndoReDo);
    connect(this, &MyMainWindow::requestUndoRedo, m_imageData_p, &KvImageData::historyRequest);
    // Panel, header and mask are looked up separately for each stack position and each is tested
    // by itself, so an effect lacking one of them still gets the others connected.
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i) {
        KvEffectUiWidget* panel = effectPanel(i);
        KvTfxHeader* header = effectHeader(i);
        KvEffectMaskWidget* mask = maskPanel(i);
        if (panel) {
            connect(panel, &KvEffectUiWidget::sliderChanged, this, &MyMainWindow::onSliderChanged);
            connect(panel, &KvEffectUiWidget::sliderMoved, this, &MyMainWindow::onSliderMoved);
            connect(panel, &KvEffectUiWidget::groupExpanded, this, &MyMainWindow::onGroupExpanded);
            connect(panel, &KvEffectUiWidget::groupEnabled, this, &MyMainWindow::onGroupEnabled);
            connect(panel, &KvEffectUiWidget::groupPresetChanged, this, &MyMainWindow::onGroupPresetChanged);
            // Runs the other way, from the window to each panel. The name zoomChanged is shared by
            // a plain method without arguments and the signal taking a double; QOverload<double>
            // selects the signal.
            connect(this, QOverload<double>::of(&MyMainWindow::zoomChanged), panel, &KvEffectUiWidget::onZoomChanged);
            connect(panel, &KvEffectUiWidget::paramsChanged, this, &MyMainWindow::onParamsChanged);
        }
        if (header) {
            connect(header, &KvTfxHeader::opacityChanged, this, &MyMainWindow::onOpacityChanged);
            connect(header, &KvTfxHeader::opacitySliderMoved, this, &MyMainWindow::onOpacitySliderMoved);
            connect(header, &KvTfxHeader::tfxExpanded, this, &MyMainWindow::onTfxExpanded);
        }
        if (mask) {
            connect(mask, &KvEffectMaskWidget::brushSizeChanged, this, &MyMainWindow::onBrushSizeChanged);
            connect(mask, &KvEffectMaskWidget::maskChanged, this, &MyMainWindow::onMaskChanged);
            connect(mask, &KvEffectMaskWidget::drawChanged, this, &MyMainWindow::onMaskViewChanged);
            connect(mask, &KvEffectMaskWidget::maskToolEnabled, this, &MyMainWindow::onMaskToolEnabled);
            connect(mask, &KvEffectMaskWidget::pickAColor, this, &MyMainWindow::onPickColorClicked);
        }
    }
    connect(m_presets_p, &KvPresets::preProcDone, this, &MyMainWindow::doViewChanged);
    connect(m_resizeTimer_p, &QTimer::timeout, this, &MyMainWindow::handleResize);
    connect(canvas, &KvImage::mousePressedOnImage, this, &MyMainWindow::doDisplayOriginal);
    // Finished and ongoing changes use separate signals: paramChanging and maskChanging carry the
    // index of the effect being edited, paramChanged and maskChanged do not.
    connect(this, &MyMainWindow::paramChanged, m_imageData_p, &KvImageData::onParamChanged);
    connect(this, &MyMainWindow::paramChanging, m_imageData_p, &KvImageData::onParamChanging);
    connect(this, &MyMainWindow::viewChanged, m_imageData_p, &KvImageData::onViewChanged);
    connect(this, QOverload<>::of(&MyMainWindow::maskChanged), m_imageData_p, &KvImageData::onMaskChanged);
    connect(this, &MyMainWindow::maskChanging, m_imageData_p, &KvImageData::onMaskChanging);
    connect(canvas, &KvImage::paintCircle, this, &MyMainWindow::onBrushPaintEvent);
    connect(m_splitButtonGroup_p, &QButtonGroup::idClicked, this, &MyMainWindow::doSplitView);
    // Dragging on the canvas and dragging in the navigator end in the same two slots, so a change
    // to these slots affects both.
    connect(canvas, &KvImage::panningStarted, this, &MyMainWindow::onPanningStarted);
    connect(canvas, &KvImage::panningCompleted, this, &MyMainWindow::onPanningCompleted);
    connect(m_navView_p, &NavView::panningStarted, this, &MyMainWindow::onPanningStarted);
    connect(m_navView_p, &NavView::panningCompleted, this, &MyMainWindow::onPanningCompleted);
    connect(m_imageData_p, &KvImageData::applyDone, this, &MyMainWindow::onApplyDone);
    connect(m_presets_p, &KvPresets::presetEntered, this, &MyMainWindow::previewPreset);
    connect(m_presets_p, &KvPresets::quickLookClicked, this, &MyMainWindow::handleQuickLook);
    connect(m_presets_p, &KvPresets::presetApplied, this, &MyMainWindow::handlePresetItemApplied);
    connect(m_splitter_p, &QSplitter::splitterMoved, this, &MyMainWindow::onSplitterMoved);
}

// Passes each event straight to QDialog. The result must be returned as it is, since it tells Qt
// whether the event was recognised.
bool MyMainWindow::event(QEvent* e)
{
    return QDialog::event(e);
}
