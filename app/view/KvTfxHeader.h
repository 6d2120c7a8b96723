/*
 * Declares a frame that ties one TFx to one KvEffectUiWidget and hands out its child widgets
 * through inline getters, so that code outside the class can connect to them or restyle them.
 * Every signal carries the TFx pointer, which lets one receiver serve many headers and still tell
 * which effect is meant.
 */
#pragma once
// Title bar above an effect's panel: expand arrow, the effect's name, an
// opacity box with a pop-up slider, and a reset button.
#include <QFrame>
#include <QPixmap>
#include <QString>

// Only pointers to these types appear below, so forward declarations are enough; QPixmap and
// QString are held by value and need their full headers.
class KvEffectUiWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class TFx;
class TParamFloat;

class KvTfxHeader : public QFrame {
    Q_OBJECT
public:
    KvTfxHeader(TFx* tfx, KvEffectUiWidget* panel, QWidget* parent);

    void setExpand(bool on);
    bool isExpanded() const { return m_expanded; }
    TFx* tfx() const { return m_tfx_p; }
    KvEffectUiWidget* panel() const { return m_panel_p; }

    QLabel* titleLabel() const { return m_titleLabel_p; }
    QLabel* arrowLabel() const { return m_arrowLabel_p; }
    QPushButton* resetButton() const { return m_resetButton_p; }
    QLineEdit* opacityEdit() const { return m_opacityEdit_p; }
    QPushButton* opacityButton() const { return m_opacityButton_p; }
    QSlider* opacitySlider() const { return m_opacitySlider_p; }
    QTimer* hideTimer() const { return m_hideTimer_p; }

signals:
    void opacitySliderMoved(TFx* tfx_p);
    void opacityChanged(TFx* tfx_p);
    void tfxExpanded(TFx* tfx_p, bool bExpanded);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private slots:
    void onOpacityBtnClicked();
    void onOpacityValueEdited(QString text);
    void onOpacityEditingFinished();
    void onOpacitySliderMoved(int v);
    void onOpacitySliderReleased();
    void onOpacityActionTriggered(int action);
    void hideOpacitySlider();
    void onOpacityParamChanged(float v);

private:
    void setupUI();
    void applyOpacity(int percent);
    TParamFloat* opacityParam() const;

    // Neither the pointers nor the flag below have an initialiser here, so the constructor must
    // set each before a getter reads it.
    TFx* m_tfx_p;
    KvEffectUiWidget* m_panel_p;
    QLabel* m_titleLabel_p;
    QLabel* m_arrowLabel_p;
    QPushButton* m_resetButton_p;
    QPixmap m_expandedPixmap;
    QPixmap m_collapsedPixmap;
    bool m_expanded;
    QString m_name;
    QLineEdit* m_opacityEdit_p;
    QPushButton* m_opacityButton_p;
    QSlider* m_opacitySlider_p;
    QTimer* m_hideTimer_p;
};
