#pragma once
// A picture label that knows an id and reports left presses.
#include <QLabel>

class KVClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit KVClickableLabel(QWidget* parent = nullptr);

    int id() const { return m_id; }
    void setID(int id) { m_id = id; }
    bool isMouseOnLabel() const { return m_mouseOnLabel; }

signals:
    void labelClicked(KVClickableLabel* label);
    void labelEntered(KVClickableLabel* label);
    void labelExited(KVClickableLabel* label);

protected:
    // A left press reports the label; no press reaches QLabel.
    void mousePressEvent(QMouseEvent* event) override;
    // Entering and leaving report nothing.
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_mouseOnLabel;
    int m_id;
};
