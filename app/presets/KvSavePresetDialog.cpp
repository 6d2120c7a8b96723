/*
 * Builds the save form and collects what the user enters into plain members that the caller reads
 * afterwards. The constructor creates the controls, lists the panel's collections and fills in the
 * author from the settings. While the dialog is open, clicks in the list and newly named
 * collections go straight into m_targetCollection, whereas the text fields are copied only on OK.
 * The caller must therefore check the dialog's result before using any member.
 */
#include "app/presets/KvSavePresetDialog.h"

#include "app/presets/KvPresets.h"
#include "app/presets/PresetStore.h"
#include "app/shell/KvRunMode.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Compared exactly, including case, when the collection list is filled.
const QString kSnapshots = QStringLiteral("Snapshots");

} // namespace

// A null presets pointer is accepted: the list then starts empty and nothing is preselected. The
// dialog has no Qt parent that would delete it, so that is up to its creator.
KvSavePresetDialog::KvSavePresetDialog(KvPresets* presets)
    : QDialog(nullptr)
    , m_presetNameLabel_p(nullptr)
    , m_descriptionLabel_p(nullptr)
    , m_createdByLabel_p(nullptr)
    , m_presetNameEdit_p(nullptr)
    , m_nameLengthLabel_p(nullptr)
    , m_authorEdit_p(nullptr)
    , m_descriptionTextEdit_p(nullptr)
    , m_buttonBox_p(nullptr)
    , m_presets_p(presets)
    , m_collectionList_p(nullptr)
    , m_newCollectionButton_p(nullptr)
    , m_newCollection(false)
{
    setupUi();
    // Has to follow setupUi, which creates the author field. Without a stored value the field
    // stays blank.
    const QString author = QSettings().value(QStringLiteral("NAME")).toString();
    if (!author.isEmpty())
        m_authorEdit_p->setText(author);
}

// Creates widgets, rows, texts and connections in that order, then preselects a collection. Meant
// to run once, from the constructor; a second call would create a second set of widgets.
void KvSavePresetDialog::setupUi()
{
    // With CustomizeWindowHint only the hints listed here apply, so the title bar is requested
    // without a close button or system menu.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    resize(410, 320);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setModal(true);

    m_presetNameLabel_p = new QLabel(this);
    m_presetNameEdit_p = new QLineEdit(this);
    m_presetNameEdit_p->setMaxLength(kMaxNameLength);
    m_presetNameEdit_p->setFixedWidth(310);
    // The name starts with a letter, followed by letters, digits, underscores, spaces or hyphens:
    // "Warm-2" can be typed, "2nd" is stopped at its first character. The pattern alone would
    // admit 1 + 30 = 31 characters, so the maximum length of 30 set above is the limit that
    // counts. The field owns the validator.
    m_presetNameEdit_p->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z]{1}[A-Za-z0-9_ -]{0,30}")), m_presetNameEdit_p));
    m_presetNameLabel_p->setBuddy(m_presetNameEdit_p);
    QHBoxLayout* nameRow = new QHBoxLayout;
    // The leading stretch pushes label and field to the right; with the shared width of 310 the
    // fields of all rows line up.
    nameRow->addStretch();
    nameRow->addWidget(m_presetNameLabel_p);
    nameRow->addWidget(m_presetNameEdit_p);
    m_nameLengthLabel_p = new QLabel(this);
    m_nameLengthLabel_p->setFixedWidth(310);
    QHBoxLayout* lengthRow = new QHBoxLayout;
    lengthRow->addStretch();
    lengthRow->addWidget(m_nameLengthLabel_p);

    m_createdByLabel_p = new QLabel(this);
    m_authorEdit_p = new QLineEdit(this);
    // Same length limit as the name, but no validator: any characters may be typed.
    m_authorEdit_p->setMaxLength(kMaxNameLength);
    m_authorEdit_p->setFixedWidth(310);
    m_createdByLabel_p->setBuddy(m_authorEdit_p);
    QHBoxLayout* authorRow = new QHBoxLayout;
    authorRow->addStretch();
    authorRow->addWidget(m_createdByLabel_p);
    authorRow->addWidget(m_authorEdit_p);

    m_descriptionLabel_p = new QLabel(this);
    m_descriptionTextEdit_p = new QTextEdit(this);
    m_descriptionTextEdit_p->setFixedSize(310, 50);
    m_descriptionLabel_p->setBuddy(m_descriptionTextEdit_p);
    QHBoxLayout* descriptionRow = new QHBoxLayout;
    descriptionRow->setAlignment(Qt::AlignTop);
    descriptionRow->addStretch();
    descriptionRow->addWidget(m_descriptionLabel_p, 0, Qt::AlignTop);
    descriptionRow->addWidget(m_descriptionTextEdit_p);

    QLabel* saveInLabel = new QLabel(tr("Save In:"), this);
    m_collectionList_p = new QListWidget(this);
    m_collectionList_p->setSpacing(3);
    m_collectionList_p->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_collectionList_p->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_collectionList_p->setMouseTracking(true);
    m_collectionList_p->setFixedWidth(310);
    m_collectionList_p->setMinimumHeight(206);
    m_collectionList_p->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    const QIcon closed(QStringLiteral(":/resources/folder_closed.png"));
    // Snapshots live only as long as the panel: a preset saved there
    // would be deleted with it.
    if (m_presets_p)
        for (const QString& name : m_presets_p->m_collections)
            if (name != kSnapshots)
                m_collectionList_p->addItem(new QListWidgetItem(closed, name));
    m_newCollectionButton_p = new QPushButton(QLatin1Char(' ') + tr("New Collection") + QLatin1Char(' '), this);
    m_newCollectionButton_p->setEnabled(true);
    QVBoxLayout* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_collectionList_p, 1, Qt::AlignLeft);
    column->addWidget(m_newCollectionButton_p, 0, Qt::AlignLeft);
    QHBoxLayout* collectionRow = new QHBoxLayout;
    collectionRow->addStretch();
    collectionRow->addWidget(saveInLabel, 0, Qt::AlignTop);
    collectionRow->addLayout(column);

    m_buttonBox_p = new QDialogButtonBox(Qt::Horizontal, this);
    m_buttonBox_p->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (QAbstractButton* b : m_buttonBox_p->buttons())
        b->setMinimumSize(60, 22);

    // The rows were created without a parent; addLayout hands them over to this layout, which
    // belongs to the dialog.
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignRight);
    layout->addLayout(nameRow);
    layout->addLayout(lengthRow);
    layout->addLayout(authorRow);
    layout->addLayout(descriptionRow);
    layout->addLayout(collectionRow);
    layout->addStretch();
    layout->addWidget(m_buttonBox_p);

    // Needs the labels and the name field to exist already, because it sets their texts and the
    // character count.
    retranslateUi(this);
    connect(m_buttonBox_p, &QDialogButtonBox::accepted, this, &KvSavePresetDialog::okClicked);
    connect(m_buttonBox_p, &QDialogButtonBox::rejected, this, &KvSavePresetDialog::cancelClicked);
    connect(m_newCollectionButton_p, &QPushButton::clicked, this, &KvSavePresetDialog::saveInNewCollection);
    connect(m_collectionList_p, &QListWidget::itemClicked, this, &KvSavePresetDialog::collectionItemClicked);
    connect(m_presetNameEdit_p, &QLineEdit::textChanged, this, &KvSavePresetDialog::showNameLength);

    if (m_presets_p) {
        // Preselects the panel's current collection. When that is not in the list, as with
        // Snapshots, m_targetCollection stays empty until the user picks or creates one.
        const QList<QListWidgetItem*> found =
            m_collectionList_p->findItems(m_presets_p->m_currentCollection, Qt::MatchExactly);
        if (!found.isEmpty()) {
            m_collectionList_p->setCurrentItem(found.first());
            // Set by hand because setCurrentItem does not emit itemClicked, the signal that
            // otherwise fills it.
            m_targetCollection = found.first()->text();
            found.first()->setIcon(QIcon(QStringLiteral(":/resources/folder_open.png")));
        }
    }
}

// Runs at construction and again from changeEvent when the language changes. The character count
// is refreshed too, since its wording is translated.
void KvSavePresetDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(tr("Save Preset"));
    m_presetNameLabel_p->setText(tr("Preset Name:"));
    m_createdByLabel_p->setText(tr("Created By:"));
    m_descriptionLabel_p->setText(tr("Description:"));
    showNameLength();
}

// Runs on each change of the name. 29 characters show "29 of 30 characters"; at 30 the longer text
// says that the limit is reached.
void KvSavePresetDialog::showNameLength()
{
    const int used = m_presetNameEdit_p->text().size();
    m_nameLengthLabel_p->setText(used < kMaxNameLength
                                     ? tr("%1 of %2 characters").arg(used).arg(kMaxNameLength)
                                     : tr("%1 of %2 characters: a name can hold no more").arg(used).arg(kMaxNameLength));
}

// The base class handles the event first, then the texts are set in the new language.
void KvSavePresetDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
}

// The members must be filled before accept(), after which the caller reads them. The author is
// taken as typed; PresetItem::setDataFromDlg tidies its white space. The description loses any
// formatting.
void KvSavePresetDialog::okClicked()
{
    m_presetName = m_presetNameEdit_p->text();
    m_authorText = m_authorEdit_p->text();
    m_descriptionText = m_descriptionTextEdit_p->toPlainText();
    accept();
}

// The three text members are not filled here, but m_targetCollection may already hold a choice
// made before cancelling.
void KvSavePresetDialog::cancelClicked()
{
    reject();
}

// Asks for a name until one is accepted or the user gives up. Nothing is created on disk; the
// result is a selected list entry, m_targetCollection and the m_newCollection flag.
void KvSavePresetDialog::saveInNewCollection()
{
    // Ten characters; the backslash and the double quote are escaped only for the C++ literal.
    static const QString refused = QStringLiteral("/?<>\\:*|\"^");
    for (;;) {
        // Checked before every prompt, including those after a refused name, so the loop ends once
        // no user is reported present.
        if (!KvRunMode::userPresent())
            return;
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("Create a New Collection"), tr("Collection Name:"),
                                                   QLineEdit::Normal, tr("Untitled"), &ok);
        // Cancel and an empty name both leave the earlier target and flag unchanged.
        if (!ok || name.isEmpty())
            return;
        bool bad = false;
        for (QChar c : refused)
            bad = bad || name.contains(c);
        // Names the folder rule refuses otherwise ("..", a leading ".",
        // control characters) get the same answer.
        if (bad || !PresetStore::isAcceptableCollectionName(name)) {
            PresetStore::showBox(
                tr("<p>The collection name contains illegal character for collection name. \n"
                   "Please enter another name without using the following characters: / ? < > \\ : * | \" ^"));
            continue;
        }
        // Upper and lower case count as different names. The check uses the panel's own
        // collections, so it also covers Snapshots, which the list leaves out.
        if (m_presets_p && m_presets_p->m_collections.contains(name, Qt::CaseSensitive)) {
            PresetStore::showBox(tr("<p>The Collection name you entered already exists. Please use another name."));
            continue;
        }
        QListWidgetItem* item = new QListWidgetItem(QIcon(QStringLiteral(":/resources/folder_closed.png")), name);
        m_collectionList_p->addItem(item);
        m_collectionList_p->setCurrentItem(item);
        // Selecting the item from code emits no click, so the target is set here. The flag tells
        // the caller that this collection has yet to be created.
        m_targetCollection = name;
        m_newCollection = true;
        return;
    }
}

// Only a real click arrives here; selections made in code set the target themselves.
void KvSavePresetDialog::collectionItemClicked(QListWidgetItem* item)
{
    if (item)
        m_targetCollection = item->text();
}
