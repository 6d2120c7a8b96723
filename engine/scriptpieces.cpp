#include "engine/scriptpieces.h"

#include "engine/TScriptBudget.h"
#include "engine/scriptcalls.h"

#include <QScriptContext>
#include <QScriptEngine>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace scriptbuiltins {
namespace {

// Memory one piece takes in the engine: its string, the array's slot and
// the collector's slack, as measured with pieces of a few characters (a
// piece of one character takes less).
constexpr double kBytesPerPiece = 160.0;
constexpr double kNoLimit = 4294967295.0;
// The engine's own replace, kept on the engine's own match, which no
// script reaches.
const char* const kOwnReplace = "ownReplace";

double piecesAllowed(const TScriptBudget& budget)
{
    return std::floor(double(budget.capBytes()) / kBytesPerPiece);
}

// A text as `this` of a call: as a text it would be taken for the global
// object.
QScriptValue asThis(QScriptEngine* engine, const QString& text)
{
    return engine->toObject(QScriptValue(engine, text));
}

// The engine's own split, told to stop one piece past what the memory
// budget holds, so it never makes more; a result that long is refused.
QScriptValue split(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    TScriptBudget* budget = budgetOf(arg);
    const QScriptValue self = ctx->thisObject();
    if (!budget || self.isNull() || self.isUndefined())
        return callOriginal(ctx);
    // The caller's values are converted once: a second conversion could
    // answer otherwise.
    const QString text = self.toString();
    const QScriptValue given = ctx->argument(1);
    const double limit = given.isUndefined() ? kNoLimit : double(given.toUInt32());
    QScriptValue separator = ctx->argument(0);
    if (!separator.isRegExp() && !separator.isUndefined())
        separator = QScriptValue(separator.toString());
    if (engine->hasUncaughtException())
        return stopped();
    const double allowed = piecesAllowed(*budget);
    const QScriptValue pieces = ctx->callee().data().call(
        asThis(engine, text), QScriptValueList{separator, QScriptValue(std::min(limit, allowed + 1.0))});
    if (engine->hasUncaughtException())
        return stopped();
    const double made = pieces.property(QStringLiteral("length")).toUInt32();
    if (std::min(limit, made) > allowed && !budget->fits(made * kBytesPerPiece))
        return stopped();
    return pieces;
}

// One match found while counting them.
struct Counting {
    TScriptBudget* budget;
    double found = 0.0;
};

QScriptValue countOne(QScriptContext*, QScriptEngine*, void* arg)
{
    Counting& c = *static_cast<Counting*>(arg);
    if (c.budget->check())
        c.found += 1.0;
    return stopped();
}

// A global pattern: its matches are counted (by the engine's own replace,
// which builds no array) before the engine's own match collects them.
QScriptValue match(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    TScriptBudget* budget = budgetOf(arg);
    const QScriptValue self = ctx->thisObject();
    const QScriptValue pattern = ctx->argument(0);
    if (!budget || self.isNull() || self.isUndefined() || !pattern.isRegExp() ||
        !pattern.property(QStringLiteral("global")).toBool())
        return callOriginal(ctx);
    const QString text = self.toString();
    if (engine->hasUncaughtException())
        return stopped();
    // Counted on a copy: the caller's lastIndex is left as the engine's own
    // match leaves it.
    QString flags = QStringLiteral("g");
    if (pattern.property(QStringLiteral("ignoreCase")).toBool())
        flags += QLatin1Char('i');
    if (pattern.property(QStringLiteral("multiline")).toBool())
        flags += QLatin1Char('m');
    const QScriptValue copy = engine->newRegExp(pattern.property(QStringLiteral("source")).toString(), flags);
    Counting c{budget};
    QScriptValue own = ctx->callee().data();
    own.property(QLatin1String(kOwnReplace)).call(asThis(engine, text),
                                                  QScriptValueList{copy, engine->newFunction(countOne, &c)});
    if (engine->hasUncaughtException() || !budget->check() || !budget->fits(c.found * kBytesPerPiece))
        return stopped();
    return own.call(asThis(engine, text), QScriptValueList{pattern});
}

} // namespace

void installTextPieces(QScriptEngine& engine, TScriptBudget** budget)
{
    QScriptValue proto = engine.globalObject().property(QStringLiteral("String")).property(QStringLiteral("prototype"));
    // Under the guarded replace in place.
    const QScriptValue ownReplace = proto.property(QStringLiteral("replace")).data();
    const Builtin builtins[] = {{"String", "split", split}, {"String", "match", match}};
    putInPlace(engine, budget, std::begin(builtins), std::end(builtins));
    proto.property(QStringLiteral("match")).data().setProperty(QLatin1String(kOwnReplace), ownReplace);
}

} // namespace scriptbuiltins
