#include "engine/TScriptGuard.h"

#include <QScriptContext>

namespace {

void refuse(QScriptContext* context, const char* name)
{
    // Outside a script (a call from C++) there is nobody to tell.
    if (context)
        context->throwError(QStringLiteral("%1 is not available to scripts").arg(QLatin1String(name)));
}

} // namespace

void TScriptGuard::destroyed(QObject*)
{
    refuse(context(), "destroyed");
}

void TScriptGuard::objectNameChanged(const QString&)
{
    refuse(context(), "objectNameChanged");
}
