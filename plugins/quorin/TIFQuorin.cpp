/*
 * Offers a single effect type under its Qt class name and builds it on request, answering nullptr
 * to a type it does not know.
 */
#include "plugins/quorin/TIFQuorin.h"

#include "plugins/quorin/TFxQuorin.h"

namespace {

QString typeName()
{
    return QString::fromLatin1(TFxQuorin::staticMetaObject.className());
}

} // namespace

QStringList TIFQuorin::tfxs() const
{
    return QStringList(typeName());
}

TFx* TIFQuorin::create(const QString& type, const QString& accKey, QObject* parent)
{
    if (type != typeName())
        return nullptr;
    return new TFxQuorin(accKey, parent);
}
