#include "app/presets/PresetItem.h"

#include "app/shell/MyMainWindow.h"
#include "engine/TFx.h"

#include <QVariant>
#include <QXmlStreamWriter>

#include <cstring>

PresetItem::PresetItem()
    : m_rating(0)
{
    std::memset(&m_params, 0, sizeof(m_params));
}

PresetItem::PresetItem(const piParam& params, const QString& name)
    : m_params(params)
    , m_name(name)
    , m_rating(0)
{
}

void PresetItem::writeTfxParameters(QXmlStreamWriter& writer, TFx* tfx, int tfxId, MyMainWindow* window) const
{
    writer.writeStartElement(QStringLiteral("Parameters"));
    if (window && tfxId >= 0 && tfxId < 2) {
        const QMap<QString, int> slotMap = window->slotMapOf(tfxId);
        for (auto it = slotMap.constBegin(); it != slotMap.constEnd(); ++it)
            if (it.value() >= 0 && it.value() < 30)
                writer.writeAttribute(it.key(), QString::number(m_params.fp[tfxId][it.value()] * 1000.0));
        const QMap<QString, int> groups = window->groupMapOf(tfxId);
        for (auto it = groups.constBegin(); it != groups.constEnd(); ++it)
            if (it.value() >= 0 && it.value() < 6)
                writer.writeAttribute(it.key(), QString::number(m_params.ip[tfxId][it.value()]));
    }
    if (window && tfx && tfx->property("name").toString().toLower().contains(QLatin1String("tfxcolor"))) {
        writer.writeAttribute(QStringLiteral("ColorHist"), window->readColorHistFromTFx());
        writer.writeAttribute(QStringLiteral("ColorPalette"), window->readColorsFromTFx());
    }
    writer.writeEndElement();
}
