#include "app/presets/KvPresets.h"

#include "app/presets/PresetItem.h"
#include "app/shell/KvImageData.h"
#include "app/shell/MyMainWindow.h"

#include <QSettings>

KvPresets::KvPresets(QImage* image, QWidget* parent)
    : QWidget(parent)
    , m_image_p(image)
    , m_mainWindow_p(nullptr)
    , m_imageData_p(nullptr)
    , m_busy(false)
    , m_showPreviews(readShowPreviews())
{
    setObjectName(QStringLiteral("KvPresets"));
    setMinimumWidth(200);
}

KvPresets::~KvPresets()
{
    for (const QList<PresetItem*>& items : m_collections)
        qDeleteAll(items);
}

bool KvPresets::readShowPreviews()
{
    return QSettings().value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool();
}

void KvPresets::setCurrentCollection(const QString& name)
{
    m_currentCollection = name;
    m_showPreviews = readShowPreviews();
}

void KvPresets::setCollection(const QString& name, const QList<PresetItem*>& items)
{
    qDeleteAll(m_collections.value(name));
    m_collections.insert(name, items);
    m_thumbs.remove(name);
    if (m_currentCollection.isEmpty())
        setCurrentCollection(name);
}

void KvPresets::loadPresets(const QString& rootDir, const QString& productTag)
{
    m_rootDir = rootDir;
    m_productTag = productTag;
    m_showPreviews = readShowPreviews();
    emit preProcDone();
}

void KvPresets::applyPreset(int index)
{
    const QList<PresetItem*> items = m_collections.value(m_currentCollection);
    if (index >= 0 && index < items.size())
        doPresetClicked(items.at(index));
}

void KvPresets::doPresetClicked(PresetItem* item)
{
    if (!item || !m_mainWindow_p)
        return;
    m_mainWindow_p->applyPreset(item);
    emit presetApplied();
}

QMap<int, KVPresetInfo> KvPresets::getPresetsInfo(const QString& collection)
{
    QMap<int, KVPresetInfo> infos;
    const QList<PresetItem*> items = m_collections.value(collection);
    for (int i = 0; i < items.size(); ++i)
        infos.insert(i, KVPresetInfo{i, items.at(i)->m_name, items.at(i)->m_rating});
    return infos;
}

QMap<int, QImage> KvPresets::getPresetThumbs(const QString& collection)
{
    if (m_thumbs.contains(collection) || !m_imageData_p)
        return m_thumbs.value(collection);
    const QList<PresetItem*> items = m_collections.value(collection);
    m_busy = true;
    if (m_mainWindow_p)
        m_mainWindow_p->startWaitAnim(QString());
    QMap<int, QImage> thumbs;
    for (int i = 0; i < items.size(); ++i)
        thumbs.insert(i, m_imageData_p->procPresetThumbView(items.at(i)->m_params));
    if (m_mainWindow_p)
        m_mainWindow_p->stopWaitAnim();
    m_busy = false;
    m_thumbs.insert(collection, thumbs);
    return thumbs;
}

void KvPresets::setPresetColors(PresetItem* item)
{
    if (!item || !m_mainWindow_p)
        return;
    m_palette = m_mainWindow_p->readColorsFromTFx();
}
