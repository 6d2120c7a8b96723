// Parameters between the panels, the effects and the window's record;
// the handlers of slider, group, opacity and reset changes; mask tools and
// brush strokes.
#include "app/shell/MyMainWindow.h"

#include "app/presets/PresetItem.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvParamSlots.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/ShellCodes.h"
#include "app/view/ImageView.h"
#include "app/view/KVVisualFeedbackFrame.h"
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvSlider.h"
#include "app/view/KvTfxHeader.h"
#include "engine/TFx.h"
#include "engine/TParamDrawMask.h"
#include "engine/TParamMHist.h"
#include "engine/TfxStack.h"

#include <QDebug>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Row is an effect's index in the stack and index a column. A row of -1, which getTfxIndexInStack
// gives for an unknown effect, fails here, so callers can pass that result on unchecked before
// they write to the record.
bool inRecord(int row, int index, int size)
{
    return row >= 0 && row < KvParamSlots::kRows && index >= 0 && index < size;
}

// Colour operations only act in a product whose tag names colour.
bool colourProduct()
{
    // Lower-casing the tag first makes the match independent of case, so "Color" and "COLOR" both
    // count.
    return QString::fromLatin1(MyMainWindow::kProductTag).toLower().contains(QLatin1String("color"));
}

// Gives null for a null effect and for a "Mask" parameter of another type, so callers must test
// the result before using it.
TParamDrawMask* maskParam(TFx* tfx)
{
    return tfx ? qobject_cast<TParamDrawMask*>(tfx->paramPtr(QStringLiteral("Mask"))) : nullptr;
}

} // namespace

// --- the record --------------------------------------------------------------

QMap<QString, int> MyMainWindow::slotMapOf(int tfxId) const
{
    // An effect without a panel yields an empty map instead of an error; readPreset relies on this
    // to keep one entry per effect.
    KvEffectUiWidget* panel = effectPanel(tfxId);
    return panel ? panel->m_paramSlots : QMap<QString, int>();
}

QMap<QString, int> MyMainWindow::groupMapOf(int tfxId) const
{
    KvEffectUiWidget* panel = effectPanel(tfxId);
    return panel ? panel->m_groupSlots : QMap<QString, int>();
}

// Fills only the row of tfxId. Without an effect or a panel it returns early and that row keeps
// whatever the caller had in it.
void MyMainWindow::getParamsFromTfx(TFx* tfx, int tfxId, piParam& params)
{
    KvEffectUiWidget* panel = effectPanel(tfxId);
    if (!tfx || !panel)
        return;
    const QMap<QString, int> slotMap = panel->m_paramSlots;
    const QMap<QString, int> groups = panel->m_groupSlots;
    KvParamSlots::readRow(tfx, slotMap, groups, tfxId, params);
}

piParam MyMainWindow::getParamsFromTfxStack()
{
    piParam params;
    // Rows that are not read below, such as those of effects without a panel, must come out as
    // zeros and not as leftover stack memory.
    std::memset(&params, 0, sizeof(params));
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i)
        getParamsFromTfx(m_tfxStack_p->tfxPtr(i), i, params);
    return params;
}

// The reverse of getParamsFromTfx: the row is turned into enable flags and values by parameter
// key, and the panel takes both. The panel is found by index, so the TFx argument plays no part.
void MyMainWindow::setParamsForFilter(TFx*, int tfxId, piParam params)
{
    KvEffectUiWidget* panel = effectPanel(tfxId);
    if (!panel)
        return;
    QMap<QString, bool> enables;
    QMap<QString, float> values;
    KvParamSlots::rowValues(params, tfxId, panel->m_paramSlots, panel->m_groupSlots, enables, values);
    panel->updateParams(enables, values, false);
}

void MyMainWindow::setParamsForTFxs(piParam params)
{
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i)
        setParamsForFilter(m_tfxStack_p->tfxPtr(i), i, params);
}

// Replaces the whole record, so anything in m_params that the effects do not hold is lost.
void MyMainWindow::readAllIntoParams()
{
    m_params = getParamsFromTfxStack();
}

// Makes no history request, unlike applyPreset; a caller that wants an undo step has to ask for
// it.
void MyMainWindow::applyParams(piParam params)
{
    m_params = params;
    setParamsForTFxs(m_params);
    m_paramsDirty = true;
    emitParamChanged();
}

void MyMainWindow::applyPreset(PresetItem* item)
{
    if (!item)
        return;
    m_params = item->m_params;
    // The colour setting and the panels are brought up to date before the signals go out, so a
    // directly connected receiver finds the preset fully in place.
    setTFxColorHist(item->m_colorHist);
    setParamsForTFxs(m_params);
    m_paramsDirty = true;
    emitParamChanged();
    emit requestUndoRedo(1);
    showProcessedRule();
}

void MyMainWindow::onGroupPresetChanged(TFx* tfx, const QString&)
{
    m_currTfx = getTfxIndexInStack(tfx);
    // Only the row of the changed effect is read again; the other rows stay as they are. With an
    // index of -1 the read is skipped, but the signals below still go out.
    if (m_currTfx >= 0)
        getParamsFromTfx(tfx, m_currTfx, m_params);
    emitParamChanged();
    emit requestUndoRedo(1);
    showProcessedRule();
}

void MyMainWindow::onParamsChanged(KvEffectUiWidget*)
{
    // The record is read before the history request, so that the step can hold the new values.
    readAllIntoParams();
    emitParamChanged();
    emit requestUndoRedo(1);
    showProcessedRule();
}

void MyMainWindow::onApplyDone(int)
{
    emitParamChanged();
    // Request 0 goes out while the record still has its former content, request 1 after it has
    // been read again. Swapping these lines would change what a directly connected receiver finds
    // in m_params.
    emit requestUndoRedo(0);
    readAllIntoParams();
    emit requestUndoRedo(1);
    m_paramsDirty = false;
}

void MyMainWindow::initWithParameters(piParam* params)
{
    // A null pointer keeps the present record. The panels are still set from it and the history
    // request is still made.
    if (params)
        m_params = *params;
    setParamsForTFxs(m_params);
    emit requestUndoRedo(1);
}

// Runs without the OK button: the record goes to the panels, the final render leaves its result in
// errorCode, and the window closes. The flag must be set before close(), because closeEvent
// ignores a close that is not allowed.
void MyMainWindow::applyForBrisavo()
{
    setParamsForTFxs(m_params);
    errorCode = m_imageData_p->doProcImage(true);
    m_closeAllowed = true;
    close();
}

void MyMainWindow::readPreset(QString text, QList<KvParamSlots::Unread>* unread)
{
    // The list has one entry per effect in stack order, so a position in it equals the effect's
    // row in the record. Effects without a panel add empty maps, which keeps the later positions
    // right.
    QList<KvParamSlots> maps;
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i) {
        KvParamSlots m;
        m.slotMap = slotMapOf(i);
        m.groupMap = groupMapOf(i);
        maps.append(m);
    }
    // Works on the record alone: the panels are not updated and no signal is sent, so the caller
    // has to pass the record on, for instance through setParamsForTFxs.
    KvParamSlots::readExchangePreset(text, maps, m_params, unread);
}

// Compares pointers, not names, and gives -1 when the effect is not in the stack.
int MyMainWindow::getTfxIndexInStack(TFx* tfx)
{
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i)
        if (m_tfxStack_p->tfxPtr(i) == tfx)
            return i;
    return -1;
}

void MyMainWindow::setTFxColorHist(QString text)
{
    // The stack must hold at least one effect, because the text goes to the effect at index 0 and
    // to no other.
    if (!colourProduct() || m_tfxStack_p->numTfxs() < 1)
        return;
    TFx* first = m_tfxStack_p->tfxPtr(0);
    // The cast leaves the effect untouched when it has no parameter of this type under that name.
    if (TParamMHist* hist = qobject_cast<TParamMHist*>(first->paramPtr(QStringLiteral("examplemhist"))))
        hist->setValue(text.toLocal8Bit().toStdString());
}

QString MyMainWindow::readColorsFromTFx()
{
    if (!colourProduct())
        return QString();
    return QStringLiteral("255,220,64  36,255,54   202,0,155   66,33,99   0,255,0");
}

// --- change handlers -----------------------------------------------------------

QString MyMainWindow::movingSideView() const
{
    // The page index of the navigation stack decides which side view is recomputed; page 2 is the
    // mask page that enableMaskTool switches to. An index outside 0 to 3, such as -1 for an empty
    // stack, gives no view.
    switch (m_navStack_p->currentIndex()) {
    case 0:
        return QStringLiteral("THUMBNAIL");
    case 1:
        return QStringLiteral("LOUPEROI");
    case 2:
        return QStringLiteral("MASKROI");
    case 3:
        return QStringLiteral("HISTOGRAM");
    default:
        return QString();
    }
}

QString MyMainWindow::finalSideView() const
{
    // Differs from movingSideView only on the mask page, where a finished change refreshes no side
    // view.
    return m_navStack_p->currentIndex() == 2 ? QString() : movingSideView();
}

void MyMainWindow::emitParamChanged()
{
    // The main preview is always in the list and the side view is added when there is one. On page
    // 1 the list is PREVIEWROI and LOUPEROI; on page 2 it is PREVIEWROI alone.
    QStringList views{QStringLiteral("PREVIEWROI")};
    const QString side = finalSideView();
    if (!side.isEmpty())
        views.append(side);
    emit paramChanged(views);
}

void MyMainWindow::showProcessedRule()
{
    // With a single view that shows the original, a parameter change would be invisible, so the
    // button is clicked to switch over. With several views nothing is switched.
    if (m_numViews == 1 && m_viewMode[0] == kViewOriginal)
        m_processedButton_p->click();
}

void MyMainWindow::onSliderMoved(KvEffectUiWidget* tfxUi, KvSlider*)
{
    // Moves that arrive while the timer runs are dropped and do not restart it. Restarting would
    // put off the expiry for as long as the drag goes on: with moves at 0, 30 and 60 ms the update
    // still comes at about 90 ms.
    if (!m_interactiveSliders || m_paramChangeTimer_p->isActive())
        return;
    m_paramChangeTimer_p->start(90);
    m_currTfx = tfxUi ? getTfxIndexInStack(tfxUi->tfx()) : -1;
    if (m_currTfx >= 0)
        m_tfxStack_p->setCurrentTfx(m_currTfx);
}

void MyMainWindow::onParamChangeTimerExpiry()
{
    // During a drag only the side view is named, not PREVIEWROI, which waits for onSliderChanged.
    // If the page has no side view, nothing is sent.
    const QString side = movingSideView();
    if (!side.isEmpty())
        emit paramChanging(m_currTfx, QStringList{side});
}

void MyMainWindow::onSliderChanged(KvEffectUiWidget* tfxUi, KvSlider* slider)
{
    if (!tfxUi || !slider)
        return;
    qDebug().noquote() << QString::fromStdString(KvTrace::traceMsg(Q_FUNC_INFO, __LINE__, "slider changed "))
                       << QStringLiteral("\"%1\"").arg(slider->m_key) << ", value =" << slider->m_value;
    // A pending drag update is dropped first; otherwise it could come after the final change and
    // repeat work for a value already dealt with.
    m_paramChangeTimer_p->stop();
    m_paramsDirty = true;
    emitParamChanged();
    m_currTfx = getTfxIndexInStack(tfxUi->tfx());
    const int slot = tfxUi->m_paramSlots.value(slider->m_key, 0);
    if (inRecord(m_currTfx, slot, KvParamSlots::kSlots))
        m_params.fp[m_currTfx][slot] = static_cast<double>(slider->m_value);
    // Asked for only after the new value is in the record, so that the history step includes it.
    emit requestUndoRedo(1);
    showProcessedRule();
}

void MyMainWindow::onGroupEnabled(TFx* tfx, const QString& grpKey, bool enabled)
{
    emitParamChanged();
    m_currTfx = getTfxIndexInStack(tfx);
    if (KvEffectUiWidget* panel = effectPanel(m_currTfx)) {
        const int flag = panel->m_groupSlots.value(grpKey, 0);
        // Group switches live in the integer part of the record as 1 or 0, apart from the slider
        // values in fp, and have their own column limit.
        if (inRecord(m_currTfx, flag, KvParamSlots::kFlags))
            m_params.ip[m_currTfx][flag] = enabled ? 1 : 0;
    }
    emit requestUndoRedo(1);
    showProcessedRule();
}

void MyMainWindow::onGroupExpanded(TFx* tfx, const QString& grpType, bool expanded)
{
    // The mask tool follows the EFFECTCOMMON group: opening it switches the tool on for this
    // effect, closing it switches the tool off. Other groups have no influence.
    if (grpType == QLatin1String("EFFECTCOMMON"))
        enableMaskTool(tfx, expanded);
}

void MyMainWindow::onOpacitySliderMoved(TFx*)
{
    // The timer is started once and not restarted, so a steady drag still gives a view update
    // about every 100 ms.
    if (!m_viewChangeTimer_p->isActive())
        m_viewChangeTimer_p->start(100);
}

void MyMainWindow::onOpacityChanged(TFx*)
{
    // The final change covers a pending drag update, so the timer is stopped before the signals go
    // out.
    m_viewChangeTimer_p->stop();
    emitParamChanged();
    emit requestUndoRedo(1);
    showProcessedRule();
}

void MyMainWindow::doResetAll()
{
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i)
        if (KvEffectUiWidget* panel = effectPanel(i))
            panel->resetAllParams();
    // The record follows the reset, so the history step and the host's
    // result hold the defaults rather than the values before the reset.
    readAllIntoParams();
    emitParamChanged();
    emit requestUndoRedo(1);
    showProcessedRule();
}

void MyMainWindow::onTfxExpanded(TFx* tfx, bool expanded)
{
    // The setting defaults to true, in which case several effects may stay open and nothing is
    // folded.
    if (!expanded || QSettings().value(QStringLiteral("ALLOW_MULTIPLE_EFFECTS_OPEN"), true).toBool())
        return;
    for (int i = 0; i < m_tfxStack_p->numTfxs(); ++i) {
        KvTfxHeader* header = effectHeader(i);
        // The effect just opened is left out. If folding a header reports back to this slot,
        // expanded is false and the call returns at once, so there is no endless loop.
        if (header && header->tfx() != tfx && header->isExpanded())
            header->setExpand(false);
    }
}

void MyMainWindow::undoToolButtonClicked()
{
    // Request codes as used here: 1 follows a change, 2 is undo and 3 is redo.
    emit requestUndoRedo(2);
}

void MyMainWindow::redoToolButtonClicked()
{
    emit requestUndoRedo(3);
}

// The status is kept because updateUndoRedoButtons combines it with m_showProcessed, which can
// change separately.
void MyMainWindow::setEnableUndoReDo(int status)
{
    m_historyStatus = status;
    updateUndoRedoButtons();
}

void MyMainWindow::updateUndoRedoButtons()
{
    // Bit 0 of the status stands for undo and bit 1 for redo: 2 enables redo alone and 3 enables
    // both. While the processed picture is not shown, both buttons stay disabled.
    m_undoButton_p->setEnabled(m_showProcessed && (m_historyStatus & 1));
    m_redoButton_p->setEnabled(m_showProcessed && (m_historyStatus & 2));
}

void MyMainWindow::onExampleImageChanged(QImage)
{
    emitParamChanged();
}

void MyMainWindow::onBlendingModeChanged(int) {}

// --- mask tools and brush -------------------------------------------------------

void MyMainWindow::enableMaskTool(TFx* tfx, bool enable)
{
    const int i = getTfxIndexInStack(tfx);
    if (!enable) {
        // Only the effect that owns the tool may switch it off; a closing group of another effect
        // must not take the tool away. The owner is cleared before the click, so that slots run by
        // the click no longer see an active tool.
        if (i >= 0 && m_maskToolTfx == i) {
            m_prevMaskToolTfx = i;
            m_maskToolTfx = -1;
            m_navButton_p->click();
        }
        return;
    }
    KvEffectMaskWidget* mask = maskPanel(i);
    if (!mask)
        return;
    m_currTfx = i;
    m_tfxStack_p->setCurrentTfx(i);
    mask->setDefaultBrush(0);
    // Passes on the tool now chosen in the panel, which sets the mouse mode of the main view.
    onMaskToolEnabled(tfx, mask->getMaskToolId());
    // The feedback frame gets this effect's mask at once; otherwise it would show the former
    // content until the next mask change.
    if (TParamDrawMask* drawMask = maskParam(tfx))
        m_maskFeedback_p->updateView(drawMask->getMask(m_maskFeedbackRoi, 1.0f), true);
    if (m_navStack_p->currentIndex() != 2) {
        m_navStack_p->setCurrentIndex(2);
        m_maskButton_p->setChecked(true);
    }
    // Example: effect 0 has the tool and effect 2 is opened. The owner becomes 2, then the group
    // of effect 0 is clicked shut; its call with false finds that 0 is not the owner and returns
    // without clicking the navigation button.
    if (m_maskToolTfx >= 0 && m_maskToolTfx != i) {
        const int other = m_maskToolTfx;
        // Point at the new effect first: the other group's closing comes
        // back as enableMaskTool(other, false) and must change nothing.
        m_maskToolTfx = i;
        if (KvEffectUiWidget* panel = effectPanel(other))
            panel->clickEffectMaskGroup();
    }
    m_maskToolTfx = i;
}

// Translates the panel's tool number into a mouse mode of the first image view: 0 is the brush, 1
// the gradient line, 2 the position, and other numbers give plain viewing.
void MyMainWindow::onMaskToolEnabled(TFx* tfx, int tool)
{
    const int i = getTfxIndexInStack(tfx);
    ImageView* view = m_imageViews_p[0];
    switch (tool) {
    case 0:
        setBrushForTFx(i);
        break;
    case 1: {
        view->setMouseMode(KvImage::MM_GRADIENT_LINE);
        KvImage* canvas = mainCanvas();
        // The gradient is drawn at fit zoom. The tolerance of 0.001 absorbs rounding, so a canvas
        // that already fits is not zoomed again and zoomChanged is not called needlessly.
        if (std::fabs(canvas->m_zoom - canvas->getFitZoom()) > 0.001) {
            canvas->setZoom(0.0);
            zoomChanged();
        }
        break;
    }
    case 2:
        view->setMouseMode(KvImage::MM_MOVE_POSITION);
        break;
    default:
        view->setMouseMode(KvImage::MM_VIEW);
    }
}

// The size is relative to the shorter image side and the result is cut to a whole number. For 3000
// by 2000 pixels and relSize 0.1 it is 2000 * 0.1 * 0.66667 = 133.3, so 133. A null image gives 0.
int MyMainWindow::getBrushSize(float relSize)
{
    const QImage& image = m_imageData_p->m_image;
    const int m = std::min(image.width(), image.height());
    const float product = static_cast<float>(m) * relSize;
    return static_cast<int>(static_cast<double>(product) * 0.66667);
}

void MyMainWindow::setBrushForTFx(int tfxId)
{
    KvEffectMaskWidget* mask = maskPanel(tfxId);
    if (!mask)
        return;
    const int size = getBrushSize(mask->brushSize());
    const float hardness = mask->hardness();
    // The inner size is the part of the brush given by the hardness, cut to a whole number: size
    // 133 with hardness 0.5 gives 66.
    const int inner = static_cast<int>(static_cast<float>(size) * hardness);
    TParamDrawMask* drawMask = maskParam(m_tfxStack_p->tfxPtr(tfxId));
    // Negative sizes are raised to 0 first, since the conversion to unsigned would turn them into
    // huge numbers. Without a mask parameter the step is 1.
    const int step = drawMask ? drawMask->brushStep(static_cast<uint>(std::max(size, 0)),
                                                    static_cast<uint>(std::max(inner, 0)))
                              : 1;
    m_imageViews_p[0]->setBrush(KvImage::MM_PAINT, mask->maskMode(), size, hardness);
    mainCanvas()->m_brushStep = step;
}

// Takes all values from the caller instead of the panel, including a finished step; relSize is
// still converted by getBrushSize. Modes other than painting are ignored.
void MyMainWindow::setBrush(KvImage::MMODE mode, int brushValue, float relSize, float hardness, float, int step)
{
    if (mode != KvImage::MM_PAINT)
        return;
    m_imageViews_p[0]->setBrush(mode, brushValue, getBrushSize(relSize), hardness);
    mainCanvas()->m_brushStep = step;
}

// The brush is worked out again from the panel, because the inner size and the step depend on the
// size too.
void MyMainWindow::onBrushSizeChanged(TFx* tfx)
{
    m_currTfx = getTfxIndexInStack(tfx);
    setBrushForTFx(m_currTfx);
}

void MyMainWindow::onBrushPaintEvent(QPoint& pos, int radius, int eventId, bool)
{
    KvEffectMaskWidget* mask = maskPanel(m_maskToolTfx);
    if (!mask)
        return;
    // Event 2 ends a stroke and event 0 starts one; other numbers only add a dot. The end is
    // handled before the test of the position, so a stroke released outside the view is still
    // closed.
    if (eventId == 2) {
        // A partial update must not follow the complete one that is sent below.
        m_maskChangeTimer_p->stop();
        // The panel may report the stroke's end itself; the stroke still
        // asks for one recomputation.
        m_strokeEnding = true;
        // If drawEnd leads to onMaskChanged, the flag holds back its signal, and the one below
        // remains the only one.
        mask->drawEnd();
        m_strokeEnding = false;
        emit maskChanged();
        return;
    }
    if (eventId == 0) {
        mask->drawStart();
        showProcessedRule();
    }
    // Outside the visible area no dot is drawn, but a stroke that begins there has already been
    // started, so it can go on when the pointer comes in.
    if (!m_viewRect.contains(pos))
        return;
    // As with the sliders, the timer is not restarted while it runs, so a long stroke is shown in
    // steps of about 100 ms.
    if (!m_maskChangeTimer_p->isActive())
        m_maskChangeTimer_p->start(100);
    mask->drawADot(pos, radius);
}

void MyMainWindow::onMaskChangeTimerExpiry()
{
    emit maskChanging(m_maskToolTfx);
}

void MyMainWindow::onDrawGradientLine(QPoint& start, QPoint& end, int)
{
    if (KvEffectMaskWidget* mask = maskPanel(m_maskToolTfx))
        mask->drawGradientMask(start, end);
}

void MyMainWindow::onPositionSelected(QPoint& pos)
{
    if (KvEffectMaskWidget* mask = maskPanel(m_maskToolTfx))
        mask->setVignetteCenter(pos);
}

void MyMainWindow::onPickColorClicked()
{
    // The mode stays until a colour is picked; onColorPickedAtPos then gives the brush back.
    m_imageViews_p[0]->setMouseMode(KvImage::MM_PICKCOLOR);
}

void MyMainWindow::onColorPickedAtPos(const QPoint& pos)
{
    // Without an active mask tool there is no mask to receive the colour, so the click has no
    // effect.
    if (m_maskToolTfx < 0)
        return;
    // Puts the view back from picking to painting with the panel's brush before the picked
    // position goes to the mask.
    setBrushForTFx(m_maskToolTfx);
    if (TParamDrawMask* drawMask = maskParam(m_tfxStack_p->tfxPtr(m_maskToolTfx)))
        drawMask->setColorPicker(pos);
}

void MyMainWindow::onMaskViewChanged(const QImage& im)
{
    m_maskFeedback_p->updateView(im, true);
}

void MyMainWindow::onMaskChanged(TFx*)
{
    // While onBrushPaintEvent ends a stroke, that method sends the signal itself; sending it here
    // too would ask for the same computation twice.
    if (!m_strokeEnding)
        emit maskChanged();
}
