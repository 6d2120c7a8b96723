#pragma once
// A labelled horizontal groove with a small value box, bound to one number.
// Reports sliderMoved while the value is still changing and sliderChanged
// once a change is final.
#include <QList>
#include <QString>
#include <QWidget>

class QFont;
class QLabel;
class QLineEdit;
class QSlider;
class TParamGroup;

class KvSlider : public QWidget {
    Q_OBJECT
public:
    KvSlider(QWidget* parent, QString label, QString key, float vmin, float vmax, float value, QString format,
             bool tracking, QString colorKey, int layout);

    void setToolTip(const QString& tip);
    void updateBGColor();
    void setColorBG(QString key);
    void setFormat(QString format);
    // Makes the groove wide enough that each of its positions (a step of
    // the value box) moves the handle by at least one pixel.
    void keepStepsApart();
    // Gives the labels of sliders laid out one above the other one width, so
    // their grooves, which take the rows' free width, start and end in line.
    static void alignLabels(const QList<KvSlider*>& sliders);

    // The groove's style sheet for a colour key (the plain groove when the
    // key is unknown).
    static QString grooveStyle(const QString& key);

    QSlider* groove() const { return m_slider_p; }
    QLabel* label() const { return m_label_p; }
    QLineEdit* valueBox() const { return m_edit_p; }
    bool isInt() const { return m_isInt; }
    int scale() const { return m_scale; }
    float defaultValue() const { return m_default; }

public slots:
    void updateSlider(float v);

signals:
    void valueChanged(float v);
    void valueChanged(int v);
    void sliderMoved(KvSlider* slider_p);
    void sliderChanged(KvSlider* slider_p);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void setValue(int pos);
    void doSliderReleased();
    void doActionTriggered(int action);
    void doValueChanged(QString text);
    void doSliderPressed();
    void doEditFinished();

private:
    void setupUi(QWidget* form, QString label, int layout);
    void retranslateUi(QWidget* form);
    int toPos(float v) const;
    int valueBoxWidth(const QFont& font) const;
    void showValue();
    void emitValue(float v);

    QSlider* m_slider_p;
    QLabel* m_label_p;
    QLineEdit* m_edit_p;

public:
    TParamGroup* m_group_p;
    QString m_key;

private:
    float m_min;
    float m_max;

public:
    float m_value;

private:
    float m_default;
    QString m_format;
    bool m_tracking;
    bool m_isInt;
    int m_scale;
    QString m_labelText;
    QString m_colorKey;
};
