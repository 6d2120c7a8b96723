#include "engine/scriptcalls.h"

#include <QScriptContext>

namespace scriptbuiltins {

TScriptBudget* budgetOf(void* arg)
{
    return *static_cast<TScriptBudget**>(arg);
}

QScriptValue stopped()
{
    return QScriptValue(QString());
}

QScriptValue callOriginal(QScriptContext* ctx)
{
    // A call would take a text or number for the global object; the engine's
    // own take them as their objects.
    QScriptValue self = ctx->thisObject();
    if (!self.isObject() && !self.isNull() && !self.isUndefined())
        self = ctx->engine()->toObject(self);
    return ctx->callee().data().call(self, ctx->argumentsObject());
}

void putInPlace(QScriptEngine& engine, TScriptBudget** budget, const Builtin* begin, const Builtin* end)
{
    for (const Builtin* b = begin; b != end; ++b) {
        // The global functions, JSON's own, the others' on their prototypes.
        QScriptValue owner = b->owner ? engine.globalObject().property(QLatin1String(b->owner)) : engine.globalObject();
        QScriptValue proto = b->owner && owner.property(QStringLiteral("prototype")).isObject()
                                 ? owner.property(QStringLiteral("prototype"))
                                 : owner;
        const QString name = QLatin1String(b->name);
        QScriptValue f = engine.newFunction(b->native, budget);
        f.setData(proto.property(name));
        proto.setProperty(name, f, proto.propertyFlags(name));
    }
}

} // namespace scriptbuiltins
