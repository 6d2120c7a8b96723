// The panel itself: widgets, rows, selection, hover and destruction.
#include "app/presets/KvPresets.h"

#include "app/presets/KVPresetItemWidget.h"
#include "app/presets/PresetItem.h"
#include "app/presets/PresetStore.h"
#include "app/shell/MyMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initPresetResources()
{
    // Registers the compiled-in files under ":/". The constructor calls this before setupUi, whose
    // style sheets and icons are read from there.
    Q_INIT_RESOURCE(presets);
}

namespace {

QString readSheet(const QString& path)
{
    // A path that cannot be opened gives an empty string, so a missing sheet leaves the widget
    // without its own style and raises no error.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

QFont headerFont()
{
    QFont font;
    font.setWeight(75);
    font.setPointSize(QApplication::font().pointSize() + 2);
    return font;
}

} // namespace

// The image argument is unnamed and ignored. The interface pointers start null: setupUi fills
// those of the visible panel, while the info box, the preset actions and the preset menu stay null
// until their own methods run. The preview setting is read once here, so a later change in
// QSettings does not reach m_showPreviews by itself.
KvPresets::KvPresets(QImage*, QWidget* parent)
    : QWidget(parent)
    , m_saveButton_p(nullptr)
    , m_deleteButton_p(nullptr)
    , m_importButton_p(nullptr)
    , m_exportButton_p(nullptr)
    , m_snapshotButton_p(nullptr)
    , m_quickViewButton_p(nullptr)
    , m_mainLayout_p(nullptr)
    , m_buttonBar_p(nullptr)
    , m_presetsLayout_p(nullptr)
    , m_presetsScroll_p(nullptr)
    , m_presetsFrame_p(nullptr)
    , m_currentIndex(0)
    , m_saveAction_p(nullptr)
    , m_deleteAction_p(nullptr)
    , m_importAction_p(nullptr)
    , m_exportAction_p(nullptr)
    , m_presetMenu_p(nullptr)
    , m_mainWindow_p(nullptr)
    , m_imageData_p(nullptr)
    , m_numPresets(0)
    , m_thumbsOutdated(true)
    , m_showPreviews(QSettings().value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool())
    , m_renderingThumbs(false)
    , m_collectionList_p(nullptr)
    , m_collectionButton_p(nullptr)
    , m_newCollectionAction_p(nullptr)
    , m_deleteCollectionAction_p(nullptr)
    , m_renameCollectionAction_p(nullptr)
    , m_collectionMenu_p(nullptr)
    , m_snapshotCount(0)
    , m_infoTitleLabel_p(nullptr)
    , m_infoFrame_p(nullptr)
    , m_nameTitleLabel_p(nullptr)
    , m_nameLabel_p(nullptr)
    , m_authorTitleLabel_p(nullptr)
    , m_authorLabel_p(nullptr)
    , m_categoryTitleLabel_p(nullptr)
    , m_categoryLabel_p(nullptr)
    , m_descriptionTitleLabel_p(nullptr)
    , m_descriptionEdit_p(nullptr)
    , m_rowBlock_p(nullptr)
    , m_rowTimer_p(new QTimer(this))
    , m_loadPending(false)
    , m_loadSerial(0)
{
    initPresetResources();
    setObjectName(QStringLiteral("KvPresets"));
    // An interval of 0 fires whenever the event loop has nothing else waiting, so rows are built
    // between user events. The timer is only prepared here, not started.
    m_rowTimer_p->setInterval(0);
    connect(m_rowTimer_p, &QTimer::timeout, this, &KvPresets::makeRowChunk);
    setupUi();
    setupConnections();
}

KvPresets::~KvPresets()
{
    // Loading stops first, so no further chunk can add rows. The rows are deleted directly, not
    // with deleteLater, and go while the panel's members still exist, ahead of
    // deleteSnapshotPresets. A deleted child leaves its parent's child list, so the block that
    // held it does not delete it again.
    m_rowTimer_p->stop();
    m_pendingFiles.clear();
    for (KVPresetItemWidget* row : m_presetWidgets) {
        row->hide();
        delete row;
    }
    m_presetWidgets.clear();
    deleteSnapshotPresets();
}

// --- construction ---------------------------------------------------------------

QPushButton* KvPresets::makeBarButton(const QString& tip, const QString& icon, bool iconSize)
{
    QPushButton* b = new QPushButton(this);
    b->setStyleSheet(readSheet(QStringLiteral(":/qss/toolbutton.qss")));
    b->setFixedSize(22, 22);
    b->setToolTip(tip);
    b->setIcon(QIcon(icon));
    // Without the flag the icon keeps the size the style gives it.
    if (iconSize)
        b->setIconSize(QSize(15, 15));
    return b;
}

void KvPresets::setupUi()
{
    setupPresetsUi();
}

// Creates the widgets first and puts them in the main layout at the end, from top to bottom:
// collections header, collection list, presets header, scrolling rows, button bar. No signal is
// connected here; setupConnections does that once all the pointers are set.
void KvPresets::setupPresetsUi()
{
    const QString buttonSheet = readSheet(QStringLiteral(":/qss/toolbutton.qss"));
    m_saveButton_p = makeBarButton(tr("Save Preset"), QStringLiteral(":/images/plus.png"), true);
    m_deleteButton_p = makeBarButton(tr("Delete Preset"), QStringLiteral(":/images/trash.png"), false);
    // Nothing is selected yet. doPresetClicked enables the button later, when the selected record
    // is modifiable.
    m_deleteButton_p->setEnabled(false);
    m_importButton_p = makeBarButton(
        tr("Import Preset"), QStringLiteral(":/images/icons/187Icons/BWIcons187_0000s_0024_ic_action_import.png"), true);
    m_exportButton_p = makeBarButton(
        tr("Export Preset"), QStringLiteral(":/images/icons/187Icons/BWIcons187_0000s_0028_ic_action_export.png"), true);
    m_snapshotButton_p = makeBarButton(tr("(S) Capture a snapshot of the current settings."),
                                       QStringLiteral(":/images/Camera.png"), true);
    // The key triggers the button's clicked signal and so reaches addSnapshot by the same path as
    // the mouse. It goes through tr, so a translation can change the key along with the tip that
    // names it.
    m_snapshotButton_p->setShortcut(QKeySequence(tr("S")));

    m_buttonBar_p = new QGroupBox(this);
    m_buttonBar_p->setFixedHeight(30);
    m_buttonBar_p->setStyleSheet(QStringLiteral(
        "background: rgb(66,69,73);border-color: rgb(0,0,0);border-width: 1px;border-style: solid;"));
    QHBoxLayout* bar = new QHBoxLayout(m_buttonBar_p);
    bar->setSizeConstraint(QLayout::SetMaximumSize);
    bar->setContentsMargins(10, 0, 10, 0);
    bar->addWidget(m_saveButton_p);
    bar->addSpacing(0);
    bar->addWidget(m_deleteButton_p);
    bar->addSpacing(0);
    bar->addWidget(m_importButton_p);
    bar->addSpacing(0);
    bar->addWidget(m_exportButton_p);
    bar->addStretch();
    bar->addWidget(m_snapshotButton_p);

    const QString headerSheet = QStringLiteral("background-image: url(:/images/header-left.png);");
    QFrame* presetsHeader = new QFrame(this);
    presetsHeader->setStyleSheet(headerSheet);
    presetsHeader->setFixedSize(265, 31);
    QHBoxLayout* presetsHeaderBox = new QHBoxLayout(presetsHeader);
    presetsHeaderBox->setContentsMargins(0, 0, 10, 0);
    QLabel* presetsTitle = new QLabel(QStringLiteral("   PRESETS"), presetsHeader);
    presetsTitle->setFont(headerFont());
    // 265 - 38.5 is 226.5, cut to 226. The 39 pixels left over hold the 22 pixel button and the
    // right margin of 10.
    presetsTitle->setFixedSize(static_cast<int>(265 - 1.75 * 22), 31);
    presetsHeaderBox->addWidget(presetsTitle, 0, Qt::AlignLeft);
    m_quickViewButton_p = new QPushButton(presetsHeader);
    m_quickViewButton_p->setStyleSheet(buttonSheet);
    m_quickViewButton_p->setFixedSize(22, 22);
    m_quickViewButton_p->setToolTip(tr("Click to view all presets in this collection in a grid view"));
    m_quickViewButton_p->setIcon(
        QIcon(QStringLiteral(":/images/icons/187Icons/BWIcons187_0000s_0018_ic_action_tiles_small.png")));
    m_quickViewButton_p->setIconSize(QSize(15, 15));
    presetsHeaderBox->addWidget(m_quickViewButton_p, 0, Qt::AlignRight);

    m_collectionList_p = new QListWidget(this);
    m_collectionList_p->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_collectionList_p->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_collectionList_p->setMouseTracking(true);
    m_collectionList_p->setMinimumHeight(300);
    m_collectionList_p->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    QFrame* collectionsHeader = new QFrame(this);
    collectionsHeader->setStyleSheet(headerSheet);
    collectionsHeader->setFixedSize(265, 31);
    QHBoxLayout* collectionsHeaderBox = new QHBoxLayout(collectionsHeader);
    collectionsHeaderBox->setContentsMargins(5, 0, 10, 0);
    QLabel* collectionsTitle = new QLabel(QStringLiteral("  COLLECTIONS"), collectionsHeader);
    collectionsTitle->setFont(headerFont());
    collectionsTitle->setStyleSheet(QStringLiteral("background: transparent;"));
    collectionsTitle->setFixedSize(265 - 22, 31);
    collectionsHeaderBox->addWidget(collectionsTitle, 0, Qt::AlignLeft);

    m_collectionMenu_p = new QMenu(this);
    m_newCollectionAction_p = m_collectionMenu_p->addAction(tr("New Collection"));
    m_newCollectionAction_p->setStatusTip(tr("Add a new collection."));
    m_deleteCollectionAction_p = m_collectionMenu_p->addAction(tr("Delete Collection"));
    m_deleteCollectionAction_p->setStatusTip(tr("Delete the selected collection."));
    m_renameCollectionAction_p = m_collectionMenu_p->addAction(tr("Rename Collection"));
    m_renameCollectionAction_p->setStatusTip(tr("Rename the selected collection."));

    m_collectionButton_p = new QToolButton(collectionsHeader);
    m_collectionButton_p->setStyleSheet(buttonSheet);
    m_collectionButton_p->setFixedSize(22, 22);
    m_collectionButton_p->setIcon(QIcon(QStringLiteral(":/resources/options.png")));
    m_collectionButton_p->setIconSize(QSize(16, 16));
    m_collectionButton_p->setToolTip(tr("Collection options"));
    m_collectionButton_p->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_collectionButton_p->setAutoRaise(true);
    // The menu opens on the press itself, so setupConnections connects the menu's actions and
    // needs nothing for the button.
    m_collectionButton_p->setPopupMode(QToolButton::InstantPopup);
    m_collectionButton_p->setMenu(m_collectionMenu_p);
    collectionsHeaderBox->addWidget(m_collectionButton_p, 0, Qt::AlignRight);

    m_presetsFrame_p = new QFrame(this);
    m_presetsFrame_p->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_presetsFrame_p->setFrameStyle(QFrame::Panel);
    m_presetsFrame_p->setStyleSheet(QStringLiteral(
        "background-color: transparent;border-color: transparent;border-width: 0px;border-style: solid;\t"));
    m_presetsLayout_p = new QVBoxLayout(m_presetsFrame_p);
    m_presetsLayout_p->setSpacing(0);
    m_presetsLayout_p->setAlignment(Qt::AlignTop);
    m_presetsLayout_p->setContentsMargins(0, 0, 0, 0);

    m_presetsScroll_p = new QScrollArea(this);
    m_presetsScroll_p->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_presetsScroll_p->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The frame follows the viewport's width, which the rows need because the horizontal scroll
    // bar is switched off.
    m_presetsScroll_p->setWidgetResizable(true);
    m_presetsScroll_p->setAlignment(Qt::AlignTop);
    m_presetsScroll_p->setWidget(m_presetsFrame_p);
    m_presetsScroll_p->setMinimumWidth(200);
    // Below the last row the list goes on in the rows' colour, not in a
    // viewport's light default.
    m_presetsScroll_p->setStyleSheet(
        QStringLiteral("QScrollArea { background-color: rgb(68,73,77); }"));

    m_mainLayout_p = new QVBoxLayout(this);
    m_mainLayout_p->setContentsMargins(0, 0, 0, 4);
    m_mainLayout_p->setSpacing(0);
    m_mainLayout_p->addWidget(collectionsHeader);
    m_mainLayout_p->addSpacing(2);
    m_mainLayout_p->addWidget(m_collectionList_p);
    QHBoxLayout* presetsHeaderRow = new QHBoxLayout;
    presetsHeaderRow->setContentsMargins(0, 0, 0, 0);
    presetsHeaderRow->addWidget(presetsHeader);
    m_mainLayout_p->addLayout(presetsHeaderRow);
    m_mainLayout_p->addSpacing(3);
    // The one widget here with a stretch factor, so spare height goes to the preset rows.
    m_mainLayout_p->addWidget(m_presetsScroll_p, 1);
    m_mainLayout_p->addWidget(m_buttonBar_p);
}

// Must run after setupUi, because it uses the pointers created there, and only once: a second call
// would double each connection and run every slot twice. The row timer is connected in the
// constructor, and each row's signals are connected in addRow.
void KvPresets::setupConnections()
{
    connect(m_saveButton_p, &QPushButton::clicked, this, &KvPresets::doSavePreset);
    connect(m_deleteButton_p, &QPushButton::clicked, this, &KvPresets::doDeletePreset);
    connect(m_importButton_p, &QPushButton::clicked, this, &KvPresets::doImportPreset);
    connect(m_exportButton_p, &QPushButton::clicked, this, &KvPresets::doExportPreset);
    connect(m_snapshotButton_p, &QPushButton::clicked, this, &KvPresets::addSnapshot);
    connect(m_quickViewButton_p, &QPushButton::clicked, this, &KvPresets::doQuickView);
    connect(m_collectionList_p, &QListWidget::currentItemChanged, this, &KvPresets::doCollectionChanged);
    connect(m_newCollectionAction_p, &QAction::triggered, this, &KvPresets::doAddNewCollection);
    connect(m_deleteCollectionAction_p, &QAction::triggered, this, &KvPresets::doRemoveCollection);
    connect(m_renameCollectionAction_p, &QAction::triggered, this, &KvPresets::doRenameCollection);
}

void KvPresets::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}

// --- rows -----------------------------------------------------------------------

QWidget* KvPresets::newRowBlock(bool shown)
{
    // Rows are grouped in blocks of up to kRowChunk, so that a whole group can be filled while
    // hidden. The fixed vertical policy keeps a block exactly as high as its rows. Each block is
    // also noted in m_rowBlocks, from which doClear takes it out of the layout and deletes it.
    QWidget* block = new QWidget(m_presetsFrame_p);
    block->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QVBoxLayout* rows = new QVBoxLayout(block);
    rows->setSpacing(0);
    rows->setContentsMargins(0, 0, 0, 0);
    // Hidden before it joins the list: its rows are then laid out once,
    // when it is shown, instead of the list once for every row.
    if (!shown)
        block->hide();
    m_presetsLayout_p->addWidget(block, 0);
    m_rowBlocks.append(block);
    return block;
}

// Appends one row and ties it to its record. During a load, makeRowBlock has already set a hidden
// block as m_rowBlock_p and the row goes there; otherwise a shown block is made when there is none
// or the last one is full.
KVPresetItemWidget* KvPresets::addRow(PresetItem* item)
{
    if (!m_rowBlock_p || m_rowBlock_p->layout()->count() >= kRowChunk)
        m_rowBlock_p = newRowBlock(true);
    // The size before the append is the new row's position: with 12 rows present the new one gets
    // 12. The record's m_index must match the position in m_presetWidgets, because selection and
    // thumbnail lookup go by it.
    const int i = m_presetWidgets.size();
    KVPresetItemWidget* row = new KVPresetItemWidget(200, item->m_displayName, i, item, m_rowBlock_p);
    connect(row, &KVPresetItemWidget::presetClicked, this, &KvPresets::doPresetClicked);
    connect(row, &KVPresetItemWidget::presetHovered, this, &KvPresets::doPresetEntered);
    connect(row, &KVPresetItemWidget::icon1Clicked, this, &KvPresets::doFavorite);
    item->m_index = i;
    m_presetWidgets.append(row);
    m_rowBlock_p->layout()->addWidget(row);
    return row;
}

// Takes a row out of the list and its layout without deleting it. Nothing is returned, so a caller
// that means to delete the row must fetch its pointer first; until then it stays a hidden child of
// its block. An index out of range does nothing.
void KvPresets::takeRow(int index)
{
    if (index < 0 || index >= m_presetWidgets.size())
        return;
    KVPresetItemWidget* row = m_presetWidgets.takeAt(index);
    if (QWidget* block = row->parentWidget())
        if (QLayout* rows = block->layout())
            rows->removeWidget(row);
    row->hide();
    // Closes the gap in the numbering: with five rows, taking row 2 turns the old 3 and 4 into 2
    // and 3. m_currentIndex is not touched here.
    for (int i = index; i < m_presetWidgets.size(); ++i)
        if (PresetItem* item = m_presetWidgets.at(i)->presetItem())
            item->m_index = i;
}

PresetItem* KvPresets::nextPendingRecord(const PresetStore& disk)
{
    // Files that yield no record are skipped, but their count is still added to m_numPresets. Each
    // file leaves the queue before it is loaded, so a bad one is not tried twice. Null means the
    // queue is used up.
    while (!m_pendingFiles.isEmpty()) {
        int count = 0;
        PresetItem* item =
            disk.loadPresetFile(m_loadCollection, m_pendingFiles.takeFirst(), m_loadTag, m_mainWindow_p, count);
        m_numPresets += count;
        if (item)
            return item;
    }
    return nullptr;
}

// Fills one new hidden block from the pending files and then shows it. With timed set, it stops
// once kChunkBudgetMs is spent, so the interface stays responsive; without it, only the block size
// and the queue limit the loop.
void KvPresets::makeRowBlock(bool timed)
{
    const PresetStore disk = store();
    QElapsedTimer spent;
    spent.start();
    QWidget* block = newRowBlock(false);
    m_rowBlock_p = block;
    // The first row is built whatever the clock says, so each timed pass makes progress. The time
    // is tested between rows, so one slow record can overrun the budget but no further row is
    // begun after it.
    for (int n = 0; n < kRowChunk && (!timed || n == 0 || spent.elapsed() < kChunkBudgetMs); ++n) {
        PresetItem* item = nextPendingRecord(disk);
        if (!item)
            break;
        addRow(item);
        // Comes after addRow, which has by then set the record's m_index and put its row into
        // m_presetWidgets.
        updatePresetIcon(item);
    }
    block->show();
}

void KvPresets::makeRowChunk()
{
    makeRowBlock(true);
    // Files remain, so the timer keeps running and the next tick builds another block. finishLoad
    // waits until the queue is empty.
    if (!m_pendingFiles.isEmpty())
        return;
    m_rowTimer_p->stop();
    finishLoad();
}

// Builds all rows still pending at once, for callers that need the full list. The methods below
// that look rows up by index or name call it first, since during a load the list holds just the
// rows built so far. With an empty queue it returns at once and schedules no second finishLoad.
void KvPresets::completeRows()
{
    if (m_pendingFiles.isEmpty())
        return;
    // Each pass takes at least one file from the queue, so the loop ends even when none of them
    // gives a record.
    while (!m_pendingFiles.isEmpty())
        makeRowBlock(false);
    m_rowTimer_p->stop();
    // The thumbnails of the load follow from the event loop, not inside
    // whatever asked for the rows.
    if (m_loadPending) {
        // The serial ties the delayed call to this load. If it is 4 now and doClear raises it to 5
        // before the event loop gets there, the call does nothing to the list that came after.
        // With this as context object, the call is also dropped when the panel is destroyed.
        const int serial = m_loadSerial;
        QTimer::singleShot(0, this, [this, serial]() {
            if (serial == m_loadSerial)
                finishLoad();
        });
    }
}

// Can build rows before it returns, so a call during a load may take a while. The reference is to
// the live list, which addRow, takeRow and doClear change.
const QVector<KVPresetItemWidget*>& KvPresets::presetWidgets()
{
    completeRows();
    return m_presetWidgets;
}

// Empties the list and cancels a load in progress. The timer, the queue and the pending flag are
// reset before any row goes, and the raised serial disarms a finishLoad that completeRows has
// already scheduled.
void KvPresets::doClear()
{
    m_rowTimer_p->stop();
    m_pendingFiles.clear();
    m_loadPending = false;
    ++m_loadSerial;
    for (KVPresetItemWidget* row : m_presetWidgets) {
        row->hide();
        // A row can be clearing the list from its own signal, or be
        // rendered while the progress handler serves events.
        row->deleteLater();
    }
    for (QWidget* block : m_rowBlocks) {
        m_presetsLayout_p->removeWidget(block);
        block->hide();
        block->deleteLater();
    }
    m_rowBlocks.clear();
    // Makes the next addRow start a fresh block instead of filling one that is about to be
    // deleted.
    m_rowBlock_p = nullptr;
    m_currentIndex = 0;
    m_presetWidgets.clear();
}

// Null when the list is empty or the index lies past its end. m_currentIndex is 0 after doClear,
// so the first row counts as current before anything has been clicked.
PresetItem* KvPresets::currentPresetItem()
{
    completeRows();
    if (m_currentIndex < 0 || m_currentIndex >= m_presetWidgets.size())
        return nullptr;
    return m_presetWidgets.at(m_currentIndex)->presetItem();
}

void KvPresets::setCurrentPreset(int index)
{
    completeRows();
    // The row reports its new selection as a click, so the rest of the work happens in
    // doPresetClicked. An index out of range is ignored.
    if (index >= 0 && index < m_presetWidgets.size())
        m_presetWidgets.at(index)->setSelected();
}

// The common path for a click on a row, applyPreset and a selection made in code. It unselects the
// previous row, has the main window apply the preset and then selects every row with the same
// display name. All rows must exist first, or a later one of that name would be missed.
void KvPresets::doPresetClicked(PresetItem* presetItem)
{
    if (!presetItem)
        return;
    completeRows();
    // Listeners hear this before the main window applies the preset and while m_currentIndex still
    // names the previous row.
    emit presetApplied();
    // A row of the same name stays selected: unselecting it would make
    // the selection loop below bounce between the two rows for ever.
    if (presetItem->m_index != m_currentIndex && m_currentIndex >= 0 && m_currentIndex < m_presetWidgets.size()) {
        KVPresetItemWidget* previous = m_presetWidgets.at(m_currentIndex);
        if (!previous->presetItem() || previous->presetItem()->m_displayName != presetItem->m_displayName)
            previous->setUnSelected();
    }
    // Name and index are stored before any row is selected, because the nested runs started below
    // read them to decide which row to unselect.
    m_currentPresetName = presetItem->m_displayName;
    m_currentIndex = presetItem->m_index;
    // Stays off while the preset is applied; the end of the method sets it from the record.
    m_deleteButton_p->setEnabled(false);
    if (m_mainWindow_p)
        m_mainWindow_p->applyPreset(presetItem);
    PresetItem* last = nullptr;
    // Selecting a row that was not selected yet reports the click again:
    // this runs once more, nested, for that row.
    const QVector<KVPresetItemWidget*> rows = m_presetWidgets;
    for (KVPresetItemWidget* row : rows) {
        PresetItem* item = row->presetItem();
        if (item && item->m_displayName == m_currentPresetName) {
            row->setSelected();
            last = item;
        }
    }
    // With several rows of the same name, the last match decides. No match leaves the button off.
    m_deleteButton_p->setEnabled(last && last->m_modifiable);
}

// Applies by position, through the same path as a click. A bad index is reported on stderr and
// changes nothing.
void KvPresets::applyPreset(int index)
{
    completeRows();
    if (index < 0 || index >= m_presetWidgets.size()) {
        std::fprintf(stderr, "Presets::applyPreset: no preset at %d of %d\n", index, int(m_presetWidgets.size()));
        return;
    }
    doPresetClicked(m_presetWidgets.at(index)->presetItem());
}

// Answers a hover with a picture for the preview. It does nothing while previews are off,
// thumbnails are being rendered or the main window does not allow hovering.
void KvPresets::doPresetEntered(PresetItem* presetItem)
{
    if (!presetItem || !m_showPreviews || m_renderingThumbs || !m_mainWindow_p || !m_mainWindow_p->okToHover())
        return;
    const QMap<int, QImage> thumbs = getPresetThumbs(m_currentCollection);
    QPixmap picture;
    // The collection's thumbnails are looked up by row index, which is why m_index has to be
    // right. The record's own picture is the fallback, and with neither of them no signal goes
    // out.
    if (thumbs.contains(presetItem->m_index))
        picture = QPixmap::fromImage(thumbs.value(presetItem->m_index));
    else if (presetItem->m_thumb_p)
        picture = *presetItem->m_thumb_p;
    if (!picture.isNull() && picture.width() > 0)
        emit presetEntered(presetItem->m_name, 0, picture);
}

// Reads the colours from the main window's text, where two spaces separate colours and commas
// separate channels. An empty text leaves the record's colours alone; any other text replaces
// them, even if no part of it can be used.
void KvPresets::setPresetColors(PresetItem* item)
{
    if (!item || !m_mainWindow_p)
        return;
    const QString text = m_mainWindow_p->readColorsFromTFx();
    if (text.isEmpty())
        return;
    QVector<QColor> colours;
    for (const QString& part : text.split(QStringLiteral("  "), Qt::KeepEmptyParts)) {
        const QStringList fields = part.trimmed().split(QLatin1Char(','));
        if (fields.size() < 3)
            continue;
        // Channels are held to 0..255 and one that is not a number reads as 0: "10,20,300  5,x,7"
        // gives (10,20,255) and (5,0,7). Parts with fewer than three fields were skipped above,
        // and fields past the third are ignored.
        colours << QColor(qBound(0, fields.at(0).toInt(), 255), qBound(0, fields.at(1).toInt(), 255),
                          qBound(0, fields.at(2).toInt(), 255), 255);
    }
    item->m_colors = colours;
}

// --- what nothing in the system calls ----------------------------------------------

void KvPresets::setupInfoBox()
{
    // The frame holds a grid of two columns, titles on the left and values on the right. The
    // description is the exception: its title and text box each span both columns, in rows 3 and
    // 4.
    QFont small;
    small.setPointSize(10);
    m_infoTitleLabel_p = new QLabel(tr("Preset Info"), this);
    m_infoFrame_p = new QFrame(this);
    m_infoFrame_p->setFixedSize(200, 200);
    m_infoFrame_p->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    QGridLayout* grid = new QGridLayout(m_infoFrame_p);
    grid->setAlignment(Qt::AlignLeft);
    grid->setSpacing(3);
    auto label = [&](const QString& text) {
        QLabel* l = new QLabel(text, m_infoFrame_p);
        l->setFont(small);
        // Values come from files: shown as they are.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    m_nameTitleLabel_p = label(tr("Name:"));
    m_nameLabel_p = label(QString());
    m_authorTitleLabel_p = label(tr("Created By:"));
    m_authorLabel_p = label(QString());
    m_categoryTitleLabel_p = label(tr("Category:"));
    m_categoryLabel_p = label(QString());
    m_descriptionTitleLabel_p = label(tr("Description:"));
    m_descriptionEdit_p = new QTextEdit(m_infoFrame_p);
    m_descriptionEdit_p->setReadOnly(true);
    m_descriptionEdit_p->setFixedSize(180, 48);
    m_descriptionEdit_p->setFrameStyle(QFrame::NoFrame);
    m_descriptionEdit_p->setBackgroundRole(QPalette::Window);
    m_descriptionEdit_p->setFont(small);
    grid->addWidget(m_nameTitleLabel_p, 0, 0);
    grid->addWidget(m_nameLabel_p, 0, 1);
    grid->addWidget(m_authorTitleLabel_p, 1, 0);
    grid->addWidget(m_authorLabel_p, 1, 1);
    grid->addWidget(m_categoryTitleLabel_p, 2, 0);
    grid->addWidget(m_categoryLabel_p, 2, 1);
    grid->addWidget(m_descriptionTitleLabel_p, 3, 0, 1, 2);
    grid->addWidget(m_descriptionEdit_p, 4, 0, 1, 2);
}

void KvPresets::clearInfoBox()
{
    // setupInfoBox creates all the fields together, so the name label stands for the whole box.
    // Before that call there is nothing to clear.
    if (!m_nameLabel_p)
        return;
    m_nameLabel_p->clear();
    m_authorLabel_p->clear();
    m_categoryLabel_p->clear();
    m_descriptionEdit_p->clear();
}

// Copies a record's texts into the box, with m_goodFor shown as the category. A null record leaves
// the old texts standing; clearInfoBox is what empties them.
void KvPresets::displayPresetInfo(PresetItem* item)
{
    if (!item || !m_nameLabel_p)
        return;
    m_nameLabel_p->setText(item->m_name);
    m_authorLabel_p->setText(item->m_author);
    m_categoryLabel_p->setText(item->m_goodFor);
    // Set as plain text, so markup in a preset's description is shown and not interpreted.
    m_descriptionEdit_p->setPlainText(item->m_description);
}

// These actions lead to the same slots as the buttons of the bar, so menu and bar behave alike.
void KvPresets::createActions()
{
    m_saveAction_p = new QAction(tr("Save..."), this);
    m_deleteAction_p = new QAction(tr("Delete..."), this);
    m_importAction_p = new QAction(tr("Import..."), this);
    m_exportAction_p = new QAction(tr("Export..."), this);
    connect(m_saveAction_p, &QAction::triggered, this, &KvPresets::doSavePreset);
    connect(m_deleteAction_p, &QAction::triggered, this, &KvPresets::doDeletePreset);
    connect(m_importAction_p, &QAction::triggered, this, &KvPresets::doImportPreset);
    connect(m_exportAction_p, &QAction::triggered, this, &KvPresets::doExportPreset);
}

void KvPresets::createMenu()
{
    // The four actions are made together, so testing one is enough. Actions that already exist are
    // reused, which avoids a second set of connections.
    if (!m_saveAction_p)
        createActions();
    m_presetMenu_p = new QMenu(this);
    m_presetMenu_p->addAction(m_saveAction_p);
    m_presetMenu_p->addAction(m_deleteAction_p);
    m_presetMenu_p->addSeparator();
    m_presetMenu_p->addAction(m_importAction_p);
    m_presetMenu_p->addAction(m_exportAction_p);
}

void KvPresets::doToggle()
{
    std::printf("Presets::doToggle called\n");
}

void KvPresets::doImportFromInternet()
{
    std::printf("Presets::doImportFromInternet called\n");
}

void KvPresets::doUpdate() {}
void KvPresets::doToggleThumbview() {}
void KvPresets::resetPresetsUi() {}
void KvPresets::retranslateUi() {}
void KvPresets::recordPresetInDB(PresetItem*) {}
