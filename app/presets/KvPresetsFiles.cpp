// The panel's changes on disk: favourites, snapshots, saving, deleting,
// importing and exporting presets. All disk work goes through PresetStore.
#include "app/presets/KvPresets.h"

#include "app/presets/KVPresetItemWidget.h"
#include "app/presets/KvSavePresetDialog.h"
#include "app/presets/PresetItem.h"
#include "app/presets/PresetReader.h"
#include "app/presets/PresetStore.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/MyMainWindow.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// These names go to the store as they are, without tr(), so the folders are the same in every
// language of the interface.
const QString kFavorites = QStringLiteral("Favorites");
const QString kSnapshots = QStringLiteral("Snapshots");
const QString kMyVelmor = QStringLiteral("MyVelmor");

} // namespace

PresetItem* KvPresets::newRecord(const QString& name, const QString& collection, int rating) const
{
    // The caller owns the record until a row takes it over; doFavorite, which makes no row,
    // deletes it itself. Index, category and file path are left for the caller to fill in.
    PresetItem* item = new PresetItem;
    item->m_name = name;
    item->m_displayName = name;
    item->m_creationDate = QDate::currentDate().toString(Qt::ISODate);
    item->m_modifiable = true;
    item->m_myRating = rating;
    item->m_sharedRating = rating;
    item->m_rating = rating;
    item->m_collection = collection;
    item->m_mainWindow_p = m_mainWindow_p;
    // Without a window the record keeps the parameters a new PresetItem starts with.
    if (m_mainWindow_p) {
        const piParam current = m_mainWindow_p->currentParams();
        item->setParams(&current);
    }
    return item;
}

// --- favourites -------------------------------------------------------------------

void KvPresets::doFavorite(PresetItem* presetItem)
{
    if (!presetItem)
        return;
    // The own rating decides the direction: 0 or 1 marks the preset and raises it to 5, while 2 or
    // more removes the mark and sets it to 1.
    const bool marking = presetItem->m_myRating < 2;
    const int rating = marking ? 5 : 1;
    // The copy carries the preset's own parameters, not the window's.
    PresetItem* favorite = newRecord(presetItem->m_name, tr("Favorites"), rating);
    favorite->setParams(&presetItem->m_params);
    favorite->m_index = presetItem->m_index;
    favorite->m_category = kMyVelmor;
    // The ratings change in memory before the disk is touched, so the old ones are kept to be put
    // back if a write fails.
    const int oldRatings[3] = {presetItem->m_myRating, presetItem->m_sharedRating, presetItem->m_rating};
    presetItem->m_myRating = presetItem->m_sharedRating = presetItem->m_rating = rating;

    updatePresetIcon(favorite);

    PresetStore disk = store();
    // A mark without its copy would be a favourite nobody finds; only the
    // two ratings of the preset's own file change.
    const bool copied = disk.writePreset(kFavorites, favorite) || !marking;
    // While marking, a failed copy stops here and the preset's own file is not touched. While
    // unmarking, copied is true whatever the write returned, so the ratings are still lowered.
    const bool rated = copied && disk.setRatings(presetItem->m_filePath, rating, rating);
    // The copy never gets a row, so nothing else would free it.
    delete favorite;
    if (!rated) {
        presetItem->m_myRating = oldRatings[0];
        presetItem->m_sharedRating = oldRatings[1];
        presetItem->m_rating = oldRatings[2];
        updatePresetIcon(presetItem);
        PresetStore::showBox(tr("<h3>Favorite Failed</h3><p>Failed to save preset as favorite !") +
                             QStringLiteral("<p>") + disk.lastError().toHtmlEscaped());
        // If the copy was written and only the ratings failed, the function goes on, because the
        // Favorites folder has changed and its cached thumbnails must still be dropped.
        if (marking && !copied)
            return;
    }
    if (!marking) {
        deleteFavorite(presetItem->m_name);
        disk.clearFavoriteMark(presetItem->m_name);
    }
    m_thumbsOutdated = true;
    m_thumbCache.remove(tr("Favorites"));
}

void KvPresets::deleteFavorite(QString presetName)
{
    store().deleteFavorite(presetName);
}

// --- snapshots --------------------------------------------------------------------

void KvPresets::addSnapshot()
{
    // The row added below belongs to the Snapshots list, so that collection is selected first if
    // it is not the one shown.
    if (m_currentCollection != kSnapshots) {
        const QList<QListWidgetItem*> found = m_collectionList_p->findItems(kSnapshots, Qt::MatchExactly);
        if (!found.isEmpty())
            m_collectionList_p->setCurrentItem(found.first());
    }
    // addRow puts a row at the end and numbers it by the row count. Rows still pending must exist
    // by then, or the snapshot would land in the middle of them.
    completeRows();
    // A run that did not end (a crash, a kill) leaves its snapshots behind:
    // their numbers are skipped, so neither file nor row is taken twice.
    do
        ++m_snapshotCount;
    while (store().existingPreset(kSnapshots, PresetStore::snapshotName(m_snapshotCount)) != -1);
    // The record takes the window's current parameters. With the counter at 0 and files for
    // snapshots 1 and 2 left on disk, the loop above stops at 3.
    PresetItem* item = newRecord(PresetStore::snapshotName(m_snapshotCount), kSnapshots, 0);
    item->m_category = kMyVelmor;
    KVPresetItemWidget* row = addRow(item);
    row->setIcon(QIcon(QStringLiteral(":/images/Camera.png")));
    // The row is already in the list and stays there if the write fails; the box is the only sign
    // that no file was saved.
    if (!store().writePreset(kSnapshots, item))
        PresetStore::showBox(tr("<h3>Snapshot Failed</h3><p>Failed to save snapshot !"));
    updatePresetIcon(item);
    updatePresetThumbView(item);
    // The cached pictures were made before this row existed, so they no longer match the
    // collection.
    m_thumbCache.remove(kSnapshots);
    m_renderingThumbs = false;
}

void KvPresets::deleteSnapshotPresets()
{
    // Until loadPresets has set a root there is no preset folder, and a deletion must not run on
    // an empty path.
    if (!m_presetsRoot.isEmpty())
        store().deleteSnapshotPresets();
}

// --- saving -----------------------------------------------------------------------

void KvPresets::doSavePreset()
{
    // Each refused entry opens a new dialog. The loop ends when the dialog is cancelled, an
    // overwrite is declined or a save was tried.
    for (;;) {
        if (!KvRunMode::userPresent())
            return;
        KvSavePresetDialog dialog(this);
        setSpaceKey(false);
        const int answer = dialog.exec();
        setSpaceKey(true);
        if (answer != QDialog::Accepted)
            return;
        // simplified() trims the ends and collapses inner white space: "  My   look " becomes "My
        // look", and a name of blanks only becomes empty and is refused below.
        const QString name = dialog.m_presetName.simplified();
        if (name.isEmpty()) {
            PresetStore::showBox(tr("<p>The preset name is empty. Please enter a preset name."));
            continue;
        }
        // Without a collection the file would land in the root, where no
        // list shows it.
        QString target = dialog.m_targetCollection;
        if (target.isEmpty()) {
            PresetStore::showBox(tr("<p>Please choose a collection."));
            continue;
        }
        if (dialog.m_newCollection)
            addCollection(target);
        // The search below sees rows only, so pending files are turned into rows first. It also
        // keeps a new row behind all the others.
        completeRows();
        const bool shown = target == m_currentCollection;
        int existing = -1;  // row of the same name in the collection shown
        // With another collection as target, shown is false, the loop does not run and existing
        // stays -1.
        for (int i = 0; shown && i < m_presetWidgets.size() && existing < 0; ++i) {
            PresetItem* item = m_presetWidgets.at(i)->presetItem();
            if (item && item->m_name == name)
                existing = i;
        }
        // The file on disk decides where no row does (another collection,
        // or a file that gave no row).
        const int onDisk = existing >= 0
                               ? (m_presetWidgets.at(existing)->presetItem()->m_modifiable ? 1 : 0)
                               : store().existingPreset(target, name);
        // A row found above gives only 1 (may be overwritten) or 0 (predefined). This value can
        // come only from the store, as can -1 for a free name.
        if (onDisk == PresetStore::kForeignFile) {
            PresetStore::showBox(tr("<p>The preset cannot be saved under this name: ") +
                                 PresetStore::foreignFileText() + tr(". Please use another name."));
            continue;
        }
        if (onDisk == 0) {
            PresetStore::showBox(tr("<p>The preset name you entered is a predefined preset. Please use another name."));
            continue;
        }
        if (onDisk == 1) {
            // Declining ends the whole save; the dialog does not come back for another name.
            if (!askYesNo(tr("<p>The preset name already exists. Do you want to overwrite it?")))
                return;
            if (existing >= 0) {
                KVPresetItemWidget* row = m_presetWidgets.at(existing);
                takeRow(existing);
                // The rows behind the removed one moved up, so the selection moves with them:
                // removing row 2 while row 5 is current gives 4. Removing the current row itself
                // falls back to row 0.
                if (m_currentIndex == existing)
                    m_currentIndex = 0;
                else if (m_currentIndex > existing)
                    --m_currentIndex;
                // takeRow only takes the row out of the list; the widget is deleted later, from
                // the event loop.
                row->deleteLater();
            }
        }
        PresetItem* item = newRecord(name, target, 1);
        item->m_category = target;
        item->setDataFromDlg(&dialog);
        item->m_index = m_presetWidgets.size();
        // The path is set here because deleting the preset and changing its ratings later find the
        // file through m_filePath.
        item->m_filePath = m_presetsRoot + QLatin1Char('/') + target + QLatin1Char('/') +
                           PresetStore::fileNameFor(name);
        // Colors are filled in before the write, so that they are part of the record when it is
        // saved, and only if the dialog gave none.
        if (item->m_colors.isEmpty())
            setPresetColors(item);
        // From here the row owns the record. For a collection that is not shown there is no row,
        // and the record is deleted below once it has been written.
        if (shown)
            addRow(item);
        if (!store().writePreset(target, item))
            PresetStore::showBox(tr("<h3>Save Preset Failed</h3><p>Failed to save the preset."));
        if (shown) {
            updatePresetIcon(item);
            updatePresetThumbView(item);
        } else {
            delete item;
        }
        // The next load of the target drops its cached thumbnails, which do not know the new or
        // overwritten preset.
        m_staleCollections.append(target);
        return;
    }
}

// --- deleting ---------------------------------------------------------------------

void KvPresets::doDeletePreset()
{
    std::printf("Presets::doDeletePreset called\n");
    std::fflush(stdout);
    PresetItem* item = currentPresetItem();
    if (!item)
        return;
    if (!item->m_modifiable) {
        PresetStore::showBox(tr("<h3>Delete Preset Failed</h3><p>You cannot delete a predefined preset."));
        return;
    }
    // The file goes first: if that fails, the function returns with rows, selection and cache
    // unchanged.
    if (!store().removePresetFile(item->m_filePath)) {
        PresetStore::showBox(tr("<h3>Delete Preset Failed</h3><p>Failed to delete the file."));
        return;
    }
    // The selected row disappears with the reload, so there is nothing left for the button to act
    // on.
    m_deleteButton_p->setEnabled(false);
    // The mark must precede the reload, which reads it to drop the cached thumbnails. The whole
    // collection is then read again, and as a load only appends, doClear comes before it.
    m_staleCollections.append(m_currentCollection);
    doClear();
    loadPresetsOfCollection(m_currentCollection, m_productTag);
}

// --- importing and exporting --------------------------------------------------------

void KvPresets::doImportPreset()
{
    if (!KvRunMode::userPresent())
        return;
    const QString source = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open Preset File"),
                                                        QDir::homePath(), QStringLiteral("*.vmp"), nullptr,
                                                        QFileDialog::DontUseNativeDialog);
    const QString name = QFileInfo(source).fileName();
    const QString destination = m_presetsRoot + QLatin1Char('/') + m_currentCollection + QLatin1Char('/') + name;
    // After a cancel the name is empty and the destination is the collection folder itself, which
    // exists; the first test keeps that from being reported as a duplicate. The disk is asked too,
    // because m_presetFiles holds only the files known at the last load.
    if (!name.isEmpty() && (m_presetFiles.contains(name, Qt::CaseSensitive) || QFileInfo::exists(destination))) {
        PresetStore::showBox(tr("<p>The preset file already exists."));
        return;
    }
    if (source.isEmpty())
        return;
    {
        // The block closes the probe before the reader opens the same file.
        QFile probe;
        QString why;
        if (!PresetStore::openRegular(probe, source, why)) {
            PresetStore::showBox(tr("<h3>Import Preset Failed</h3><p>Cannot read the file: ") + why.toHtmlEscaped());
            return;
        }
    }
    PresetReader reader(QStringLiteral("VelmorOrvella"), this, m_mainWindow_p);
    const int n = reader.readFile(source);
    m_numPresets += n;
    m_thumbsOutdated = true;
    updatePresets(false);
    // The file is read before it is copied, so one that yields no preset is never put into the
    // collection folder.
    if (n == 0) {
        PresetStore::showBox(tr("<h3>Import Preset Failed</h3><p>The file holds no readable preset."));
        return;
    }
    // The store is kept in a local so that lastError() below speaks of this import.
    PresetStore disk = store();
    if (!disk.importFile(source, m_currentCollection))
        PresetStore::showBox(tr("<h3>Import Preset Failed</h3><p>") + disk.lastError().toHtmlEscaped());
}

void KvPresets::doExportPreset()
{
    if (!KvRunMode::userPresent())
        return;
    const QString path = QFileDialog::getSaveFileName(nullptr, tr("Save File"), QDir::homePath(),
                                                      tr("Velmor Preset files (*.vmp)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    PresetItem* item = currentPresetItem();
    // Without a current preset the export ends before the store is used, so nothing is written to
    // the chosen path.
    if (!item)
        return;
    if (!store().exportPreset(item, path))
        PresetStore::showBox(tr("<h3>Export Preset Failed</h3><p>Failed to export the preset."));
}
