/*
 * Converts a preset between its record in memory and the XML attributes of its file. Descriptive
 * fields go through writeAttributes and readAttributes; effect values go through
 * writeTfxParameters and readParameters, which ask the main window which attribute name belongs to
 * which place in m_params. An effect's position in the stack is its row in the record, so reading
 * and writing must number the effects alike. m_mainWindow_p has to be set before parameters are
 * read or written through the item.
 */
#include "app/presets/PresetItem.h"

#include "app/presets/KvSavePresetDialog.h"
#include "app/shell/KvParamSlots.h"
#include "app/shell/MyMainWindow.h"
#include "engine/TFx.h"
#include "engine/TfxStack.h"

#include <QPixmap>
#include <QVariant>
#include <QXmlStreamAttributes>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// An absent attribute and text that is not a whole number, such as "1.5", both give 0.
int readInt(const QXmlStreamAttributes& attributes, const char* name)
{
    bool ok = false;
    const int v = attributes.value(QLatin1String(name)).toInt(&ok);
    return ok ? v : 0;
}

QString readText(const QXmlStreamAttributes& attributes, const char* name)
{
    return attributes.value(QLatin1String(name)).toString();
}

// Looks for the text anywhere in the effect's "name" property, ignoring case. A null effect is not
// a colour effect.
bool isColourEffect(const TFx* tfx)
{
    return tfx && tfx->property("name").toString().toLower().contains(QLatin1String("tfxcolor"));
}

} // namespace

PresetItem::PresetItem()
    : m_thumb_p(nullptr)
    , m_seqNum(0)
    , m_modifiable(false)
    , m_myRating(0)
    , m_sharedRating(0)
    , m_index(0)
    , m_mainWindow_p(nullptr)
    , m_rating(0)
{
    // Clears the whole record, so slots that no reader fills hold 0.
    std::memset(&m_params, 0, sizeof(m_params));
}

// Delegates to the default constructor first, so everything except the record and the two names
// starts at its default.
PresetItem::PresetItem(const piParam& params, const QString& name)
    : PresetItem()
{
    m_params = params;
    m_name = name;
    m_displayName = name;
}

PresetItem::~PresetItem()
{
    delete m_thumb_p;
}

// Replaces the whole record by a byte copy, which requires piParam to stay plain data. A null
// pointer leaves the current record as it is.
void PresetItem::setParams(const piParam* params)
{
    if (params)
        std::memcpy(&m_params, params, sizeof(m_params));
}

// Walks the UTF-16 units and copies those that XML allows; the result is never longer than the
// input.
QString PresetItem::xmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        // A character beyond U+FFFF takes two units. A complete pair is copied whole, and ++i
        // steps over its second half so that the check below does not drop it.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        // A surrogate reaching this point has no partner.
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        // Of the control characters below 0x20, only tab, line feed and carriage return are kept.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            continue;
        out += c;
    }
    return out;
}

QString PresetItem::scaledText(double value)
{
    return QString::number(value * 1000.0, 'g', 6);
}

double PresetItem::readNumber(const QStringRef& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return (ok && std::isfinite(v)) ? v : 0.0;
}

// Free text passes through xmlText, as the stream writer does not drop forbidden characters
// itself. Mod, THUMBURL and AlsoGoodFor are written as constants, so m_modifiable has no effect on
// the file.
void PresetItem::writeAttributes(QXmlStreamWriter* w) const
{
    w->writeAttribute(QStringLiteral("NAME"), xmlText(m_name));
    w->writeAttribute(QStringLiteral("AUTHOR"), xmlText(m_author));
    w->writeAttribute(QStringLiteral("AuthorID"), xmlText(m_authorId));
    w->writeAttribute(QStringLiteral("WEBURL"), xmlText(m_webUrl));
    w->writeAttribute(QStringLiteral("DESCRIPTION"), xmlText(m_description));
    w->writeAttribute(QStringLiteral("SEQNUM"), QString::number(m_seqNum));
    w->writeAttribute(QStringLiteral("Mod"), QStringLiteral("1"));
    w->writeAttribute(QStringLiteral("THUMBURL"), QString());
    w->writeAttribute(QStringLiteral("CreationDate"), xmlText(m_creationDate));
    w->writeAttribute(QStringLiteral("GoodFor"), xmlText(m_goodFor));
    w->writeAttribute(QStringLiteral("AlsoGoodFor"), QString());
    w->writeAttribute(QStringLiteral("MyRating"), QString::number(m_myRating));
    w->writeAttribute(QStringLiteral("SharedRating"), QString::number(m_sharedRating));
    w->writeAttribute(QStringLiteral("CATEGORY"), xmlText(m_category));
}

// Writes nothing without a window or a stack. The loop index serves as both stack position and row
// in m_params.
void PresetItem::writeParameters(QXmlStreamWriter* writer) const
{
    if (!m_mainWindow_p || !m_mainWindow_p->tfxStack())
        return;
    TfxStack* stack = m_mainWindow_p->tfxStack();
    for (int i = 0; i < stack->numTfxs(); ++i)
        writeTfxParameters(writer, stack->tfxPtr(i), i);
}

void PresetItem::writeTfxParameters(QXmlStreamWriter* writer, TFx* tfx, int tfxId) const
{
    writeTfxParameters(*writer, tfx, tfxId, m_mainWindow_p);
}

// Values come from this item's record, while the attribute names come from the given window. A
// null effect or a position beyond the record still produces the element, so later effects keep
// their place.
void PresetItem::writeTfxParameters(QXmlStreamWriter& w, TFx* tfx, int tfxId, MyMainWindow* window) const
{
    w.writeStartElement(QStringLiteral("TFx"));
    w.writeAttribute(QStringLiteral("NAME"), tfx ? QString::fromLatin1(tfx->metaObject()->className()) : QString());
    w.writeAttribute(QStringLiteral("VERSION"), tfx ? xmlText(tfx->property("version").toString()) : QString());
    w.writeStartElement(QStringLiteral("Parameters"));
    // Rows and slotMap beyond the record have no value to write.
    const bool inRecord = window && tfxId >= 0 && tfxId < KvParamSlots::kRows;
    if (inRecord) {
        // Flags are written as plain integers. QMap iterates in key order, so the attributes come
        // out sorted by name.
        const QMap<QString, int> groups = window->groupMapOf(tfxId);
        for (auto it = groups.constBegin(); it != groups.constEnd(); ++it)
            if (it.value() >= 0 && it.value() < KvParamSlots::kFlags)
                w.writeAttribute(it.key(), QString::number(m_params.ip[tfxId][it.value()]));
        // Slots are written times 1000; readParameters divides by 1000 again, so 0.25 travels as
        // "250".
        const QMap<QString, int> slotMap = window->slotMapOf(tfxId);
        for (auto it = slotMap.constBegin(); it != slotMap.constEnd(); ++it)
            if (it.value() >= 0 && it.value() < KvParamSlots::kSlots)
                w.writeAttribute(it.key(), scaledText(m_params.fp[tfxId][it.value()]));
    }
    // The palette is taken from the window's current effect, not from m_colors.
    if (window && isColourEffect(tfx)) {
        const QString palette = window->readColorsFromTFx();
        if (!palette.isEmpty())
            w.writeAttribute(QStringLiteral("ColorPalette"), xmlText(palette));
    }
    w.writeEndElement();
    w.writeEndElement();
}

// Absent attributes overwrite the fields with empty text or 0. The display name starts out as the
// file's name, and m_rating follows m_myRating.
void PresetItem::readAttributes(const QXmlStreamAttributes& a)
{
    m_name = readText(a, "NAME");
    m_displayName = m_name;
    m_author = readText(a, "AUTHOR");
    m_authorId = readText(a, "AuthorID");
    m_webUrl = readText(a, "WEBURL");
    m_description = readText(a, "DESCRIPTION");
    m_seqNum = readInt(a, "SEQNUM");
    m_modifiable = readInt(a, "Mod") != 0;
    m_creationDate = readText(a, "CreationDate");
    m_goodFor = readText(a, "GoodFor");
    m_myRating = readInt(a, "MyRating");
    m_sharedRating = readInt(a, "SharedRating");
    m_category = readText(a, "CATEGORY");
    m_rating = m_myRating;
}

void PresetItem::readPalette(const QString& text, QVector<QColor>& colors)
{
    // Colours are separated by two spaces: "10,20,30  40,50,60" gives two. Empty pieces, from
    // longer gaps or an empty text, have fewer than three parts and are skipped.
    const QStringList pieces = text.trimmed().split(QStringLiteral("  "), Qt::KeepEmptyParts);
    for (const QString& piece : pieces) {
        const QStringList parts = piece.trimmed().split(QLatin1Char(','));
        if (parts.size() < 3)
            continue;
        int rgb[3];
        for (int k = 0; k < 3; ++k) {
            bool ok = false;
            // Text that is not a number becomes 0 and the rest is limited to 0..255, so "300,-5,x"
            // gives 255, 0, 0. Parts after the third are ignored.
            rgb[k] = std::clamp(parts.at(k).trimmed().toInt(&ok), 0, 255);
        }
        colors.append(QColor(rgb[0], rgb[1], rgb[2], 255));
    }
}

// Without a window or with a row outside the record nothing is read, the colour attributes
// included.
void PresetItem::readParameters(const QXmlStreamAttributes& a, int tfxId)
{
    if (!m_mainWindow_p || tfxId < 0 || tfxId >= KvParamSlots::kRows)
        return;
    // Goes by the window's names, not by the attributes present: a slot whose attribute is absent
    // is set to 0 instead of keeping its old value. Flags below are treated the same way.
    const QMap<QString, int> slotMap = m_mainWindow_p->slotMapOf(tfxId);
    for (auto it = slotMap.constBegin(); it != slotMap.constEnd(); ++it)
        if (it.value() >= 0 && it.value() < KvParamSlots::kSlots)
            m_params.fp[tfxId][it.value()] = readNumber(a.value(it.key())) / 1000.0;
    const QMap<QString, int> groups = m_mainWindow_p->groupMapOf(tfxId);
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        if (it.value() < 0 || it.value() >= KvParamSlots::kFlags)
            continue;
        bool ok = false;
        const int v = a.value(it.key()).toInt(&ok);
        m_params.ip[tfxId][it.value()] = ok ? v : 0;
    }
    if (a.hasAttribute(QLatin1String("ColorHist")))
        m_colorHist = a.value(QLatin1String("ColorHist")).toString();
    // readPalette appends, so palettes of several effects read into one item add up in m_colors.
    if (a.hasAttribute(QLatin1String("ColorPalette")))
        readPalette(a.value(QLatin1String("ColorPalette")).toString(), m_colors);
}

// Call it after the dialog was accepted, as okClicked fills the texts read here. The preset's name
// and collection are not taken over by this method.
void PresetItem::setDataFromDlg(KvSavePresetDialog* dialog)
{
    if (!dialog)
        return;
    m_author = dialog->m_authorText.simplified();
    m_description = dialog->m_descriptionText;
}
