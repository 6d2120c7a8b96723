#pragma once
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

class MyMainWindow;
class PresetItem;

// The presets on disk, without widgets: the root, its collection folders,
// the file of each preset, and every change to them. Every path it writes,
// empties or removes lies, resolved, under the resolved root; every write
// replaces its file only once complete. Failures return false (or -1) and
// leave a line in lastError(); the browser asks and shows the boxes.
class PresetStore {
public:
    static const int kMaxNameBytes = 200;

    // $ORVELLA_PRESETS_DIR, else "Presets" in the application's data folder.
    static QString defaultRoot();
    // Creates the root and the ten built-in collection folders when missing.
    static bool ensureBuiltInCollections(const QString& root);
    static const QStringList& builtInCollections();
    // A preset's file name: blanks -> "_" one for one, "/" and control
    // characters -> "_", "_" before a leading "." or an empty name, at most
    // 200 bytes, then ".vmp".
    static QString fileNameFor(const QString& presetName);
    // Whether a new collection may take this name.
    static bool isAcceptableCollectionName(const QString& name);
    // "Snapshot 01" ... "Snapshot 09", "Snapshot 10", ...
    static QString snapshotName(int count);
    // A preset message box (no parent, no title, the application icon, OK);
    // without a user its text goes to standard error instead.
    static void showBox(const QString& text);
    // Opens path for reading only when it resolves to a regular file; a FIFO
    // or a device is refused without blocking. why gets the reason.
    static bool openRegular(QFile& file, const QString& path, QString& why,
                            QIODevice::OpenMode mode = QIODevice::ReadOnly);
    // At most maxBytes of the opened file; false (with why) when it holds
    // more or cannot be read.
    static bool readCapped(QFile& file, qint64 maxBytes, QByteArray& bytes, QString& why);

    // The root is resolved once, here.
    explicit PresetStore(const QString& root);

    QString root() const { return m_root; }
    QString lastError() const { return m_error; }

    // Folder names, sorted case-sensitively, hidden ones and those resolving
    // outside the root left out; "Favorites" and "Snapshots" always last.
    QStringList collections() const;
    // The collection's folder; empty when the name is unsafe, the folder is
    // missing or resolves outside the root.
    QString collectionDir(const QString& collection) const;
    // Where a preset of that name lies in the collection; empty when unsafe.
    QString presetPath(const QString& collection, const QString& presetName) const;
    // The "*.vmp" files (any letter case, not hidden) by name, ignoring case.
    QStringList presetFiles(const QString& collection) const;
    // The last preset of one file of the collection (new, the caller's), or
    // null; count gets the number of presets the file held.
    PresetItem* loadPresetFile(const QString& collection, const QString& fileName, const QString& productTag,
                               MyMainWindow* window, int& count) const;

    bool addCollection(const QString& name);
    bool renameCollection(const QString& from, const QString& to);
    // Whether the collection holds a file that is not hidden.
    bool hasVisibleFiles(const QString& collection) const;
    // Deletes the visible files and then the folder when it is empty.
    // Built-in collections are refused.
    bool removeCollection(const QString& collection);

    // Writes the record into the collection under fileNameFor(m_name) and
    // sets its m_filePath and m_collection.
    bool writePreset(const QString& collection, PresetItem* item);
    // -1: no such file; 0: a predefined preset, not to be replaced; 1: a
    // preset of the user's, to be replaced only after asking; kForeignFile:
    // something else has the name (a link, a folder, a FIFO, a file that
    // cannot be read or holds no preset), left alone.
    static const int kForeignFile = 2;
    static QString foreignFileText();
    int existingPreset(const QString& collection, const QString& presetName) const;
    bool removePresetFile(const QString& path);
    // Rewrites only "MyRating" and "SharedRating" of the preset file.
    bool setRatings(const QString& path, int myRating, int sharedRating);
    // Copies a preset file into the collection under its own name; refuses
    // an existing destination.
    bool importFile(const QString& source, const QString& collection);
    // Writes the record to a path of the user's choosing.
    bool exportPreset(PresetItem* item, const QString& path);

    // Favourites and snapshots.
    bool deleteFavorite(const QString& presetName);
    // Sets both ratings to 1 in every other collection's file of that name.
    int clearFavoriteMark(const QString& presetName);
    int deleteSnapshotPresets();

private:
    bool fail(const QString& text) const;
    bool underRoot(const QString& canonicalPath) const;
    // The canonical folder of path lies under the root.
    bool safeTarget(const QString& path) const;

    QString m_root;
    mutable QString m_error;
};
