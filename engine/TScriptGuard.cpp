/*
 * Shadows the QObject members a script could misuse. The script context decides: when there is
 * one, the call becomes a script error, otherwise deleteLater and the name setter pass on to
 * QObject.
 */
#include "engine/TScriptGuard.h"

#include <QMetaMethod>
#include <QScriptContext>

namespace {

void refuse(QScriptContext* context, const char* name)
{
    // Outside a script (a call from C++) there is nobody to tell.
    if (context)
        context->throwError(QStringLiteral("%1 is not available to scripts").arg(QLatin1String(name)));
}

} // namespace

void TScriptGuard::renameFromProperty(const QString& name)
{
    if (QScriptContext* c = context())
        refuse(c, "objectName");
    else
        QObject::setObjectName(name);
}

int TScriptGuard::signalConnections() const
{
    int n = 0;
    const QMetaObject* meta = metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        // Signals of the base classes count too, as methodCount includes inherited methods. The
        // "2" is the prefix Qt's SIGNAL() macro puts before a signature, the form receivers()
        // expects.
        if (m.methodType() == QMetaMethod::Signal)
            n += receivers(QByteArray("2" + m.methodSignature()).constData());
    }
    return n;
}

void TScriptGuard::destroyed(QObject*)
{
    refuse(context(), "destroyed");
}

void TScriptGuard::objectNameChanged(const QString&)
{
    refuse(context(), "objectNameChanged");
}

void TScriptGuard::deleteLater()
{
    if (QScriptContext* c = context())
        refuse(c, "deleteLater");
    else
        QObject::deleteLater();
}
