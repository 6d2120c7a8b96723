#pragma once
#include <QString>
#include <QXmlStreamReader>

class KvPresets;
class MyMainWindow;
class PresetItem;

// Reads preset files, one after another, into new records. The record built
// last is handed over by currentPreset(); records nobody took are freed by
// the next readFile and by the destructor.
class PresetReader : public QXmlStreamReader {
public:
    // Files above this size are refused before parsing.
    static const qint64 kMaxFileBytes = 1024 * 1024;

    PresetReader(QString productTag, KvPresets* presets, MyMainWindow* window);
    ~PresetReader();
    PresetReader(const PresetReader&) = delete;
    PresetReader& operator=(const PresetReader&) = delete;

    // Number of complete presets the file held.
    int readFile(const QString& path);
    // The caller owns the record from now on; null when none was built.
    PresetItem* currentPreset();

    int readVelmorPresetElement(const QString& path, int major, int minor);
    void readVelmorPresetParamElement(PresetItem* item);
    void readVelmorTfxElement(PresetItem* item, int index);

    KvPresets* m_presets_p;
    QString m_productTag;
    PresetItem* m_current_p;
    MyMainWindow* m_mainWindow_p;

private:
    void dropUntaken();
    int numEffects() const;

    bool m_taken;
};
