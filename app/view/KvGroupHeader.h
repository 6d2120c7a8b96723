#pragma once
// Title bar of one parameter group: expand arrow, enable box, name and, for
// ordinary groups, a presets menu. A left click opens or closes the body.
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QString>

class QAction;
class QCheckBox;
class QLabel;
class QToolButton;
class TParamGroup;

class KvGroupHeader : public QFrame {
    Q_OBJECT
public:
    KvGroupHeader(TParamGroup* group, QWidget* parent);

    TParamGroup* group() const { return m_group_p; }
    bool isExpanded() const { return m_expanded; }
    QCheckBox* enableBox() const { return m_enableBox_p; }
    QLabel* titleLabel() const { return m_titleLabel_p; }
    QLabel* arrowLabel() const { return m_arrowLabel_p; }
    QToolButton* presetsButton() const { return m_presetsButton_p; }
    const QList<QAction*>& presetActions() const { return m_presetActions; }

public slots:
    void onGroupEnabled(bool on);

signals:
    void expanded(bool bExpanded);
    void brushPresetChanged(int i);
    void opacityChanged(float opacity);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private slots:
    void doPresetAction();

private:
    void setupUI();
    void setExpanded(bool on);

    TParamGroup* m_group_p;
    QString m_type;
    QCheckBox* m_enableBox_p;
    QLabel* m_titleLabel_p;
    QLabel* m_arrowLabel_p;
    QToolButton* m_presetsButton_p;
    // Grows with the group's presets.
    QList<QAction*> m_presetActions;
    QPixmap m_expandedPixmap;
    QPixmap m_collapsedPixmap;
    bool m_expanded;
    QString m_name;
};
