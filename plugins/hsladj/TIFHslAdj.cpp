#include "plugins/hsladj/TIFHslAdj.h"

#include "plugins/hsladj/TFxHslAdj.h"

namespace {

// The type name is the effect class's own.
QString typeName()
{
    return QString::fromLatin1(TFxHslAdj::staticMetaObject.className());
}

} // namespace

QStringList TIFHslAdj::tfxs() const
{
    return QStringList(typeName());
}

TFx* TIFHslAdj::create(const QString& type, const QString& accKey, QObject* parent)
{
    if (type != typeName())
        return nullptr;
    return new TFxHslAdj(accKey, parent);
}
