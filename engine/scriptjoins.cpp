#include "engine/scriptjoins.h"

#include "engine/TScriptBudget.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QVector>

#include <limits>
#include <new>

namespace scriptjoins {
namespace {

// A character may be held three times at once: in the growing text, in its
// copy while it grows, and in the engine's copy of the result.
constexpr double kBytesPerChar = 6.0;
// Beyond this neither Qt's nor the engine's strings reach.
constexpr double kMaxChars = double(1 << 29);
// Elements between two checks of the budgets.
constexpr quint32 kCheckEvery = 1024;
// Joins nested in the elements of a join, as deep as the engine's own go.
constexpr int kMaxNesting = 100;

// The arrays being joined, outermost first: one met again inside its own
// elements joins to the empty text, as with the engine's own joins.
struct Visit {
    const QScriptEngine* engine;
    qint64 id;
    bool operator==(const Visit& o) const { return engine == o.engine && id == o.id; }
};
QVector<Visit> s_visiting;

// The budget of the running evaluation, if any.
TScriptBudget* budgetOf(void* arg)
{
    return *static_cast<TScriptBudget**>(arg);
}

// A text of `chars` characters: false when it cannot fit; the evaluation is
// then aborted, or, outside one, an error thrown.
bool fits(QScriptContext* ctx, TScriptBudget* budget, double chars)
{
    if (budget)
        return budget->fits(chars <= kMaxChars ? chars * kBytesPerChar : std::numeric_limits<double>::infinity());
    if (chars <= kMaxChars)
        return true;
    ctx->throwError(QScriptContext::RangeError, QStringLiteral("Out of memory"));
    return false;
}

QScriptValue callOriginal(QScriptContext* ctx)
{
    return ctx->callee().data().call(ctx->thisObject(), ctx->argumentsObject());
}

QString localeText(QScriptEngine* engine, const QScriptValue& v)
{
    const QScriptValue object = engine->toObject(v);
    QScriptValue f = object.property(QStringLiteral("toLocaleString"));
    return f.isFunction() ? f.call(object).toString() : v.toString();
}

// Appends the elements' texts in order, `sep` between them; holes,
// undefined and null as the empty text. False when the join stops: an
// exception, a spent budget, a text that cannot fit.
bool appendElements(QScriptContext* ctx, QScriptEngine* engine, TScriptBudget* budget, const QScriptValue& self,
                    quint32 length, const QString& sep, bool locale, QString& out)
{
    for (quint32 k = 0; k < length; ++k) {
        if (budget && (!budget->why().isEmpty() || (k % kCheckEvery == kCheckEvery - 1 && !budget->check())))
            return false;
        if (k > 0)
            out += sep;
        const QScriptValue v = self.property(k);
        if (engine->hasUncaughtException())
            return false;
        if (!v.isValid() || v.isUndefined() || v.isNull())
            continue;
        const QString text = locale ? localeText(engine, v) : v.toString();
        const double rest = double(length - 1 - k) * sep.size();
        if (engine->hasUncaughtException() || !fits(ctx, budget, double(out.size()) + text.size() + rest))
            return false;
        out += text;
    }
    return true;
}

QScriptValue joinElements(QScriptContext* ctx, QScriptEngine* engine, TScriptBudget* budget,
                          const QScriptValue& self, const QString& sep, bool locale)
{
    const quint32 length = self.property(QStringLiteral("length")).toUInt32();
    if (engine->hasUncaughtException())
        return QScriptValue();
    if (!fits(ctx, budget, length > 0 ? double(length - 1) * sep.size() : 0.0))
        return QScriptValue();
    const Visit me{engine, self.objectId()};
    if (s_visiting.contains(me))
        return QScriptValue(QString());
    if (s_visiting.size() >= kMaxNesting)
        return ctx->throwError(QScriptContext::RangeError, QStringLiteral("Maximum call stack size exceeded."));
    s_visiting.append(me);
    QString out;
    bool whole = false;
    try {
        whole = appendElements(ctx, engine, budget, self, length, sep, locale, out);
    } catch (const std::bad_alloc&) {
        out = QString();
        fits(ctx, budget, kMaxChars + 1.0);
    }
    s_visiting.removeLast();
    return whole ? QScriptValue(out) : QScriptValue();
}

QScriptValue join(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    const QScriptValue self = ctx->thisObject();
    if (self.isNull() || self.isUndefined())
        return callOriginal(ctx);
    const QScriptValue given = ctx->argument(0);
    const QString sep = given.isUndefined() ? QStringLiteral(",") : given.toString();
    if (engine->hasUncaughtException())
        return QScriptValue();
    return joinElements(ctx, engine, budgetOf(arg), engine->toObject(self), sep, false);
}

// Only arrays: the engine's own refuse anything else with a TypeError.
QScriptValue toString(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    if (!ctx->thisObject().isArray())
        return callOriginal(ctx);
    return joinElements(ctx, engine, budgetOf(arg), ctx->thisObject(), QStringLiteral(","), false);
}

QScriptValue toLocaleString(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    if (!ctx->thisObject().isArray())
        return callOriginal(ctx);
    return joinElements(ctx, engine, budgetOf(arg), ctx->thisObject(), QStringLiteral(","), true);
}

} // namespace

void install(QScriptEngine& engine, TScriptBudget** budget)
{
    QScriptValue proto = engine.globalObject().property(QStringLiteral("Array")).property(QStringLiteral("prototype"));
    const struct {
        const char* name;
        QScriptEngine::FunctionWithArgSignature native;
    } joins[] = {{"join", join}, {"toString", toString}, {"toLocaleString", toLocaleString}};
    for (const auto& j : joins) {
        const QString name = QLatin1String(j.name);
        QScriptValue f = engine.newFunction(j.native, budget);
        f.setData(proto.property(name));
        proto.setProperty(name, f, proto.propertyFlags(name));
    }
}

} // namespace scriptjoins
