#include "engine/scriptbuiltins.h"

#include "engine/TScriptBudget.h"
#include "engine/scriptarrays.h"
#include "engine/scriptcalls.h"
#include "engine/scriptpieces.h"

#include <QScriptContext>
#include <QHash>
#include <QScriptEngine>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>

namespace scriptbuiltins {
namespace {

// A character may be held three times at once: in the growing text, in its
// copy while it grows, and in the engine's copy of the result.
constexpr double kBytesPerChar = 6.0;
// Beyond this neither Qt's nor the engine's strings reach.
constexpr double kMaxChars = double(1 << 29);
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
        if (budget && !budget->check())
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
        return stopped();
    if (!fits(ctx, budget, length > 0 ? double(length - 1) * sep.size() : 0.0))
        return stopped();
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
    return whole ? QScriptValue(out) : stopped();
}

QScriptValue join(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    const QScriptValue self = ctx->thisObject();
    if (self.isNull() || self.isUndefined())
        return callOriginal(ctx);
    const QScriptValue given = ctx->argument(0);
    const QString sep = given.isUndefined() ? QStringLiteral(",") : given.toString();
    if (engine->hasUncaughtException())
        return stopped();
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

// One call of replace: the text, what replaces each match, and how much
// the result has grown so far.
struct Replacing {
    TScriptBudget* budget;
    QString source;
    QScriptValue function;  // the caller's, or invalid for a template
    QString pattern;        // the template with $ references
    bool regExp;
    double grown = 0.0;
};

// The text of capture `index` (1-based) of the match whose arguments ctx holds.
QString capture(QScriptContext* ctx, int index)
{
    const QScriptValue v = ctx->argument(index);
    return v.isUndefined() ? QString() : v.toString();
}

// The index of a $n or $nn reference at tpl[i + 1], 0 for none; `digits`
// gets its length. As the engine's own: two digits when that capture exists.
int referenceAt(const QString& tpl, int i, int captures, int& digits)
{
    const ushort d1 = tpl[i + 1].unicode();
    if (d1 < '0' || d1 > '9' || int(d1 - '0') > captures)
        return 0;
    digits = 1;
    int index = d1 - '0';
    if (i + 2 < tpl.size()) {
        const ushort d2 = tpl[i + 2].unicode();
        if (d2 >= '0' && d2 <= '9' && index * 10 + int(d2 - '0') <= captures) {
            index = index * 10 + (d2 - '0');
            digits = 2;
        }
    }
    return index;
}

// A template with its references ($$, $&, $`, $', and $n for a pattern)
// filled in for the match whose arguments ctx holds.
QString expand(const Replacing& r, const QString& tpl, QScriptContext* ctx)
{
    const int captures = r.regExp ? ctx->argumentCount() - 3 : 0;
    const QString match = ctx->argument(0).toString();
    const int offset = ctx->argument(ctx->argumentCount() - 2).toInt32();
    QString out;
    for (int i = 0; i < tpl.size(); ++i) {
        if (tpl[i] != QLatin1Char('$') || i + 1 == tpl.size()) {
            out += tpl[i];
            continue;
        }
        const QChar ref = tpl[i + 1];
        int digits = 0;
        if (ref == QLatin1Char('$')) {
            out += ref;
        } else if (ref == QLatin1Char('&')) {
            out += match;
        } else if (ref == QLatin1Char('`')) {
            out += r.source.leftRef(offset);
        } else if (ref == QLatin1Char('\'')) {
            out += r.source.midRef(offset + match.size());
        } else if (const int index = referenceAt(tpl, i, captures, digits)) {
            out += capture(ctx, index);
            i += digits;
            continue;
        } else {
            out += tpl[i];
            continue;
        }
        ++i;
    }
    return out;
}

// What replaces one match, counted against the budgets; after a failure
// the empty text, so the engine's loop adds nothing more.
QScriptValue replaceOne(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    Replacing& r = *static_cast<Replacing*>(arg);
    // The engine's loop goes on after an exception; the caller's function
    // is not called again.
    if (engine->hasUncaughtException())
        return stopped();
    if (r.budget && !r.budget->check())
        return stopped();
    // With a text for a pattern the engine fills in the references of what
    // a function answers too, so it gets the template or the answer as they
    // are; with a pattern it takes them literally.
    QString text, filled;
    try {
        if (r.function.isFunction()) {
            const QScriptValue given = r.function.call(QScriptValue(), ctx->argumentsObject());
            text = engine->hasUncaughtException() ? QString() : given.toString();
            filled = r.regExp ? text : expand(r, text, ctx);
        } else {
            filled = expand(r, r.pattern, ctx);
            text = r.regExp ? filled : r.pattern;
        }
    } catch (const std::bad_alloc&) {
        fits(ctx, r.budget, kMaxChars + 1.0);
        return stopped();
    }
    if (engine->hasUncaughtException())
        return stopped();
    r.grown += filled.size() - ctx->argument(0).toString().size();
    if (!fits(ctx, r.budget, r.source.size() + std::max(r.grown, 0.0)))
        return stopped();
    return QScriptValue(text);
}

// The engine's replace with a function of ours for every replacement, so
// the result's growth is counted match by match.
QScriptValue replace(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    const QScriptValue self = ctx->thisObject();
    if (self.isNull() || self.isUndefined())
        return callOriginal(ctx);
    Replacing r{budgetOf(arg), self.toString(), QScriptValue(), QString(), ctx->argument(0).isRegExp()};
    const QScriptValue given = ctx->argument(1);
    if (given.isFunction())
        r.function = given;
    else if (!engine->hasUncaughtException())
        r.pattern = given.toString();
    if (engine->hasUncaughtException())
        return stopped();
    const QScriptValue step = engine->newFunction(replaceOne, &r);
    // A text as `this` would be taken for the global object.
    const QScriptValue text = engine->toObject(QScriptValue(engine, r.source));
    return ctx->callee().data().call(text, QScriptValueList{ctx->argument(0), step});
}

// Characters the engine's own escape and encodings take at a time: they
// build their text a character at a time, half a microsecond each.
constexpr int kEncodeChunk = 1 << 16;

// escape, encodeURI and encodeURIComponent: the engine's own, a piece of
// the text at a time, so the budgets are checked between pieces and a text
// that cannot fit is refused as it grows. Each character is encoded on its
// own (a pair of surrogates together, never cut apart), so the pieces'
// encodings make the whole's.
QScriptValue encodeInPieces(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    TScriptBudget* budget = budgetOf(arg);
    const QString text = ctx->argument(0).toString();
    if (engine->hasUncaughtException())
        return stopped();
    QScriptValue own = ctx->callee().data();
    if (!budget || text.size() <= kEncodeChunk)
        return own.call(QScriptValue(), QScriptValueList{QScriptValue(text)});
    QString out;
    try {
        for (int at = 0; at < text.size();) {
            int n = std::min(kEncodeChunk, text.size() - at);
            if (at + n < text.size() && text[at + n - 1].isHighSurrogate())
                --n;
            const QString part = own.call(QScriptValue(), QScriptValueList{QScriptValue(text.mid(at, n))}).toString();
            at += n;
            // An encoding is never shorter than its text.
            if (engine->hasUncaughtException() || !budget->check() ||
                !fits(ctx, budget, double(out.size()) + part.size() + (text.size() - at)))
                return stopped();
            out += part;
        }
    } catch (const std::bad_alloc&) {
        fits(ctx, budget, kMaxChars + 1.0);
        return stopped();
    }
    return QScriptValue(out);
}

// One call of JSON.stringify: what the caller's replacer asks, the
// indent, and the length of the text so far as the engine builds it.
struct Stringifying {
    TScriptBudget* budget = nullptr;
    QScriptValue function;      // the caller's replacer function, if any
    bool listed = false;        // the caller gave the names to keep ...
    QStringList names;          // ... in this order
    int gap = 0;                // indent of one level
    QHash<qint64, int> levels;  // objects met, by level
    // The copies made for the names kept, one an object, so the engine
    // still meets an object inside itself as the same one.
    QHash<qint64, QScriptValue> copies;
    double chars = 0.0;
};

// The length of a text as JSON writes it, quoted and escaped.
double jsonTextLength(const QString& text)
{
    double n = 2.0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool shortEscape = u == '"' || u == '\\' || u == '\b' || u == '\f' || u == '\n' || u == '\r' || u == '\t';
        n += shortEscape ? 2.0 : u < 0x20 ? 6.0 : 1.0;
    }
    return n;
}

// The indent JSON.stringify makes of its third argument: at most 10.
int gapOf(QScriptEngine* engine, const QScriptValue& space)
{
    const QScriptValue global = engine->globalObject();
    if (space.isNumber() || space.instanceOf(global.property(QStringLiteral("Number"))))
        return std::clamp(space.toInt32(), 0, 10);
    if (space.isString() || space.instanceOf(global.property(QStringLiteral("String"))))
        return std::min(space.toString().size(), 10);
    return 0;
}

// The names a replacer array keeps, first of each only.
bool listedNames(QScriptEngine* engine, const QScriptValue& list, Stringifying& s)
{
    const QScriptValue global = engine->globalObject();
    const QScriptValue number = global.property(QStringLiteral("Number")), text = global.property(QStringLiteral("String"));
    const quint32 length = list.property(QStringLiteral("length")).toUInt32();
    for (quint32 k = 0; k < length && !engine->hasUncaughtException(); ++k) {
        if (s.budget && !s.budget->check())
            return false;
        const QScriptValue e = list.property(k);
        if (!e.isString() && !e.isNumber() && !e.instanceOf(number) && !e.instanceOf(text))
            continue;
        const QString name = e.toString();
        if (!s.names.contains(name))
            s.names.append(name);
    }
    s.listed = true;
    return !engine->hasUncaughtException();
}

// An object as JSON writes it with a replacer array: only the listed
// names, in the list's order.
QScriptValue listedCopy(QScriptEngine* engine, const QScriptValue& object, Stringifying& s)
{
    QScriptValue& copy = s.copies[object.objectId()];
    if (copy.isObject())
        return copy;
    copy = engine->newObject();
    for (const QString& name : s.names) {
        copy.setProperty(name, object.property(name));
        if (engine->hasUncaughtException())
            break;
    }
    return copy;
}

// The characters one property adds to the text: separator and indent, its
// name in an object, and its value (the brackets of an object or array,
// whose contents come in later calls).
double propertyLength(const Stringifying& s, const QScriptValue& holder, int level, const QString& key,
                      const QScriptValue& value)
{
    const bool inArray = holder.isArray();
    const bool omitted = value.isUndefined() || value.isFunction();
    if (omitted && !inArray)
        return 0.0;
    double n = 0.0;
    if (level > 0)
        n += 1.0 + (s.gap ? 1.0 + double(level) * s.gap : 0.0);
    if (level > 0 && !inArray)
        n += jsonTextLength(key) + (s.gap ? 2.0 : 1.0);
    if (omitted || value.isNull())
        return n + 4.0;
    if (value.isString())
        return n + jsonTextLength(value.toString());
    if (value.isObject())
        return n + 2.0 + (s.gap ? 1.0 + double(level) * s.gap : 0.0);
    return n + value.toString().size();
}

// The replacer the engine calls for every property: the caller's own first,
// then the text's growth counted against the budgets.
QScriptValue stringifyOne(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    Stringifying& s = *static_cast<Stringifying*>(arg);
    if (engine->hasUncaughtException())
        return stopped();
    if (s.budget && !s.budget->check())
        return engine->undefinedValue();
    const QScriptValue holder = ctx->thisObject();
    const QString key = ctx->argument(0).toString();
    QScriptValue value = ctx->argument(1);
    if (s.function.isFunction())
        value = s.function.call(holder, QScriptValueList{ctx->argument(0), value});
    if (engine->hasUncaughtException())
        return stopped();
    if (s.listed && value.isObject() && !value.isArray() && !value.isFunction())
        value = listedCopy(engine, value, s);
    const int level = s.levels.value(holder.objectId(), 0);
    s.chars += propertyLength(s, holder, level, key, value);
    if (engine->hasUncaughtException() || !fits(ctx, s.budget, s.chars))
        return engine->undefinedValue();
    if (value.isObject() && !value.isFunction())
        s.levels.insert(value.objectId(), level + 1);
    return value;
}

// The engine's JSON.stringify with a replacer of ours, so the text's growth
// is counted property by property.
QScriptValue stringify(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    Stringifying s;
    s.budget = budgetOf(arg);
    const QScriptValue replacer = ctx->argument(1);
    if (replacer.isFunction())
        s.function = replacer;
    else if (replacer.isArray() && !listedNames(engine, replacer, s))
        return stopped();
    s.gap = gapOf(engine, ctx->argument(2));
    if (engine->hasUncaughtException())
        return stopped();
    const QScriptValue step = engine->newFunction(stringifyOne, &s);
    return ctx->callee().data().call(ctx->thisObject(), QScriptValueList{ctx->argument(0), step, ctx->argument(2)});
}

} // namespace

void install(QScriptEngine& engine, TScriptBudget** budget)
{
    const Builtin builtins[] = {{"Array", "join", join},
                                {"Array", "toString", toString},
                                {"Array", "toLocaleString", toLocaleString},
                                {"String", "replace", replace},
                                {"JSON", "stringify", stringify},
                                {nullptr, "escape", encodeInPieces},
                                {nullptr, "encodeURI", encodeInPieces},
                                {nullptr, "encodeURIComponent", encodeInPieces}};
    putInPlace(engine, budget, std::begin(builtins), std::end(builtins));
    installArrayWalks(engine, budget);
    installTextPieces(engine, budget);
}

} // namespace scriptbuiltins
