// The panel's collections: listing, adding, renaming, removing and loading
// the presets of one into rows.
#include "app/presets/KvPresets.h"

#include "app/presets/KVPresetItemWidget.h"
#include "app/presets/PresetItem.h"
#include "app/presets/PresetStore.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/MyMainWindow.h"

#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QTimer>

namespace {

const QString kIllegalText = QStringLiteral(
    "<p>The collection name contains illegal character for collection name. \n"
    "Please enter another name without using the following characters: / ? \\ : * | \" ^");
const QString kExistsText =
    QStringLiteral("<p>The Collection name you entered already exists. Please use another name.");
const QString kFolderFailedText = QStringLiteral("<p>The collection folder could not be changed.");

} // namespace

// Every call builds a new store on the current m_presetsRoot. A caller that wants lastError()
// after a failure has to keep the object in a local, as doRemoveCollection does.
PresetStore KvPresets::store() const
{
    return PresetStore(m_presetsRoot);
}

void KvPresets::setSpaceKey(bool on)
{
    // The window pointer may be null, in which case there is no Space switch to set.
    if (m_mainWindow_p)
        m_mainWindow_p->setSpaceKeyEnabled(on);
}

bool KvPresets::askName(const QString& title, const QString& label, const QString& initial, QString& name)
{
    if (!KvRunMode::userPresent())
        return false;
    // The Space switch is off only while the modal dialog runs and goes back on however the dialog
    // is closed. It is set to on, not to the state it had before.
    setSpaceKey(false);
    bool ok = false;
    name = QInputDialog::getText(this, title, label, QLineEdit::Normal, initial, &ok);
    setSpaceKey(true);
    // An empty name counts as a cancel, so the loops of the callers end on it instead of asking
    // again.
    return ok && !name.isEmpty();
}

bool KvPresets::askYesNo(const QString& text, const QString& informative)
{
    if (!KvRunMode::userPresent())
        return false;
    QMessageBox box;
    box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
    box.setText(text);
    box.setInformativeText(informative);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Enter answers Yes, while closing the box with Escape answers No; only an explicit Yes
    // returns true.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool KvPresets::checkNewCollectionName(const QString& name)
{
    // The file rule refuses more than the listed characters ("..",
    // control characters, a leading "."): all get the same box.
    if (!PresetStore::isAcceptableCollectionName(name)) {
        // tr() looks a text up by its exact source string, so the added space makes this a
        // different translation key from the one doRenameCollection uses for the same box.
        PresetStore::showBox(tr(qPrintable(kIllegalText + QLatin1Char(' '))));
        return false;
    }
    // Case counts: with "Film" listed, "film" passes this check and it is left to the store
    // whether the folder can be made.
    if (m_collections.contains(name, Qt::CaseSensitive)) {
        PresetStore::showBox(tr(qPrintable(kExistsText)));
        return false;
    }
    return true;
}

void KvPresets::loadPresets(QString presetsRoot, QString productTag)
{
    // Root and tag come before anything else, because store() reads the root when the list is
    // filled and doCollectionChanged reads the tag when it loads a collection.
    m_presetsRoot = presetsRoot;
    m_productTag = productTag;
    populateCollectionList();
    // Falls back to the first listed collection when nothing was remembered; value(0) gives an
    // empty string if the list is empty too.
    m_currentCollection =
        QSettings().value(QStringLiteral("LAST_USED_COLLECTION"), m_collections.value(0)).toString();
    // The remembered collection may be gone from the disk since the last run. No entry matches
    // then, and the list's selection is left as it is.
    const QList<QListWidgetItem*> found = m_collectionList_p->findItems(m_currentCollection, Qt::MatchExactly);
    if (!found.isEmpty())
        m_collectionList_p->setCurrentItem(found.first());
}

void KvPresets::populateCollectionList()
{
    // The store lists the folders sorted, with Favorites and Snapshots last;
    // folders that resolve outside the root are left out.
    m_collections = store().collections();
    for (const QString& name : m_collections)
        m_collectionList_p->addItem(name);
}

void KvPresets::addCollection(QString name)
{
    // A folder that could not be made is no collection: neither listed
    // nor remembered (the save that asked reports its failed write).
    if (!store().addCollection(name))
        return;
    m_collections.append(name);
    m_collectionList_p->addItem(name);
}

void KvPresets::doAddNewCollection()
{
    // A refused name asks again with a fresh dialog; a cancel, a failed folder or a finished
    // collection ends the loop. Unlike addCollection, this path also selects the new entry.
    for (;;) {
        QString name;
        if (!askName(tr("Create a New Collection"), tr("Collection Name:"), tr("Untitled"), name))
            return;
        if (!checkNewCollectionName(name))
            continue;
        if (!store().addCollection(name)) {
            PresetStore::showBox(tr(qPrintable(kFolderFailedText)));
            return;
        }
        m_collections.append(name);
        QListWidgetItem* item = new QListWidgetItem(name);
        m_collectionList_p->addItem(item);
        m_collectionList_p->setCurrentItem(item);
        return;
    }
}

void KvPresets::doRenameCollection()
{
    // The dialog starts with the old name. Confirming it unchanged gives the "already exists" box,
    // since the old name is still in m_collections, and then asks again.
    for (;;) {
        QListWidgetItem* current = m_collectionList_p->currentItem();
        if (!current)
            return;
        const QString oldName = current->text();
        if (m_mainWindow_p && m_mainWindow_p->isBuiltInCollection(oldName)) {
            PresetStore::showBox(tr("<p>This is a built-in collection, it cannot be renamed."));
            return;
        }
        QString name;
        if (!askName(tr("Rename Collection"), tr("New Collection Name:"), oldName, name))
            return;
        if (!PresetStore::isAcceptableCollectionName(name)) {
            PresetStore::showBox(tr(qPrintable(kIllegalText)));
            continue;
        }
        if (m_collections.contains(name, Qt::CaseSensitive)) {
            PresetStore::showBox(tr(qPrintable(kExistsText)));
            continue;
        }
        // The folder is renamed first. The name list, the list entry, the records and the cache
        // follow only after that worked, so a failure leaves them all at the old name.
        if (!store().renameCollection(oldName, name)) {
            PresetStore::showBox(tr(qPrintable(kFolderFailedText)));
            return;
        }
        // The name is replaced in place, so the collection keeps its position and the list is not
        // sorted again.
        const int at = m_collections.indexOf(oldName);
        if (at >= 0)
            m_collections[at] = name;
        current->setText(name);
        // The shown presets now live in the new folder: a later save or
        // delete aims there.
        if (m_currentCollection == oldName) {
            m_currentCollection = name;
            for (KVPresetItemWidget* row : presetWidgets()) {
                PresetItem* item = row->presetItem();
                if (!item)
                    continue;
                item->m_collection = name;
                // Only the folder part of the path changes: with the root "/p", "/p/Old/a.vmp"
                // yields "a.vmp" here and becomes "/p/New/a.vmp" on the next line.
                const QString file = item->m_filePath.section(QLatin1Char('/'), -1);
                item->m_filePath = m_presetsRoot + QLatin1Char('/') + name + QLatin1Char('/') + file;
            }
        }
        if (m_thumbCache.contains(oldName))
            m_thumbCache.insert(name, m_thumbCache.take(oldName));
        return;
    }
}

void KvPresets::doRemoveCollection()
{
    QListWidgetItem* current = m_collectionList_p->currentItem();
    if (!current)
        return;
    const QString name = current->text();
    if (m_mainWindow_p && m_mainWindow_p->isBuiltInCollection(name)) {
        PresetStore::showBox(tr("<p>This is a built-in collection, it cannot be deleted."));
        return;
    }
    PresetStore disk = store();
    // A collection without visible files goes without a question. With files and no user present,
    // askYesNo returns false and the collection is kept.
    if (disk.hasVisibleFiles(name) &&
        !askYesNo(tr("Remove Collection"),
                  tr("This collection contains presets, and they will also be deleted.\nDo you want to continue?")))
        return;
    const bool removed = disk.removeCollection(name);
    // The rows go in both outcomes, because even a failed removal may have deleted some of their
    // files.
    doClear();
    if (!removed) {
        // The folder is still there: its entry stays and shows what is left.
        PresetStore::showBox(tr("<p>The collection could not be removed.") + QStringLiteral("<p>") +
                             disk.lastError().toHtmlEscaped());
        // The mark has to be set before the load, which then drops the cached thumbnails of
        // presets that may no longer exist.
        m_staleCollections.append(name);
        loadPresetsOfCollection(name, m_productTag);
        return;
    }
    m_collections.removeOne(name);
    m_thumbCache.remove(name);
    m_collectionList_p->setRowHidden(m_collectionList_p->row(current), true);
}

void KvPresets::doCollectionChanged(QListWidgetItem* currItem_p, QListWidgetItem*)
{
    // A load only appends rows, so the old ones must go first. Clearing before the null check also
    // empties the view when no entry is current.
    doClear();
    if (!currItem_p)
        return;
    m_currentCollection = currItem_p->text();
    loadPresetsOfCollection(m_currentCollection, m_productTag);
}

int KvPresets::loadPresetsOfCollection(QString collection, QString productTag)
{
    PresetStore disk = store();
    // The result counts only what this call added to m_numPresets; rows made later from the event
    // loop are not in it. With 120 readable files, 40 rows are made here and 80 stay pending,
    // which takes at least two chunks of 50.
    m_presetFiles = disk.presetFiles(collection);
    // The files are read as their rows are made: the first screenful at
    // once, the rest from the event loop.
    m_pendingFiles = m_presetFiles;
    m_loadCollection = collection;
    m_loadTag = productTag;
    // A new serial makes a finishLoad still queued by an earlier load do nothing.
    ++m_loadSerial;
    m_loadPending = true;
    const int before = m_numPresets;
    for (int n = 0; n < kFirstRows; ++n) {
        // A file that gives no record does not use up a turn, since nextPendingRecord reads on to
        // the next one. Null means that the files have run out.
        PresetItem* item = nextPendingRecord(disk);
        if (!item)
            break;
        addRow(item);
        updatePresetIcon(item);
    }
    // The stale entry is dropped before finishLoad can run, so the thumbnails step does not find
    // the outdated pictures in the cache.
    if (m_staleCollections.contains(collection, Qt::CaseSensitive)) {
        m_thumbCache.remove(collection);
        m_staleCollections.removeOne(collection);
    }
    if (m_pendingFiles.isEmpty()) {
        // Nothing left: the thumbnails follow as soon as the load returns.
        const int serial = m_loadSerial;
        // The serial is captured by value: if load 7 queues this call and load 8 starts before it
        // runs, 7 no longer equals 8 and the call is skipped. Passing this as context cancels the
        // call if the panel is destroyed first.
        QTimer::singleShot(0, this, [this, serial]() {
            if (serial == m_loadSerial)
                finishLoad();
        });
    } else {
        m_rowTimer_p->start();
    }
    return m_numPresets - before;
}

void KvPresets::finishLoad()
{
    if (!m_loadPending)
        return;
    // The flag is cleared before rendering and also when previews are off, so the step runs at
    // most once for each load.
    m_loadPending = false;
    // Previews count as switched on until the setting has been stored.
    if (QSettings().value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool())
        getPresetThumbs(m_currentCollection);
}
