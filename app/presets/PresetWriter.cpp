/*
 * Writes one preset as an indented XML document: three fixed outer elements around one named after
 * the preset, whose attributes and parameters the item writes itself. writeXmlFile() points the
 * member stream writer at the file and writeVelmorPluginElement() writes through that same member,
 * so the latter needs a device to be set. Every failure goes through fail(), whose false is handed
 * on to the caller.
 */
#include "app/presets/PresetWriter.h"

#include "app/presets/PresetItem.h"
#include "app/presets/PresetStore.h"
#include "app/shell/ioreason.h"

#include <QSaveFile>

#include <cerrno>
#include <cstdio>

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    // A colon is not accepted and so turns into "_". Characters outside the basic plane arrive as
    // two surrogates, and each becomes "_".
    return isNameStart(c) || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_SpacingCombining;
}

} // namespace

bool PresetWriter::fail(const QString& path, const QString& reason)
{
    m_error = QStringLiteral("Error: Cannot write file %1: %2").arg(path, reason);
    std::fprintf(stderr, "%s\n", m_error.toLocal8Bit().constData());
    return false;
}

PresetWriter::PresetWriter(KvPresets* presets)
    : m_presets_p(presets)
{
}

QString PresetWriter::elementName(const QString& presetName)
{
    // Empty parts are kept so that two blanks in a row give two underscores. "2 Tone!" becomes
    // "2_Tone_" and then, as a digit cannot start a name, "_2_Tone_".
    QString name = presetName.split(QLatin1Char(' '), Qt::KeepEmptyParts).join(QLatin1Char('_'));
    for (QChar& c : name)
        if (!isNameChar(c))
            c = QLatin1Char('_');
    // A name starting "xml" in any case is reserved but still well formed.
    if (name.isEmpty() || !isNameStart(name.at(0)))
        name.prepend(QLatin1Char('_'));
    return name;
}

bool PresetWriter::writeXmlFile(const QString& path, PresetItem* item)
{
    if (!item) {
        return fail(path, QStringLiteral("no preset"));
    }
    m_error.clear();
    errno = 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return fail(path, file.errorString());
    }
    m_writer.setDevice(&file);
    m_writer.setAutoFormatting(true);
    m_writer.setAutoFormattingIndent(4);
    m_writer.writeStartDocument();
    m_writer.writeStartElement(QStringLiteral("root"));
    m_writer.writeStartElement(QStringLiteral("VelmorLabs"));
    writeVelmorPluginElement(item);
    // Also closes the two outer elements that are still open.
    m_writer.writeEndDocument();
    const bool xmlFailed = m_writer.hasError();
    // The file is local but the writer is a member, so it must not keep a pointer to the file
    // after the return.
    m_writer.setDevice(nullptr);
    // commit() would not see a failure of the last buffered bytes.
    const bool flushed = file.flush();
    if (xmlFailed || !flushed || file.error() != QFileDevice::NoError) {
        const QString reason = file.error() != QFileDevice::NoError || !flushed ? ioReason(file)
                                                                                : QStringLiteral("XML writer error");
        file.cancelWriting();
        return fail(path, reason);
    }
    // Only here does the temporary file take the place of the target.
    if (!file.commit()) {
        return fail(path, file.errorString());
    }
    return true;
}

void PresetWriter::writeVelmorPluginElement(PresetItem* item)
{
    m_writer.writeStartElement(QStringLiteral("VelmorOrvella"));
    m_writer.writeAttribute(QStringLiteral("Version"), QStringLiteral("%1.%2.%3").arg(1).arg(0).arg(0));
    m_writer.writeStartElement(elementName(item->m_name));
    item->writeAttributes(&m_writer);
    item->writeParameters(&m_writer);
    m_writer.writeEndElement();
    m_writer.writeEndElement();
}
