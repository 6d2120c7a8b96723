#pragma once
// Shared by the main-window tests: one application object with its own
// settings folder, the real HSL plug-in and the TFxQuorin stand-in in a
// "filters" folder beside this program, a generated 16-bit chart, a window
// over it, a reader of the window's private state, answered message boxes
// and screenshots.
#include "app/exchange/piParam.h"
#include "app/shell/DefaultParams.h"
#include "app/shell/ShellCodes.h"
#include "app/shell/MyMainWindow.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class KvEffectUiWidget;
class KvSlider;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;
class TFx;
class TParamFloat;

// w x h planes of 16-bit samples (0..32767) in 16-pixel patches: reds,
// greens, blues, greys, oranges, light greys; row bytes 2 * w.
struct Chart {
    Chart(int w, int h);
    int w;
    int h;
    int rowBytes;
    std::vector<unsigned short> r, g, b;
    unsigned char* plane(int i);
};

// Which plug-ins the "filters" folder holds for the next window.
enum class Effects { Both, HslOnly, QuorinOnly, None, RealBoth };
// Whether the built local-contrast plug-in is there for Effects::RealBoth.
bool realQuorinBuilt();
void usePlugins(Effects which);

// A window over a chart, 1600 x 1000, optionally shown and pre-processed.
struct Rig {
    Rig(int w, int h, bool shown = true, const piParam* params = nullptr);
    ~Rig();
    Chart chart;
    piParam params;
    std::unique_ptr<MyMainWindow> win;
};

// Lets the event loop run for ms milliseconds.
void pump(int ms);
// Lets the event loop run until the window's bridge has sent a preview and
// then none for quietMs (at most maxMs in all).
void settle(MyMainWindow* w, int quietMs = 80, int maxMs = 4000);
// Lets the event loop run until no preview has come for quietMs, whether or
// not one comes at all (at most maxMs in all).
void idle(MyMainWindow* w, int quietMs = 300, int maxMs = 4000);
// Saves a grab under screenshots/ beside this program; returns the path.
QString saveShot(QWidget* w, const QString& name);
QString screenshotDir();

// Answers every message box that opens while it lives by pressing its
// first button, keeping the texts in order.
class BoxAnswerer {
public:
    BoxAnswerer();
    ~BoxAnswerer();
    QStringList texts;
    QStringList titles;

private:
    QTimer* m_timer;
};

TParamFloat* floatParam(TFx* fx, const char* key);
KvSlider* sliderFor(KvEffectUiWidget* panel, const QString& key);

// The window's private state, for tests.
class MyMainWindowProbe {
public:
    explicit MyMainWindowProbe(MyMainWindow* w) : m(w) {}
    MyMainWindow* m;

    QTimer* viewTimer() const { return m->m_viewChangeTimer_p; }
    QTimer* paramTimer() const { return m->m_paramChangeTimer_p; }
    QTimer* maskTimer() const { return m->m_maskChangeTimer_p; }
    QTimer* resizeTimer() const { return m->m_resizeTimer_p; }
    QPushButton* undo() const { return m->m_undoButton_p; }
    QPushButton* redo() const { return m->m_redoButton_p; }
    QPushButton* reset() const { return m->m_resetButton_p; }
    QPushButton* ok() const { return m->m_okButton_p; }
    QPushButton* cancel() const { return m->m_cancelButton_p; }
    QPushButton* original() const { return m->m_originalButton_p; }
    QPushButton* processed() const { return m->m_processedButton_p; }
    QPushButton* split() const { return m->m_splitButton_p; }
    QPushButton* unsplit() const { return m->m_unsplitButton_p; }
    QPushButton* zoomIn() const { return m->m_zoomInButton_p; }
    QPushButton* zoomOut() const { return m->m_zoomOutButton_p; }
    QPushButton* zoomFit() const { return m->m_zoomFitButton_p; }
    QPushButton* zoom100() const { return m->m_zoom100Button_p; }
    QPushButton* navTab(int id) const;
    QPushButton* leftPanel() const { return m->m_leftPanelButton_p; }
    QLabel* zoomLabel() const { return m->m_zoomLabel_p; }
    QProgressBar* progressBar() const { return m->m_progressBar_p; }
    QLabel* progressLabel() const { return m->m_progressLabel_p; }
    QStackedWidget* navStack() const { return m->m_navStack_p; }
    QSplitter* splitter() const { return m->m_splitter_p; }
    QMenu* menu() const { return m->m_menu_p; }
    QWidget* maskFeedback() const;
    const TRoi& maskFeedbackRoi() const { return m->m_maskFeedbackRoi; }
    int maskToolTfx() const { return m->m_maskToolTfx; }
    int prevMaskToolTfx() const { return m->m_prevMaskToolTfx; }
    int currTfx() const { return m->m_currTfx; }
    bool showProcessed() const { return m->m_showProcessed; }
    bool interactiveSliders() const { return m->m_interactiveSliders; }
    bool closeAllowed() const { return m->m_closeAllowed; }
    bool paramsDirty() const { return m->m_paramsDirty; }
    bool panning() const { return m->m_panning; }
    bool updateManager() const { return m->m_updateManager_p != nullptr; }
    bool leftHidden() const { return m->m_leftPanelHidden; }
    QString photoBg() const { return m->m_photoBg; }
    int presetPreviewSize() const { return m->m_presetPreviewSize; }
    QWidget* presetPreview() const;
    QWidget* quickLook() const;
    QWidget* waitDialog() const;
    QRect viewRect() const { return m->m_viewRect; }
    void setProcessAllEvents(bool on) { m->m_processAllEvents = on; }
    void setInteractive(bool on) { m->m_interactiveSliders = on; }
    void setSnapshot(int index, const QImage& im) { m->m_snapshotPictures.insert(index, im); }
};
