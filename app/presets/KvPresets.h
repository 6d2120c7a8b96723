#pragma once
#include "app/presets/KVPresetInfo.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QWidget>

class KvImageData;
class MyMainWindow;
class PresetItem;

// The preset browser of the window's left column. This is its start: the
// collections live in memory (setCollection); reading and writing preset
// files, the rows, favourites and snapshots come with the preset browser
// proper.
class KvPresets : public QWidget {
    Q_OBJECT
public:
    KvPresets(QImage* image, QWidget* parent);
    ~KvPresets() override;

    void setMainWindow(MyMainWindow* window) { m_mainWindow_p = window; }
    void setImageData(KvImageData* imageData) { m_imageData_p = imageData; }
    MyMainWindow* mainWindow() const { return m_mainWindow_p; }
    KvImageData* imageData() const { return m_imageData_p; }

    QString currentCollection() const { return m_currentCollection; }
    void setCurrentCollection(const QString& name);
    // Set while quick-look thumbnails are built.
    bool isBusy() const { return m_busy; }

    // Takes ownership of the items; replaces a collection of that name and
    // drops its cached thumbnails.
    void setCollection(const QString& name, const QList<PresetItem*>& items);
    QList<PresetItem*> collection(const QString& name) const { return m_collections.value(name); }

    void loadPresets(const QString& rootDir, const QString& productTag);
    void applyPreset(int index);
    void doPresetClicked(PresetItem* item);
    QMap<int, KVPresetInfo> getPresetsInfo(const QString& collection);
    QMap<int, QImage> getPresetThumbs(const QString& collection);
    void setPresetColors(PresetItem* item);

    bool showPresetPreviews() const { return m_showPreviews; }
    QString rootDir() const { return m_rootDir; }
    QString productTag() const { return m_productTag; }

signals:
    void preProcDone();
    void presetEntered(QString info, int index, QPixmap thumb);
    void quickLookClicked(QString collection);
    void presetApplied();

private:
    static bool readShowPreviews();

    QImage* m_image_p;
    MyMainWindow* m_mainWindow_p;
    KvImageData* m_imageData_p;
    QString m_currentCollection;
    QString m_rootDir;
    QString m_productTag;
    bool m_busy;
    bool m_showPreviews;
    QMap<QString, QList<PresetItem*>> m_collections;
    QMap<QString, QMap<int, QImage>> m_thumbs;
    QString m_palette;
};
