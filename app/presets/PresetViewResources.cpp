#include "app/presets/PresetViewResources.h"

#include <QByteArray>
#include <QCoreApplication>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initPresetViewResources()
{
    Q_INIT_RESOURCE(presetviews);
}

namespace PresetViewResources {

void init()
{
    static const bool done = (initPresetViewResources(), true);
    (void)done;
}

QString translated(const QString& text)
{
    // The translator takes a C string: a name with a NUL or one that does
    // not survive UTF-8 keeps its own form when nothing was translated.
    const QByteArray source = text.toUtf8();
    const QString t = QCoreApplication::translate("QObject", source.constData());
    return t == QString::fromUtf8(source.constData()) ? text : t;
}

} // namespace PresetViewResources
