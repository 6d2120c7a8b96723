#pragma once
#include <QDialog>
#include <QString>

class KvPresets;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextEdit;

// Names a new preset: name, author, description and the collection to hold
// it, possibly a new one (which the browser creates after OK). Writes
// nothing itself.
class KvSavePresetDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 30;

    explicit KvSavePresetDialog(KvPresets* presets);

    void setupUi();
    void retranslateUi(QDialog* dialog);

    QLabel* m_presetNameLabel_p;
    QLabel* m_descriptionLabel_p;
    QLabel* m_createdByLabel_p;
    QLineEdit* m_presetNameEdit_p;
    // Under the name field: how many of the 30 characters are used, so the
    // field's stop at the limit is never a surprise.
    QLabel* m_nameLengthLabel_p;
    QLineEdit* m_authorEdit_p;
    QTextEdit* m_descriptionTextEdit_p;
    QDialogButtonBox* m_buttonBox_p;
    QString m_presetName;
    QString m_descriptionText;
    QString m_authorText;
    KvPresets* m_presets_p;
    QListWidget* m_collectionList_p;
    QPushButton* m_newCollectionButton_p;
    QString m_targetCollection;
    bool m_newCollection;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void showNameLength();
    void okClicked();
    void cancelClicked();
    void saveInNewCollection();
    void collectionItemClicked(QListWidgetItem* item);
};
