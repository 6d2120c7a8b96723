#pragma once
#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QEvent;
class QGroupBox;

// The five switches behind "Preferences...": each box mirrors one settings
// key; OK writes all five, Cancel writes nothing. The dialog applies nothing
// itself: each reader picks its key up the next time it reads it.
class KvPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    KvPreferencesDialog();
    ~KvPreferencesDialog() override;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QDialogButtonBox* m_buttonBox_p = nullptr;
    QGroupBox* m_groupBox_p = nullptr;
    QCheckBox* m_slidersCheck_p = nullptr;
    QCheckBox* m_tooltipsCheck_p = nullptr;
    QCheckBox* m_autoUpdateCheck_p = nullptr;
    QCheckBox* m_presetPreviewsCheck_p = nullptr;
    QCheckBox* m_multipleEffectsCheck_p = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void okClicked();
};
