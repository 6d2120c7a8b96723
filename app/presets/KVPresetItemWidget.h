/*
 * Declares a preset list row that holds a PresetItem pointer and reports through signals that
 * carry such a pointer, so a listener needs no lookup by row. KvPresets connects the three signals
 * to doPresetClicked, doPresetEntered and doFavorite, and drives the selection back through
 * setSelected and setUnSelected. Selection and hover are kept as two separate flags.
 */
#pragma once
#include <QIcon>
#include <QString>
#include <QWidget>

class PresetItem;
class QHBoxLayout;
class QKeyEvent;
class QPushButton;
class QVBoxLayout;

// One row of the preset list: favourite star, name, an optional strip of
// five colour swatches and a divider line. It owns its record and paints
// itself normal, hovered or selected.
class KVPresetItemWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwatches = 5;
    static const QString kNormalSheet;
    static const QString kHoveredSheet;
    static const QString kSelectedSheet;
    static const QString kGreyStar;
    static const QString kBlueStar;

    KVPresetItemWidget(int widthBasis, QString name, int id, PresetItem* item, QWidget* parent);
    ~KVPresetItemWidget() override;

    QString name() const { return m_presetName; }
    // The number given at construction. KvPresets::takeRow renumbers the record's m_index after a
    // removal and leaves this value alone: when row 2 is taken, the record of old row 3 gets index
    // 2, but takeRow does not touch the number here. Use the record's m_index for the current
    // position.
    int id() const { return m_rowId; }
    PresetItem* presetItem() const { return m_item_p; }
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    QIcon favIcon() const { return m_favIcon; }

    void setIcon(QIcon icon);
    void setPresetItem(PresetItem* item);
    void setSelected();
    void setUnSelected();
    void setUnHovered();

    QPushButton* favButton() const { return m_favButton_p; }
    QPushButton* nameButton() const { return m_nameButton_p; }
    // Swatch k (0..4); null without a colour strip.
    QPushButton* swatch(int k) const { return (k >= 0 && k < kSwatches) ? m_swatchButtons_p[k] : nullptr; }

signals:
    void presetClicked(PresetItem* item);
    void presetHovered(PresetItem* item);
    void icon1Clicked(PresetItem* item);

private slots:
    void handlePreset();
    void handleFav();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QHBoxLayout* m_swatchLayout_p;
    QHBoxLayout* m_topLayout_p;
    QVBoxLayout* m_rowLayout_p;
    QPushButton* m_favButton_p;
    QPushButton* m_nameButton_p;
    QPushButton* m_swatchButtons_p[kSwatches];
    QString m_presetName;
    int m_rowId;
    int m_rowWidth;
    bool m_selected;
    bool m_hovered;
    PresetItem* m_item_p;
    QIcon m_favIcon;
};
