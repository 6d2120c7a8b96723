#pragma once
// The preset browser of the window's left column: the collection list, the
// rows of the presets of the selected collection and the button bar. It
// owns the rows (and through them the records), keeps the selection,
// applies a chosen preset through the window, renders and caches the
// thumbnails and changes presets and collections on disk through
// PresetStore.
#include "app/presets/KVPresetInfo.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class KVPresetItemWidget;
class KvImageData;
class MyMainWindow;
class PresetItem;
class PresetStore;
class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;

class KvPresets : public QWidget {
    Q_OBJECT
public:
    // Rows made at once when a collection loads; the rest follow in chunks
    // from the event loop, each chunk at most kRowChunk rows and about
    // kChunkBudgetMs of work, so the window keeps answering.
    static constexpr int kFirstRows = 40;
    static constexpr int kRowChunk = 50;
    static constexpr int kChunkBudgetMs = 8;
    // Thumbnails are scaled to fit this square.
    static constexpr int kThumbSide = 600;

    KvPresets(QImage* image, QWidget* parent);
    ~KvPresets() override;

    // Kept for the window, which set these through calls before.
    void setMainWindow(MyMainWindow* window) { m_mainWindow_p = window; }
    void setImageData(KvImageData* imageData) { m_imageData_p = imageData; }
    QString currentCollection() const { return m_currentCollection; }
    // Set while thumbnails are rendered.
    bool isBusy() const { return m_renderingThumbs; }

    // --- collections ----------------------------------------------------------
    void loadPresets(QString presetsRoot, QString productTag);
    void populateCollectionList();
    void addCollection(QString name);
    int loadPresetsOfCollection(QString collection, QString productTag);

    // --- rows -----------------------------------------------------------------
    void doClear();
    void applyPreset(int index);
    void setPresetColors(PresetItem* item);
    // Rows of the collection shown; makes the rows still pending first.
    const QVector<KVPresetItemWidget*>& presetWidgets();
    // Files still to be read into rows from the event loop.
    int pendingRows() const { return m_pendingFiles.size(); }
    // Makes every pending row now.
    void completeRows();
    PresetItem* currentPresetItem();
    void setCurrentPreset(int index);

    // --- thumbnails -----------------------------------------------------------
    virtual void updatePresets(bool showProgress);
    QMap<int, QImage> getPresetThumbs(QString collection);
    QMap<int, KVPresetInfo> getPresetsInfo(QString collection);
    void updatePresetThumbView(PresetItem* item);
    void updatePresetIcon(PresetItem* item);
    bool updatePresetThumbs();
    void clearCache();
    // The engine's picture scaled to fit kThumbSide x kThumbSide.
    static QImage scaledThumb(const QImage& picture);
    // The row icon for a rating: grey star (1), blue star (> 1), camera.
    static QString iconForRating(int rating);

    // --- favourites and snapshots ----------------------------------------------
    void deleteFavorite(QString presetName);
    void deleteSnapshotPresets();

    // --- the optional info box and menu ------------------------------------------
    virtual void setupInfoBox();
    virtual void clearInfoBox();
    virtual void displayPresetInfo(PresetItem* item);
    void createActions();
    void createMenu();
    void resetPresetsUi();
    void retranslateUi();
    void recordPresetInDB(PresetItem* item);

    // Widgets and state (public as the window and the records read them).
    QPushButton* m_saveButton_p;
    QPushButton* m_deleteButton_p;
    QPushButton* m_importButton_p;
    QPushButton* m_exportButton_p;
    QPushButton* m_snapshotButton_p;
    QPushButton* m_quickViewButton_p;
    QVBoxLayout* m_mainLayout_p;
    QGroupBox* m_buttonBar_p;
    QVBoxLayout* m_presetsLayout_p;
    QScrollArea* m_presetsScroll_p;
    QFrame* m_presetsFrame_p;
    QVector<KVPresetItemWidget*> m_presetWidgets;
    int m_currentIndex;
    QAction* m_saveAction_p;
    QAction* m_deleteAction_p;
    QAction* m_importAction_p;
    QAction* m_exportAction_p;
    QMenu* m_presetMenu_p;
    MyMainWindow* m_mainWindow_p;
    KvImageData* m_imageData_p;
    QString m_currentPresetName;
    QString m_presetsRoot;
    QStringList m_presetFiles;
    int m_numPresets;
    bool m_thumbsOutdated;
    bool m_showPreviews;
    bool m_renderingThumbs;
    QMap<QString, QMap<int, QImage>> m_thumbCache;
    QStringList m_staleCollections;
    QListWidget* m_collectionList_p;
    QToolButton* m_collectionButton_p;
    QAction* m_newCollectionAction_p;
    QAction* m_deleteCollectionAction_p;
    QAction* m_renameCollectionAction_p;
    QMenu* m_collectionMenu_p;
    QStringList m_collections;
    QString m_currentCollection;
    QString m_productTag;
    int m_snapshotCount;
    QLabel* m_infoTitleLabel_p;
    QFrame* m_infoFrame_p;
    QLabel* m_nameTitleLabel_p;
    QLabel* m_nameLabel_p;
    QLabel* m_authorTitleLabel_p;
    QLabel* m_authorLabel_p;
    QLabel* m_categoryTitleLabel_p;
    QLabel* m_categoryLabel_p;
    QLabel* m_descriptionTitleLabel_p;
    QTextEdit* m_descriptionEdit_p;

signals:
    void preProcDone();
    void snapshotEntered(QString info, int index);
    void presetEntered(QString info, int index, QPixmap thumb);
    void presetApplied();
    void progress(int value);
    void quickLookClicked(QString collectionName);

public slots:
    void doPresetEntered(PresetItem* presetItem);
    void doUpdate();
    void addSnapshot();

private slots:
    void doSavePreset();
    void doDeletePreset();
    void doImportPreset();
    void doExportPreset();
    void doToggle();
    void doImportFromInternet();
    void doPresetClicked(PresetItem* presetItem);
    void doToggleThumbview();
    void doAddNewCollection();
    void doRemoveCollection();
    void doRenameCollection();
    void doCollectionChanged(QListWidgetItem* currItem_p, QListWidgetItem* prevItem_p);
    void doFavorite(PresetItem* presetItem);
    void doQuickView();
    void makeRowChunk();

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class KvPresetsProbe;

    void setupUi();
    void setupPresetsUi();
    void setupConnections();
    QPushButton* makeBarButton(const QString& tip, const QString& icon, bool iconSize);

    // Adds the row of a record at the end of the list (index = row count).
    KVPresetItemWidget* addRow(PresetItem* item);
    // Takes a row out of the list; the rows behind move up one place.
    void takeRow(int index);
    // A block for the next rows; a hidden one is shown once filled.
    QWidget* newRowBlock(bool shown);
    // Reads pending files until one gives a record; null when none is left.
    PresetItem* nextPendingRecord(const PresetStore& disk);
    // Reads and shows up to kRowChunk rows in a block of their own.
    void makeRowBlock(bool timed);
    // Renders the engine pictures of the given rows of the collection
    // shown, one after another; a refused render leaves its row out.
    QMap<int, QImage> renderMissingThumbs(const QString& collection, const QList<int>& rows);
    // Step after the last row of a load: the thumbnails of the collection.
    void finishLoad();
    void renderThumb(PresetItem* item);

    PresetStore store() const;
    // A name dialog with the Space-key switch off; false when cancelled
    // or when nobody is there to answer.
    bool askName(const QString& title, const QString& label, const QString& initial, QString& name);
    // Yes or No; No without a user.
    static bool askYesNo(const QString& text, const QString& informative = QString());
    // Whether the name may become a collection; shows the box when not.
    bool checkNewCollectionName(const QString& name);
    void setSpaceKey(bool on);
    PresetItem* newRecord(const QString& name, const QString& collection, int rating) const;

    // The file names each cache entry was rendered for: a collection whose
    // files changed since has its entry dropped.
    QMap<QString, QStringList> m_thumbCacheFiles;
    // Files of the last load not read yet, in row order.
    QStringList m_pendingFiles;
    QString m_loadCollection;
    QString m_loadTag;
    // Rows sit in blocks of at most kRowChunk under the frame: showing a row
    // lays out its block, not the whole list.
    QVector<QWidget*> m_rowBlocks;
    QWidget* m_rowBlock_p;
    QTimer* m_rowTimer_p;
    // The thumbnails step of a load waits for its last row.
    bool m_loadPending;
    int m_loadSerial;
};
