#pragma once
#include <QString>
#include <QXmlStreamWriter>

class KvPresets;
class PresetItem;

// Writes one preset file. The file is replaced only once the whole document
// has been written without error: a failed write leaves the old file as it
// was and no temporary file behind.
class PresetWriter {
public:
    explicit PresetWriter(KvPresets* presets);

    // True when the file was written; otherwise a line "Error: Cannot write
    // file <path>: <reason>" on standard error.
    bool writeXmlFile(const QString& path, PresetItem* item);
    void writeVelmorPluginElement(PresetItem* item);

    // The preset element's name: blanks become "_" one for one; what is not
    // allowed in an XML name becomes "_" too, and a name that cannot start
    // one gets a leading "_". Readers take the name from "NAME".
    static QString elementName(const QString& presetName);

    // The error line of the last failed write; empty after a success.
    QString lastError() const { return m_error; }

    KvPresets* m_presets_p;
    QXmlStreamWriter m_writer;

private:
    bool fail(const QString& path, const QString& reason);

    QString m_error;
};
