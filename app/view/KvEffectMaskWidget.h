/*
 * Declares the mask panel that KvEffectUiWidget creates for an effect's common group and then
 * drives through onZoomChanged, applyPreset and reset. Brush settings are kept as records of
 * strength, size and hardness, in three slots and sixteen presets, next to a mask mode, a tool id
 * and a zoom. Other code reaches the sliders and buttons through const getters that hand out the
 * live widgets, and hears of changes through signals, several of which carry the effect they
 * belong to.
 */
#pragma once
// The mask tool panel of one effect: brush and gradient tools, brush
// settings and presets, Keep/Hide mode, colour range and smart feather.
// It holds no mask: every edit becomes a command on the effect's "Mask"
// parameter, which the engine runs the next time the effect is processed.
#include "engine/TRoi.h"

#include <QPoint>
#include <QString>
#include <QWidget>

// Forward declarations are enough because the header uses these types only through pointers. TRoi
// is included above instead, since a member holds one by value and that needs the full definition.
class KvSlider;
class QButtonGroup;
class QComboBox;
class QPixmap;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TFx;
class TParamDrawMask;
class TParamGroup;

// Draws a brush outline: a white-edged cross, the inner (hard) circle and a
// dotted outer circle in the given colour. Returns 0.
int createBrushCursorPixmap(QPixmap* pixmap, int size, int crossSize, int inner, const QColor& colour);

class KvEffectMaskWidget : public QWidget {
    Q_OBJECT
public:
    // Plain doubles without defaults: a record declared without an initialiser holds indeterminate
    // values, so the slot and preset arrays must be filled before anything reads them.
    struct BrushRecord {
        double strength;
        double size;
        double hardness;
    };

    // KvEffectUiWidget passes its common group as group, its own preview size as feedbackWidth and
    // itself as parent, so Qt deletes this widget together with the panel.
    KvEffectMaskWidget(TFx* tfx, TParamGroup* group, int imageWidth, int imageHeight, int feedbackWidth,
                       QWidget* parent);

    int getMaskToolId() const;
    void setDefaultBrush(int i);
    void toggleMaskMode();
    void toggleABBrush();
    // The effect panel passes its zoom on unchanged, whether or not it has preview warning rows of
    // its own.
    void onZoomChanged(double zoom);
    // The index arrives unchanged from the common group's presetChanged signal. The preset array
    // has sixteen entries, so 0 to 15 are its valid indexes.
    void applyPreset(int i);
    void setBrushCursor(KvSlider* slider, int size, int inner, double zoom);
    int getBrushSize(double zoom) const;
    void saveBrushPreset(int i);
    void updateBrushSliders(int i);
    void enableMaskTools(bool b);
    void toggleEraser();

    // Mask operations.
    void drawStart();
    void drawADot(const QPoint& pos, int radius);
    void drawEnd();
    void drawGradientMask(const QPoint& start, const QPoint& end);
    // Takes a non-const reference, so callers need a named QPoint and must not count on it being
    // unchanged afterwards.
    void setVignetteCenter(QPoint& pos);
    // KvEffectUiWidget::resetAllParams calls this after it has reset the other groups. The common
    // group is not among those, so this call is the mask's share of a full reset.
    void reset();
    void drawSuperMask(const QPoint& center, float size, float hardness, float featherSize, float colorAware,
                       bool inverted);
    void drawVignetteMask(const QPoint& center, float size, float feather, float roundness);
    void enableUndoRedo(int steps);

    // Read by the main window.
    float brushSize() const;
    float hardness() const;
    float strength() const;
    int maskMode() const { return m_maskMode; }
    TFx* tfx() const { return m_tfx_p; }
    TParamDrawMask* drawMask() const { return m_drawMask_p; }

    // Widgets, for the window's wiring and for tests.
    KvSlider* brushSizeSlider() const { return m_brushSizeSlider_p; }
    KvSlider* strengthSlider() const { return m_strengthSlider_p; }
    KvSlider* hardnessSlider() const { return m_hardnessSlider_p; }
    KvSlider* sizeSlider() const { return m_sizeSlider_p; }
    KvSlider* sensitivitySlider() const { return m_sensitivitySlider_p; }
    KvSlider* featherRadiusSlider() const { return m_featherRadiusSlider_p; }
    KvSlider* featherAwareSlider() const { return m_featherAwareSlider_p; }
    KvSlider* maskContrastSlider() const { return m_maskContrastSlider_p; }
    KvSlider* maskStrengthSlider() const { return m_maskStrengthSlider_p; }
    QStackedWidget* pageStack() const { return m_pageStack_p; }
    QStackedWidget* toolStack() const { return m_toolStack_p; }
    QPushButton* keepButton() const { return m_keepButton_p; }
    QPushButton* hideButton() const { return m_hideButton_p; }
    QPushButton* undoButton() const { return m_undoButton_p; }
    QPushButton* redoButton() const { return m_redoButton_p; }
    QPushButton* invertButton() const { return m_invertButton_p; }
    QPushButton* resetButton() const { return m_resetButton_p; }
    QPushButton* brushToolButton() const { return m_brushToolButton_p; }
    QPushButton* gradientToolButton() const { return m_gradientToolButton_p; }
    QPushButton* colorRangeButton() const { return m_colorRangeButton_p; }
    QPushButton* featherButton() const { return m_featherButton_p; }
    QPushButton* colorPickerButton() const { return m_colorPickerButton_p; }
    QPushButton* brushAButton() const { return m_brushAButton_p; }
    QPushButton* brushBButton() const { return m_brushBButton_p; }
    QPushButton* okColorRangeButton() const { return m_okCRButton_p; }
    QPushButton* cancelColorRangeButton() const { return m_cancelCRButton_p; }
    QPushButton* okFeatherButton() const { return m_okFeatherButton_p; }
    QPushButton* cancelFeatherButton() const { return m_cancelFeatherButton_p; }
    QComboBox* brushTypeCombo() const { return m_brushTypeCombo_p; }
    QRadioButton* linearRadio() const { return m_linearRadio_p; }
    QRadioButton* radialRadio() const { return m_radialRadio_p; }
    QRadioButton* reflectedRadio() const { return m_reflectedRadio_p; }
    // A reference to the member and not a copy: it shows later changes and is valid only while the
    // widget lives.
    const TRoi& feedbackRoi() const { return m_feedbackRoi; }
    int brushId() const { return m_brushId; }
    double zoom() const { return m_zoom; }
    bool smartBrush() const { return m_smartBrush; }
    bool pickerBrush() const { return m_pickerBrush; }
    // There is no range check, so i must be 0 to 2. The reference shows later edits of the slot;
    // copy the record to keep the earlier settings.
    const BrushRecord& brushSlot(int i) const { return m_brushSlots[i]; }
    // Here i must be 0 to 15, as 16 would already lie past the end of the array.
    const BrushRecord& brushPreset(int i) const { return m_brushPresets[i]; }
    // Returned by value, so unlike a brush slot the caller keeps the point as it was at the time
    // of the call.
    QPoint vignetteCenter() const { return m_vignetteCenter; }

    // Public, so outside code can assign it directly, and a plain assignment emits no signal and
    // updates no button. Being declared ahead of the private members, it is also initialised
    // before them, whatever order a constructor's list uses.
    int m_maskMode;

signals:
    // The effect pointer lets one receiving slot serve the panels of several effects and still
    // know which one changed.
    void brushSizeChanged(TFx* tfx_p);
    void maskChanged(TFx* tfx_p);
    void drawChanged(const QImage& mask);
    void maskToolEnabled(TFx* tfx_p, int id);
    void pickAColor();
    void opacitySliderMoved();
    void opacityValueChanged(TFx* tfx_p);

public slots:
    // The slider comes as an argument, so one slot can serve several sliders and tell them apart
    // by pointer without asking for sender().
    void onSliderChanged(KvSlider* slider_p);
    void onSliderMoved(KvSlider* slider_p);
    void onColorPickerClicked();
    void onUndoClicked();
    void onRedoClicked();
    void onResetClicked();
    void onInvertMaskClicked();
    void onFeatherBtnClicked();
    void onColorRangeBtnClicked();
    void onBrushButtonClicked(int id);
    void onDrawChanged();
    void onPostFilterSliderChanged(KvSlider* slider_p);
    void onMaskToolBtnClicked(int id);
    void onVignetteSliderChanged(KvSlider* slider_p);
    void onBrushTypeChanged(int type);
    void onHideBtnClicked();
    void onKeepBtnClicked();
    void onCancelCRClicked();
    void onOkCRClicked();
    void onCancelFeatherClicked();
    void onOkFeatherClicked();
    void onDoneBtnClicked();
    void onNewPointClicked();
    void onPostProcEnabled(bool bEnabled);
    void onColorSelectionEnabled(bool bEnabled);
    void onBlendModeChanged(int mode);
    void onOpacitySliderMoved(KvSlider* slider_p);
    void onOpacitySliderChanged(KvSlider* slider_p);

protected:
    // Qt delivers key events here when this widget has the focus, or when a focused child ignores
    // the key and it travels up to its parent.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setupUI();
    void setupConnections();
    QWidget* buildToolsPage();
    QWidget* buildBrushOptions();
    QWidget* buildGradientOptions();
    QWidget* buildColorRangePage();
    QWidget* buildFeatherPage();
    KvSlider* makeSlider(const QString& label, const QString& key, float vmin, float vmax, float value,
                         const QString& colorKey, int layout, const QString& tip);
    QPushButton* makeButton(const QString& tip, const QSize& size, const QString& style);
    void refreshCursors();
    void showBrush(const BrushRecord& r);
    void sendPostFilter();
    void sendSuperMask();
    void returnToTools(bool apply);

    // Raw pointers that tfx() and drawMask() hand out as they are, so the effect and its mask
    // parameter must outlive any use made of them.
    TFx* m_tfx_p;
    TParamDrawMask* m_drawMask_p;
    int m_imageWidth;
    int m_imageHeight;
    int m_feedbackWidth;
    TRoi m_feedbackRoi;
    int m_maskToolId;
    bool m_smartBrush;
    bool m_pickerBrush;
    bool m_newPoint;
    bool m_snapshotPending;
    // brushSlot returns references into this array. A container that moves its elements when it
    // grows could not replace it without breaking references still held.
    BrushRecord m_brushSlots[3];
    int m_brushId;
    double m_zoom;
    QPoint m_vignetteCenter;
    BrushRecord m_brushPresets[16];

    // The getters return these pointers unchecked, so they must be set before other code connects
    // to the widgets, and deleting one early would leave its getter dangling.
    KvSlider* m_brushSizeSlider_p;
    KvSlider* m_strengthSlider_p;
    KvSlider* m_hardnessSlider_p;
    KvSlider* m_sizeSlider_p;
    KvSlider* m_sensitivitySlider_p;
    KvSlider* m_featherRadiusSlider_p;
    KvSlider* m_featherAwareSlider_p;
    KvSlider* m_maskContrastSlider_p;
    KvSlider* m_maskStrengthSlider_p;
    QStackedWidget* m_pageStack_p;
    QStackedWidget* m_toolStack_p;
    QPushButton* m_keepButton_p;
    QPushButton* m_hideButton_p;
    QPushButton* m_undoButton_p;
    QPushButton* m_redoButton_p;
    QPushButton* m_invertButton_p;
    QPushButton* m_resetButton_p;
    QPushButton* m_brushToolButton_p;
    QPushButton* m_gradientToolButton_p;
    QPushButton* m_colorRangeButton_p;
    QPushButton* m_featherButton_p;
    QPushButton* m_colorPickerButton_p;
    QPushButton* m_brushAButton_p;
    QPushButton* m_brushBButton_p;
    QPushButton* m_okCRButton_p;
    QPushButton* m_cancelCRButton_p;
    QPushButton* m_okFeatherButton_p;
    QPushButton* m_cancelFeatherButton_p;
    QComboBox* m_brushTypeCombo_p;
    QRadioButton* m_linearRadio_p;
    QRadioButton* m_radialRadio_p;
    QRadioButton* m_reflectedRadio_p;
    // No getter exposes the button groups; outside code reaches the buttons one by one.
    QButtonGroup* m_toolGroup_p;
    QButtonGroup* m_brushGroup_p;
    QButtonGroup* m_gradientGroup_p;
};
