#pragma once
// The control panel of one effect, built once from its parameter tree: a
// collapsible header and body per top-level group, tab pages for tab
// groups, and the mask tool panel for the common group. Controls talk to
// the parameters directly; the panel reports moves, final changes, group
// switches and preset choices to the main window, and numbers parameters
// and groups into the slots of the stored parameter record.
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class KvEffectMaskWidget;
class KvGroupHeader;
class KvSlider;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TFx;
class TParamGroup;

class KvEffectUiWidget : public QWidget {
    Q_OBJECT
public:
    KvEffectUiWidget(TFx* tfx, int imageWidth, int imageHeight, int previewSize, QWidget* parent);

    void resetAllParams();
    void updateParams(const QMap<QString, bool>& groupFlags, const QMap<QString, float>& values, bool unused);
    void setPreview100Enabled(bool on);
    void clickEffectMaskGroup();
    void renderButtons(TFx* tfx, QVBoxLayout* layout);
    void syncAllParams();
    void setupConnections();

    TFx* tfx() const { return m_tfx_p; }
    KvEffectMaskWidget* maskWidget() const { return m_maskWidget_p; }
    int numGroups() const { return m_numGroups; }
    int numParams() const { return m_numParams; }
    int numSliders() const { return m_numSliders; }
    int numCheckBoxes() const { return m_numCheckBoxes; }
    int numTabGroups() const { return m_numTabGroups; }
    int numPreview100Rows() const { return m_numPreview100Rows; }
    const QList<KvGroupHeader*>& groupHeaders() const { return m_groupHeaders; }
    const QList<QFrame*>& groupFrames() const { return m_groupFrames; }
    const QList<KvSlider*>& sliders() const { return m_sliders; }
    const QList<QCheckBox*>& checkBoxes() const { return m_checkBoxes; }
    const QList<QStackedWidget*>& tabStacks() const { return m_tabStacks; }
    const QList<QPushButton*>& tabButtons() const { return m_tabButtons; }
    const QList<QLabel*>& preview100Icons() const { return m_preview100Icons; }
    const QList<QLabel*>& preview100Texts() const { return m_preview100Texts; }
    // The control made for a parameter key, or null.
    QWidget* control(const QString& key) const { return m_controls.value(key); }
    const QMap<QString, int>& paramGroupSlots() const { return m_paramGroupSlots; }

    // Read by the main window and the preset record.
    QMap<QString, int> m_paramSlots;
    QMap<QString, int> m_groupSlots;

public slots:
    void doResetAll();
    void onZoomChanged(double zoom);

signals:
    void sliderMoved(KvEffectUiWidget* tfxUi_p, KvSlider* slider_p);
    void sliderChanged(KvEffectUiWidget* tfxUi_p, KvSlider* slider_p);
    void groupExpanded(TFx* tfx_p, const QString& type, bool on);
    void groupEnabled(TFx* tfx_p, const QString& key, bool on);
    void groupPresetChanged(TFx* tfx_p, const QString& name);
    void paramsChanged(KvEffectUiWidget* tfxUi_p);
    void opacityChanged(TFx* tfx_p);

private slots:
    void onSliderMoved(KvSlider* slider_p);
    void onSliderChanged(KvSlider* slider_p);
    void onGroupExpanded(bool on);
    void onGroupEnabled(bool on);
    void onGroupPresetChanged(int i);
    void onBrushPresetChanged(int i);
    void onOpacityChanged(float v);
    void doRandomParams();

private:
    void alignSliderLabels();
    void setupUI();
    void renderParams(TFx* tfx);
    KvGroupHeader* renderGroupFrame(TParamGroup* group, int bottomMargin, bool common);
    void renderParamGroup(TParamGroup* group, QVBoxLayout* layout, KvGroupHeader* header);
    void renderParamTabGroup(TParamGroup* group, QVBoxLayout* layout, KvGroupHeader* header);
    void renderParamMaskGroup(TParamGroup* group, QVBoxLayout* layout);
    void addFloatSlider(TParamGroup* owner, QVBoxLayout* layout, QObject* param);
    void addIntSlider(TParamGroup* owner, QVBoxLayout* layout, QObject* param);
    void addCheckBox(QVBoxLayout* layout, QObject* param);
    void numberParam(const QString& key, QWidget* control);
    // Top-level groups 1 .. n-1 with their pages: the parameters that reset
    // and random values reach.
    QList<TParamGroup*> adjustableGroups() const;
    TParamGroup* senderGroup() const;

    TFx* m_tfx_p;
    int m_imageWidth;
    int m_imageHeight;
    int m_previewSize;
    QMap<QString, int> m_paramGroupSlots;
    int m_numSliders;
    int m_numGroups;
    int m_numCheckBoxes;
    int m_numTabGroups;
    int m_numTabButtons;
    int m_numParams;
    int m_numPreview100Rows;
    bool m_updating;
    QVBoxLayout* m_mainLayout_p;
    // Growable lists, indexed like the slots they belong to.
    QList<KvGroupHeader*> m_groupHeaders;
    QList<QFrame*> m_groupFrames;
    QList<QVBoxLayout*> m_groupLayouts;
    QList<KvSlider*> m_sliders;
    QList<QCheckBox*> m_checkBoxes;
    QList<QStackedWidget*> m_tabStacks;
    QList<QButtonGroup*> m_tabButtonGroups;
    QList<QPushButton*> m_tabButtons;
    KvEffectMaskWidget* m_maskWidget_p;
    QList<QLabel*> m_preview100Icons;
    QList<QLabel*> m_preview100Texts;
    QPushButton* m_resetAllButton_p;
    QPushButton* m_luckyButton_p;
    QMap<QString, QWidget*> m_controls;
};
