/*
 * Shows five check boxes filled from QSettings and stores them again on OK. The constructor builds
 * the widgets through setupUi, then reads the stored values into them; okClicked is the one place
 * that writes. Four keys are held as the integers 1 and 0 and one as a bool, so reading and
 * writing must keep to the same form for each key.
 */
#include "app/shell/KvPreferencesDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// The integer switches count as on only when the stored value is exactly 1
// (an INI store hands integers back as text, so convert before comparing).
bool intSwitch(const QSettings& settings, const char* key)
{
    // A missing key falls back to 1 and counts as on. A stored "2" or "true" text counts as off.
    bool ok = false;
    const int value = settings.value(QLatin1String(key), 1).toInt(&ok);
    return ok && value == 1;
}

} // namespace

KvPreferencesDialog::KvPreferencesDialog() : QDialog(nullptr)
{
    // Has to come first, as it creates the boxes that are set below.
    setupUi(this);
    const QSettings settings;
    m_slidersCheck_p->setChecked(intSwitch(settings, "ENABLE_INTERACTIVE_SLIDERS"));
    m_tooltipsCheck_p->setChecked(intSwitch(settings, "ENABLE_TOOLTIP"));
    m_autoUpdateCheck_p->setChecked(intSwitch(settings, "ENABLE_AUTOUPD"));
    // Read as a bool, so a stored 2 counts as on here, unlike with the integer switches.
    m_presetPreviewsCheck_p->setChecked(settings.value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool());
    m_multipleEffectsCheck_p->setChecked(intSwitch(settings, "ALLOW_MULTIPLE_EFFECTS_OPEN"));
}

// Nothing to delete by hand: the widgets have the dialog or its group box as parent, and Qt
// deletes them with it.
KvPreferencesDialog::~KvPreferencesDialog() = default;

void KvPreferencesDialog::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("KvPreferencesDialog"));
    // Replaces the default window flags and asks for a title only, so no close button is
    // requested.
    dialog->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialog->setModal(true);

    m_buttonBox_p = new QDialogButtonBox(Qt::Horizontal, dialog);
    m_buttonBox_p->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The buttons exist only after setStandardButtons, so this loop must follow it.
    for (QAbstractButton* button : m_buttonBox_p->buttons())
        button->setMinimumSize(60, 22);

    m_groupBox_p = new QGroupBox(dialog);
    // QT_TRANSLATE_NOOP only marks a label for extraction; the lookup happens here and needs the
    // same context name.
    auto check = [this](const char* label) {
        return new QCheckBox(QCoreApplication::translate("KvPreferencesDialog", label), m_groupBox_p);
    };
    m_slidersCheck_p = check(QT_TRANSLATE_NOOP("KvPreferencesDialog", "Enable Interactive Sliders"));
    m_tooltipsCheck_p = check(QT_TRANSLATE_NOOP("KvPreferencesDialog", "Enable Tooltips"));
    m_autoUpdateCheck_p = check(QT_TRANSLATE_NOOP("KvPreferencesDialog", "Enable Auto-Update"));
    m_presetPreviewsCheck_p = check(QT_TRANSLATE_NOOP("KvPreferencesDialog", "Show preset pop-up previews"));
    m_multipleEffectsCheck_p = check(QT_TRANSLATE_NOOP("KvPreferencesDialog", "Allow Multiple Effects Open"));

    auto* boxLayout = new QVBoxLayout(m_groupBox_p);
    // The order of this list is the order on screen.
    for (QCheckBox* box : {m_slidersCheck_p, m_tooltipsCheck_p, m_autoUpdateCheck_p, m_presetPreviewsCheck_p,
                           m_multipleEffectsCheck_p})
        boxLayout->addWidget(box);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(m_groupBox_p);
    layout->addWidget(m_buttonBox_p);

    retranslateUi(dialog);
    // OK goes through okClicked so that the values are stored before the dialog closes; Cancel
    // goes straight to reject.
    connect(m_buttonBox_p, &QDialogButtonBox::accepted, this, &KvPreferencesDialog::okClicked);
    connect(m_buttonBox_p, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

void KvPreferencesDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("KvPreferencesDialog", "Preferences"));
    m_groupBox_p->setTitle(QCoreApplication::translate("KvPreferencesDialog", "Misc."));
}

void KvPreferencesDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
}

// Writes all keys, changed or not: a stored 2, shown as off, becomes 0.
void KvPreferencesDialog::okClicked()
{
    QSettings settings;
    settings.setValue(QStringLiteral("ENABLE_TOOLTIP"), m_tooltipsCheck_p->isChecked() ? 1 : 0);
    settings.setValue(QStringLiteral("ENABLE_AUTOUPD"), m_autoUpdateCheck_p->isChecked() ? 1 : 0);
    settings.setValue(QStringLiteral("ENABLE_INTERACTIVE_SLIDERS"), m_slidersCheck_p->isChecked() ? 1 : 0);
    settings.setValue(QStringLiteral("SHOW_PRESET_PREVIEWS"), m_presetPreviewsCheck_p->isChecked());
    settings.setValue(QStringLiteral("ALLOW_MULTIPLE_EFFECTS_OPEN"), m_multipleEffectsCheck_p->isChecked() ? 1 : 0);
    accept();
}
