/*
 * Parses preset files in one forward pass over an XML stream. readFile looks for an element whose
 * name starts with the product tag and checks its version, then hands over to
 * readVelmorPresetElement, which builds one record per element, while two nested readers walk that
 * element's children and its TFx blocks. They all move the same cursor, so each must leave it
 * where its caller expects. m_current_p and m_taken together decide who frees the finished record.
 */
#include "app/presets/PresetReader.h"

#include "app/presets/PresetItem.h"
#include "app/presets/PresetStore.h"
#include "app/shell/KvParamSlots.h"
#include "app/shell/MyMainWindow.h"
#include "engine/TfxStack.h"

#include <QFile>
#include <QObject>

#include <cstdio>

namespace {

void errorLine(const char* what, const QString& path, const QString& reason)
{
    std::fprintf(stderr, "Error: %s %s: %s\n", what, path.toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
}

// A position past the end or a character that is no digit counts as 0, so a Version of "2.1" gives
// major 2 and, from the dot, minor 0; an absent attribute gives major 0.
int digitAt(const QStringRef& text, int i)
{
    return (i < text.size() && text.at(i).isDigit()) ? text.at(i).digitValue() : 0;
}

} // namespace

PresetReader::PresetReader(QString productTag, KvPresets* presets, MyMainWindow* window)
    : m_presets_p(presets)
    , m_productTag(std::move(productTag))
    , m_current_p(nullptr)
    , m_mainWindow_p(window)
    , m_taken(false)
{
}

PresetReader::~PresetReader()
{
    dropUntaken();
}

void PresetReader::dropUntaken()
{
    // A record already handed out belongs to the caller, so only the pointer is forgotten here.
    if (!m_taken)
        delete m_current_p;
    m_current_p = nullptr;
    m_taken = false;
}

PresetItem* PresetReader::currentPreset()
{
    m_taken = m_current_p != nullptr;
    return m_current_p;
}

int PresetReader::numEffects() const
{
    if (!m_mainWindow_p || !m_mainWindow_p->tfxStack())
        return 0;
    return m_mainWindow_p->tfxStack()->numTfxs();
}

int PresetReader::readFile(const QString& path)
{
    dropUntaken();
    QFile file;
    QString why;
    // A FIFO or a device under a preset's name would block the window.
    if (!PresetStore::openRegular(file, path, why, QIODevice::ReadOnly | QIODevice::Text)) {
        errorLine("Cannot read file", path, why);
        return 0;
    }
    if (file.size() > kMaxFileBytes) {
        errorLine("Failed to parse file", path, QStringLiteral("file larger than 1 MiB"));
        return 0;
    }
    setDevice(&file);
    int count = 0;
    while (!atEnd() && !hasError()) {
        readNext();
        if (!isStartElement() || !name().startsWith(m_productTag))
            continue;
        const QStringRef version = attributes().value(QLatin1String("Version"));
        const int major = digitAt(version, 0);
        if (major <= 0) {
            setDevice(nullptr);
            PresetStore::showBox(QObject::tr("<p>Cannot import preset. \n"
                                             "The preset format is not compatible with the plug-in."));
            return 0;
        }
        count += readVelmorPresetElement(path, major, digitAt(version, 1));
    }
    // Reported before setDevice clears the parser's error; whole presets read ahead of the fault
    // still count.
    if (hasError())
        errorLine("Failed to parse file", path, errorString());
    if (file.error() != QFileDevice::NoError)
        errorLine("Cannot read file", path, file.errorString());
    setDevice(nullptr);
    return count;
}

// Entered on the product's start tag, it reads to the end of the document and takes each start
// element it meets as a preset. If the second of two presets is cut off, the result is 1 and the
// first stays current.
int PresetReader::readVelmorPresetElement(const QString& path, int, int)
{
    int count = 0;
    readNext();
    while (!atEnd() && !hasError()) {
        if (isStartElement()) {
            PresetItem* item = new PresetItem;
            item->m_mainWindow_p = m_mainWindow_p;
            item->readAttributes(attributes());
            readVelmorPresetParamElement(item);
            item->m_filePath = path;
            // A preset cut off by a fault would apply zeros: only whole
            // elements count, and the last whole one stays current.
            if (hasError()) {
                delete item;
                break;
            }
            dropUntaken();
            m_current_p = item;
            ++count;
        }
        readNext();
    }
    return count;
}

void PresetReader::readVelmorPresetParamElement(PresetItem* item)
{
    readNext();
    int index = 0;
    // Each child is consumed up to its own end tag, so the end tag that stops this loop is the
    // preset's.
    while (!atEnd() && !hasError() && !isEndElement()) {
        if (isStartElement()) {
            if (name() == QLatin1String("TFx"))
                readVelmorTfxElement(item, index++);
            else
                skipCurrentElement();
        }
        readNext();
    }
}

void PresetReader::readVelmorTfxElement(PresetItem* item, int index)
{
    // Blocks beyond the loaded stack or the kRows limit are still walked to their end tag, but
    // their parameters are dropped. With no window numEffects gives 0, and that holds for every
    // block.
    const bool inStack = index < numEffects() && index < KvParamSlots::kRows;
    readNext();
    while (!atEnd() && !hasError() && !isEndElement()) {
        if (isStartElement()) {
            if (name() == QLatin1String("Parameters") && inStack)
                item->readParameters(attributes(), index);
            skipCurrentElement();
        }
        readNext();
    }
}
