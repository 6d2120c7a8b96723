#pragma once
// The application's only window and its controller: it owns the effect
// stack, the engine bridge and every widget, turns the panels' and the
// canvas's events into bridge requests and history steps, and decides how
// the run ends (errorCode, m_params).
#include "app/exchange/piParam.h"
#include "app/shell/KvParamSlots.h"
#include "app/shell/KvImageDataHost.h"
#include "app/view/KvImage.h"
#include "engine/TRoi.h"

#include <QDialog>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ImageView;
class KVPresetPreviewWidget;
class KVQuickLookWidget;
class KVVisualFeedbackFrame;
class KvAnimatedWaitDialog;
class KvEffectMaskWidget;
class KvEffectUiWidget;
class KvEfxStackUi;
class KvHistView;
class KvImageData;
class KvLoupeView;
class KvPresets;
class KvSlider;
class KvTfxHeader;
class KvUpdateManager;
class NavView;
class PresetItem;
class QAction;
class QButtonGroup;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPropertyAnimation;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class TFx;
class TfxStack;

// Free progress forwarders for callers that keep a function pointer and
// pass the window as context.
int preProgProc(int done, int total, void* window);
int progProc(int done, int total, void* window);

class MyMainWindow : public QDialog, public KvImageDataHost {
    Q_OBJECT
public:
    // Product tag of the preset files and of the preset-exchange text.
    static const char* const kProductTag;
    // Zoom steps of the zoom buttons and keys.
    static const double kZoomSteps[13];
    // The zoom that zoomIn / zoomOut set from zoom z (fit: the canvas's fit
    // zoom); -1 when they do nothing at all.
    static double zoomInTarget(double z);
    static double zoomOutTarget(double z, double fit);
    // Decimation of the MASK page's picture for a width x height picture.
    static int maskFeedbackDecimation(int width, int height);

    MyMainWindow(unsigned char* p0, unsigned char* p1, unsigned char* p2, int rowBytes, int width, int height,
                 int imageMode, piParam* params, void* icc, int iccSize);
    ~MyMainWindow() override;

    // --- KvImageDataHost ---------------------------------------------------
    ICCInfo getICCInfo() override;
    piParam getParamsFromTfxStack() override;
    void setParamsForTFxs(piParam params) override;
    piParam currentParams() const override { return m_params; }

    // --- parameter exchange -------------------------------------------------
    void setParamsForFilter(TFx* tfx, int tfxId, piParam params);
    int getTfxIndexInStack(TFx* tfx);
    void setTFxColorHist(QString text);
    void initWithParameters(piParam* params);
    // `unread`: the values taken as 0 for not being numbers.
    void readPreset(QString text, QList<KvParamSlots::Unread>* unread = nullptr);
    QString readColorsFromTFx();
    // Panel i's maps (empty for a position without a panel).
    QMap<QString, int> slotMapOf(int tfxId) const;
    QMap<QString, int> groupMapOf(int tfxId) const;

    // --- view -----------------------------------------------------------------
    bool spaceKey(bool pressed);
    // The Space-key switch; the preset browser turns it off around its
    // name dialogs.
    void setSpaceKeyEnabled(bool on) { m_spaceKeyEnabled = on; }
    bool spaceKeyEnabled() const { return m_spaceKeyEnabled; }
    void zoomChanged();

    // --- progress, settings, closing ----------------------------------------
    bool doPreProcessing(bool shown);
    int doPreProgressProc(long done, long total, bool closeAtEnd);
    void doProgressProc(long done, long total);
    // The label text of the next progress display.
    void setProgressText(const QString& text) { m_progressText = text; }
    // The stand-alone road saves the accepted render before the window
    // closes. A step that fails (false, with the reason) keeps the window
    // open on the user's settings: OK tries again, CANCEL leaves unsaved.
    using SaveStep = std::function<bool(QString& why)>;
    void setSaveStep(SaveStep step) { m_saveStep = std::move(step); }
    bool processAllEventsEnabled();
    void readSettings();
    void keepOnScreen();
    void writeSettings();
    bool isOKToExit();
    // The update check; null under the "ja_JP" locale.
    KvUpdateManager* updateManager() const { return m_updateManager_p; }
    void setSrcICCData(void* icc, int size);
    void getMonitorICCData();

    // --- presets ----------------------------------------------------------------
    bool okToHover();
    void startWaitAnim(QString text);
    void stopWaitAnim();
    bool isBuiltInCollection(const QString& name) const;
    void updateStatusTip(QString text, bool show);
    void clearStatusTip();
    QFont getFont();

    // --- brush --------------------------------------------------------------
    void setBrushForTFx(int tfxId);
    int getBrushSize(float relSize);
    void setBrush(KvImage::MMODE mode, int brushValue, float relSize, float hardness, float unused, int step);

    // What start-up and the tests read.
    int errorCode;
    piParam m_params;

    // Read-only views for the application object, the preset browser and tests.
    TfxStack* tfxStack() const { return m_tfxStack_p; }
    KvImageData* imageData() const { return m_imageData_p; }
    KvEfxStackUi* efxStackUi() const { return m_efxStackUi_p; }
    KvPresets* presets() const { return m_presets_p; }
    ImageView* imageView(int i) const { return (i == 0 || i == 1) ? m_imageViews_p[i] : nullptr; }
    int numViews() const { return m_numViews; }
    int viewMode(int i) const { return (i == 0 || i == 1) ? m_viewMode[i] : -1; }
    KvEffectUiWidget* effectPanel(int i) const;
    KvTfxHeader* effectHeader(int i) const;
    KvEffectMaskWidget* maskPanel(int i) const;

public slots:
    // 5.110 view, zoom and split
    void previewButtonClicked(int id);
    void zoomIn();
    void zoomOut();
    void zoom100();
    void zoomFit();
    void handleResize();
    void onViewChangeTimerExpiry();
    void moveLeftSplitter();
    void moveRightSplitter();
    void doDisplayOriginal(bool pressed);
    void doSplitView(int id);
    void onViewRectChanged(QRect& rect, int dec, int viewId);
    void onUpdateView(QRect& rect, int dec, const QImage& im, const QString& previewMode);
    void onUpdateView(const QImage& im, const QString& previewMode);
    void onPanningStarted();
    void onPanningCompleted();
    void onNavGrpBtnClicked(int id);
    void onLoupeSelectionChanged(const QRect& rect);
    void changePhotoBG();
    void handleLeftPanelBtn();
    void handleRightPanelBtn();
    void onSplitterMoved(int pos, int index);
    void doViewChanged();
    void onApplyClicked();

    // 5.111 parameters, mask and brush
    void onSliderChanged(KvEffectUiWidget* tfxUi, KvSlider* slider);
    void onSliderMoved(KvEffectUiWidget* tfxUi, KvSlider* slider);
    void onParamChangeTimerExpiry();
    void onMaskChangeTimerExpiry();
    void undoToolButtonClicked();
    void redoToolButtonClicked();
    void setEnableUndoReDo(int status);
    void enableMaskTool(TFx* tfx, bool enable);
    void onBrushSizeChanged(TFx* tfx);
    void onMaskChanged(TFx* tfx);
    void onBrushPaintEvent(QPoint& pos, int radius, int eventId, bool request);
    void onOpacityChanged(TFx* tfx);
    void onOpacitySliderMoved(TFx* tfx);
    void onGroupExpanded(TFx* tfx, const QString& grpType, bool expanded);
    void onGroupEnabled(TFx* tfx, const QString& grpKey, bool enabled);
    void onMaskViewChanged(const QImage& im);
    void onMaskToolEnabled(TFx* tfx, int tool);
    void onDrawGradientLine(QPoint& start, QPoint& end, int width);
    void onPositionSelected(QPoint& pos);
    void onPickColorClicked();
    void onColorPickedAtPos(const QPoint& pos);
    void doResetAll();
    void onTfxExpanded(TFx* tfx, bool expanded);
    void onExampleImageChanged(QImage im);
    void onBlendingModeChanged(int mode);

    // 5.112 accept, cancel, progress and settings
    void okClicked();
    void cancelClicked();
    void doProgress(int progress);
    void doPreferences();
    void checkForUpdate();
    void getUserGuide();
    void goToSupportUrl();
    void goToProductUrl();
    void goToGalleryUrl();
    void goToForumUrl();
    void goToTutorialUrl();
    void doAbout();

    // 5.113 preset previews and quick look
    void previewPreset(QString info, int index, QPixmap thumb);
    void handlePresetClicked(int index);
    void handlePresetItemApplied();
    void setupPreviewAnimation();
    void handleQuickLook(QString collection);
    void previewSnapshot(QString info, int index);

    // 5.107 parameter exchange
    void applyPreset(PresetItem* item);
    void applyParams(piParam params) override;
    void getParamsFromTfx(TFx* tfx, int tfxId, piParam& params);
    void onGroupPresetChanged(TFx* tfx, const QString& grpName);
    void onParamsChanged(KvEffectUiWidget* tfxUi);
    void onApplyDone(int numOfApplied);
    void applyForBrisavo();

signals:
    void viewModeChanged(int mode);
    void requestUndoRedo(int cmd);
    void zoomChanged(double zoom);
    void paramChanged(const QStringList& procMode);
    void paramChanging(int currTfx, const QStringList& procMode);
    void viewChanged(const QString& previewMode);
    void maskChanged();
    void maskChanging(int currTfx);
    void updateView(QRect& rect, int dec, const QImage& im);
    void requestViewImage(int viewMode);
    // Declared for the window's interface; never emitted.
    void requestUpdate(QRect& rect);
    void compute(int mode);
    void reqImageView(QString mode);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // layout (window_layout)
    void setupUI(TfxStack* stack, QImage* image);
    void createActions();
    void createMenu();
    QStackedWidget* createNavStackedWidget();
    void createZoomButtons();
    void createSnapToolButtons();
    void setupConnections();
    QPushButton* makeButton(const QString& text, const QString& tip, const QString& shortcut, const QSize& size,
                            const QString& sheet, bool filtered);

    // view
    void split(int from, int to);
    void unsplit(int from, int to);
    void updateSplitButtons(int id);
    void reCalculateImage();
    void addApplyView(int n);
    void connectSecondView();
    void refreshAtFitZoom();
    KvImage* mainCanvas() const;

    // parameters
    void emitParamChanged();
    void updateUndoRedoButtons();
    void showProcessedRule();
    void readAllIntoParams();
    QString movingSideView() const;
    QString finalSideView() const;
    void initPresetPreview();

    TfxStack* m_tfxStack_p;
    KvEfxStackUi* m_efxStackUi_p;
    int m_maskToolTfx;
    int m_prevMaskToolTfx;
    int m_currTfx;
    int m_displayIccSize;
    const void* m_displayIcc_p;
    int m_srcIccSize;
    const void* m_srcIcc_p;
    bool m_progressShown;
    bool m_spaceKeyEnabled;
    bool m_processAllEvents;
    bool m_preProcessing;
    bool m_panning;
    bool m_paramsDirty;
    bool m_closeAllowed;
    SaveStep m_saveStep;
    bool m_okQueued = false;  // an OK waits for a running preview render
    bool m_showProcessed;
    int m_historyStatus;
    KvImageData* m_imageData_p;
    int m_width;
    int m_height;

    // widgets of the layout
    QPushButton* m_okButton_p;
    QPushButton* m_cancelButton_p;
    QPushButton* m_resetButton_p;
    QToolButton* m_menuButton_p;
    QMenu* m_menu_p;
    QAction* m_prefsAction_p;
    QAction* m_updateAction_p;
    QAction* m_userGuideAction_p;
    QAction* m_supportAction_p;
    QAction* m_productAction_p;
    QAction* m_aboutAction_p;
    QAction* m_galleryAction_p;
    QAction* m_forumAction_p;
    QAction* m_tutorialAction_p;
    QProgressBar* m_progressBar_p;
    QLabel* m_progressLabel_p;
    QPushButton* m_undoButton_p;
    QPushButton* m_redoButton_p;
    QGroupBox* m_undoRedoBox_p;
    QFrame* m_previewFrame_p;
    QFrame* m_bottomFrame_p;
    QButtonGroup* m_viewButtonGroup_p;
    QPushButton* m_originalButton_p;
    QPushButton* m_processedButton_p;
    QHBoxLayout* m_headerLeftLayout_p;
    QGridLayout* m_previewGrid_p;
    QButtonGroup* m_splitButtonGroup_p;
    QPushButton* m_splitButton_p;
    QPushButton* m_unsplitButton_p;
    QHBoxLayout* m_headerLayout_p;
    QPushButton* m_zoomOutButton_p;
    QPushButton* m_zoomInButton_p;
    QPushButton* m_zoomFitButton_p;
    QPushButton* m_zoom100Button_p;
    QLabel* m_zoomLabel_p;
    QHBoxLayout* m_zoomLayout_p;
    QPushButton* m_bgButton_p;
    QPushButton* m_leftPanelButton_p;
    QPushButton* m_rightPanelButton_p;
    QPushButton* m_navButton_p;
    QPushButton* m_loupeButton_p;
    QPushButton* m_histButton_p;
    QPushButton* m_maskButton_p;
    QButtonGroup* m_navButtonGroup_p;
    QHBoxLayout* m_navTabLayout_p;
    QStackedWidget* m_navStack_p;
    QFrame* m_headerFrame_p;
    QGroupBox* m_tabGroupBox_p;
    QSplitter* m_splitter_p;

    QTimer* m_viewChangeTimer_p;
    QTimer* m_paramChangeTimer_p;
    QTimer* m_maskChangeTimer_p;
    ImageView* m_imageViews_p[2];
    int m_numViews;
    int m_viewMode[2];
    NavView* m_navView_p;
    KvLoupeView* m_loupeView_p;
    KVVisualFeedbackFrame* m_maskFeedback_p;
    KvHistView* m_histView_p;
    KvPresets* m_presets_p;
    QString m_presetsDir;
    TRoi m_maskFeedbackRoi;
    QTimer* m_resizeTimer_p;
    KvUpdateManager* m_updateManager_p;
    // Owned here, so that a constructor that fails on its way (an effect
    // that throws) does not leave it on the screen.
    std::unique_ptr<QProgressDialog> m_preProcDialog_p;
    QString m_progressText;
    bool m_rightPanelHidden;
    bool m_leftPanelHidden;
    bool m_interactiveSliders;
    QStringList m_builtInCollections;
    int m_zoomButtonSpacing;
    QString m_photoBg;
    KVPresetPreviewWidget* m_presetPreview_p;
    QPropertyAnimation* m_previewAnimation_p;
    int m_presetPreviewSize;
    KvAnimatedWaitDialog* m_waitDialog_p;
    KVQuickLookWidget* m_quickLook_p;

    // The visible picture rectangle last handed to the bridge; dabs
    // outside it paint nothing.
    QRect m_viewRect;
    bool m_strokeEnding = false;
    QMap<int, QImage> m_snapshotPictures;
    QString m_statusTip;

    friend class MyMainWindowProbe;
    // Shows its check's progress through m_progressText.
    friend class KvUpdateManager;
};
