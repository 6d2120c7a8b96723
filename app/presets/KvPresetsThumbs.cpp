// The panel's thumbnails: rendering through the engine bridge, the cache per
// collection, row icons and the records of the quick look.
#include "app/presets/KvPresets.h"

#include "app/presets/KVPresetItemWidget.h"
#include "app/presets/PresetItem.h"
#include "app/presets/PresetStore.h"
#include "app/presets/PresetThumbRenderer.h"
#include "app/shell/KvImageData.h"
#include "app/shell/MyMainWindow.h"

#include <QTextDocument>

// Fits the picture into a kThumbSide square and keeps its proportions: a 3:2 picture becomes
// kThumbSide wide and two thirds as high. Smaller pictures are enlarged. A null picture comes back
// null.
QImage KvPresets::scaledThumb(const QImage& picture)
{
    if (picture.isNull())
        return QImage();
    return picture.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Rating 1 gives the grey star and 2 or more the blue one; 0 and negative ratings fall through to
// the camera.
QString KvPresets::iconForRating(int rating)
{
    if (rating == 1)
        return KVPresetItemWidget::kGreyStar;
    if (rating > 1)
        return KVPresetItemWidget::kBlueStar;
    return QStringLiteral(":/images/Camera.png");
}

// Renders one item through the engine bridge. If that yields no picture, the item keeps the
// thumbnail it had.
void KvPresets::renderThumb(PresetItem* item)
{
    if (!item || !m_imageData_p)
        return;
    const QImage picture = m_imageData_p->procPresetThumbView(item->m_params);
    if (picture.isNull())
        return;
    // The item owns its pixmap, so the old one is deleted here, after the new one has been built.
    QPixmap* thumb = new QPixmap(QPixmap::fromImage(scaledThumb(picture)));
    delete item->m_thumb_p;
    item->m_thumb_p = thumb;
}

// Returns the pictures keyed by row number. A row out of range or without an item is skipped, so
// callers must look keys up rather than count them.
QMap<int, QImage> KvPresets::renderMissingThumbs(const QString&, const QList<int>& rows)
{
    if (!m_imageData_p || !m_mainWindow_p)
        return QMap<int, QImage>();
    QMap<int, piParam> records;
    for (int i : rows) {
        PresetItem* item = i >= 0 && i < m_presetWidgets.size() ? m_presetWidgets.at(i)->presetItem() : nullptr;
        if (item)
            records.insert(i, item->m_params);
    }
    // All at once on worker chains, the same pictures as the window's chain
    // gives one at a time. No events are served meanwhile; if the renderer
    // falls back to the window's chain they may be, and the caller then
    // finds other rows and drops the result.
    PresetThumbRenderer renderer(m_mainWindow_p);
    return renderer.render(records);
}

// Answers from the cache if it can; otherwise it renders the rows without a thumbnail, reuses the
// others' pixmaps and caches the result. m_renderingThumbs is raised throughout, so every return
// has to lower it.
QMap<int, QImage> KvPresets::getPresetThumbs(QString collection)
{
    m_renderingThumbs = true;
    // An entry holds only while the collection's file list equals the one stored with it; a preset
    // file added or removed since then drops it.
    if (m_thumbCache.contains(collection) &&
        m_thumbCacheFiles.value(collection) != store().presetFiles(collection))
        m_thumbCache.remove(collection);
    if (m_thumbCache.contains(collection)) {
        m_renderingThumbs = false;
        return m_thumbCache.value(collection);
    }
    completeRows();
    if (m_presetWidgets.isEmpty()) {
        m_renderingThumbs = false;
        return QMap<int, QImage>();
    }
    if (m_mainWindow_p)
        m_mainWindow_p->startWaitAnim(QString());
    // Remembered before rendering, which may serve events: a different serial afterwards means
    // that the row numbers in missing no longer fit.
    const int serial = m_loadSerial;
    QList<int> missing;
    for (int i = 0; i < m_presetWidgets.size(); ++i) {
        PresetItem* item = m_presetWidgets.at(i)->presetItem();
        if (item && !item->m_thumb_p)
            missing << i;
    }
    const QMap<int, QImage> rendered = renderMissingThumbs(collection, missing);
    if (m_mainWindow_p)
        m_mainWindow_p->stopWaitAnim();
    if (serial != m_loadSerial) {
        // Other rows by now: what was rendered belongs to none of them.
        m_renderingThumbs = false;
        return QMap<int, QImage>();
    }
    QMap<int, QImage> thumbs;
    for (int i = 0; i < m_presetWidgets.size(); ++i) {
        PresetItem* item = m_presetWidgets.at(i)->presetItem();
        if (!item)
            continue;
        if (rendered.contains(i)) {
            const QImage thumb = scaledThumb(rendered.value(i));
            delete item->m_thumb_p;
            item->m_thumb_p = new QPixmap(QPixmap::fromImage(thumb));
            thumbs.insert(i, thumb);
        } else if (item->m_thumb_p && !missing.contains(i)) {
            // A row that was missing and got no picture is left out of the map.
            thumbs.insert(i, item->m_thumb_p->toImage());
        }
    }
    m_thumbCache.insert(collection, thumbs);
    // Stored together with the thumbnails, as the check at the top compares against this list.
    m_thumbCacheFiles.insert(collection, store().presetFiles(collection));
    m_renderingThumbs = false;
    return thumbs;
}

void KvPresets::updatePresetThumbView(PresetItem* item)
{
    renderThumb(item);
}

// Renders every row again, one at a time, but only when m_thumbsOutdated is set.
void KvPresets::updatePresets(bool showProgress)
{
    if (!m_thumbsOutdated)
        return;
    completeRows();
    const int n = m_presetWidgets.size();
    const int serial = m_loadSerial;
    // Serial and size are checked on each pass, so a load during the loop ends it. With 3 rows the
    // progress runs 0, 1, 2 of 3, and the call after the loop reports 3 of 3.
    for (int i = 0; i < n && serial == m_loadSerial && i < m_presetWidgets.size(); ++i) {
        updatePresetThumbView(m_presetWidgets.at(i)->presetItem());
        if (showProgress && m_mainWindow_p) {
            m_mainWindow_p->setProgressText(tr("Generating preset thumbnails ..."));
            m_mainWindow_p->doProgressProc(i, n);
        }
    }
    if (showProgress && m_mainWindow_p) {
        m_mainWindow_p->doProgressProc(n, n);
        emit preProcDone();
    }
    m_thumbsOutdated = false;
}

// Sets tooltip and icon of the row at the item's m_index, which must therefore match its position
// in the panel.
void KvPresets::updatePresetIcon(PresetItem* item)
{
    if (!item || item->m_index < 0)
        return;
    // The rows up to the index must exist; pending ones are made first.
    if (item->m_index >= m_presetWidgets.size())
        completeRows();
    if (item->m_index >= m_presetWidgets.size())
        return;
    KVPresetItemWidget* row = m_presetWidgets.at(item->m_index);
    // The description comes from a file: shown as text, never as markup.
    row->setToolTip(item->m_description.isEmpty()
                        ? QString()
                        : Qt::convertFromPlainText(item->m_description, Qt::WhiteSpacePre));
    row->setIcon(QIcon(iconForRating(item->m_myRating)));
}

// Refreshes icons and tooltips only; no picture is rendered. Rows without an item are passed over
// by updatePresetIcon.
bool KvPresets::updatePresetThumbs()
{
    for (KVPresetItemWidget* row : presetWidgets())
        updatePresetIcon(row->presetItem());
    return true;
}

// The items keep their own pixmaps, so the next getPresetThumbs rebuilds its map from those and
// renders only what is missing. The stored file lists are consulted only for collections that have
// a cache entry.
void KvPresets::clearCache()
{
    m_thumbCache.clear();
}

// Describes the rows now in the panel, whatever the argument. Keys are row numbers as in
// getPresetThumbs, with gaps for rows without an item.
QMap<int, KVPresetInfo> KvPresets::getPresetsInfo(QString)
{
    QMap<int, KVPresetInfo> infos;
    const QVector<KVPresetItemWidget*>& rows = presetWidgets();
    for (int i = 0; i < rows.size(); ++i)
        if (PresetItem* item = rows.at(i)->presetItem())
            infos.insert(i, KVPresetInfo{i, item->m_displayName, item->m_myRating});
    return infos;
}

void KvPresets::doQuickView()
{
    // Done before the signal, so that a receiver asking for thumbnails does not get the outdated
    // entry.
    if (m_staleCollections.contains(m_currentCollection, Qt::CaseSensitive))
        m_thumbCache.remove(m_currentCollection);
    emit quickLookClicked(m_currentCollection);
}
