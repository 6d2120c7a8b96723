#include "engine/scriptarrays.h"

#include "engine/TScriptBudget.h"
#include "engine/scriptcalls.h"

#include <QScriptContext>
#include <QScriptEngine>

#include <algorithm>
#include <iterator>

namespace scriptbuiltins {
namespace {

// Steps of a walk the engine's own built-ins take in well under a
// millisecond each: over a real array no longer than this they answer.
// Array-likes always take the guarded walk, as their length is read anew by
// each (a getter could answer short to us and long to the engine).
constexpr quint32 kNativeSteps = 1u << 16;
// Indices from here on are not array indices.
constexpr double kMaxIndex = 4294967295.0;

// One call walking an array-like: its object, its length, and the run.
struct Walk {
    QScriptContext* ctx;
    QScriptEngine* engine;
    TScriptBudget* budget;
    QScriptValue object;
    quint32 length;
};

// False once the call must stop: an exception is pending or a budget is
// spent.
bool go(const Walk& w)
{
    return !w.engine->hasUncaughtException() && (!w.budget || w.budget->check());
}

QString indexName(double index)
{
    return QString::number(index, 'f', 0);
}

// The element at index of object, invalid for a hole; false when the walk
// must stop.
bool fetch(const Walk& w, const QScriptValue& object, double index, QScriptValue& value)
{
    if (!go(w))
        return false;
    value = index < kMaxIndex ? object.property(quint32(index)) : object.property(indexName(index));
    return !w.engine->hasUncaughtException();
}

bool fetch(const Walk& w, double index, QScriptValue& value)
{
    return fetch(w, w.object, index, value);
}

// Sets the element at index, or deletes it for an invalid value.
bool put(const Walk& w, QScriptValue object, double index, const QScriptValue& value)
{
    if (index < kMaxIndex)
        object.setProperty(quint32(index), value);
    else
        object.setProperty(indexName(index), value);
    return !w.engine->hasUncaughtException();
}

bool put(const Walk& w, double index, const QScriptValue& value)
{
    return put(w, w.object, index, value);
}

bool setLength(const Walk& w, QScriptValue object, double length)
{
    object.setProperty(QStringLiteral("length"), QScriptValue(length));
    return !w.engine->hasUncaughtException();
}

QScriptValue orUndefined(const QScriptValue& v)
{
    return v.isValid() ? v : QScriptValue(QScriptValue::UndefinedValue);
}

// A relative position (negative from the end) clamped to [0, length].
double position(const QScriptValue& given, quint32 length)
{
    const double n = given.toInteger();
    return n < 0 ? std::max(double(length) + n, 0.0) : std::min(n, double(length));
}

bool shortArray(const QScriptValue& v)
{
    return v.isArray() && v.property(QStringLiteral("length")).toUInt32() <= kNativeSteps;
}

// The engine's own answers over a short real array.
bool nativeWalk(QScriptContext* ctx)
{
    return shortArray(ctx->thisObject());
}

// The engine's own sort of a real array is no walk: it takes the elements
// present and sorts them.
bool nativeSort(QScriptContext* ctx)
{
    return ctx->thisObject().isArray();
}

// concat walks every array it is given.
bool nativeConcat(QScriptContext* ctx)
{
    double steps = 0.0;
    for (int i = -1; i < ctx->argumentCount(); ++i) {
        const QScriptValue v = i < 0 ? ctx->thisObject() : ctx->argument(i);
        if (v.isArray())
            steps += v.property(QStringLiteral("length")).toUInt32();
    }
    return steps <= kNativeSteps;
}

using Body = QScriptValue (*)(Walk&);
using Native = bool (*)(QScriptContext*);

// A built-in walking `this`: the engine's own where it answers quickly or
// throws (null or undefined `this`), else body over `this` as an object.
template <Body body, Native native>
QScriptValue guarded(QScriptContext* ctx, QScriptEngine* engine, void* arg)
{
    const QScriptValue self = ctx->thisObject();
    if (self.isNull() || self.isUndefined() || native(ctx))
        return callOriginal(ctx);
    Walk w{ctx, engine, budgetOf(arg), engine->toObject(self), 0};
    w.length = w.object.property(QStringLiteral("length")).toUInt32();
    if (!go(w))
        return stopped();
    const QScriptValue result = body(w);
    return engine->hasUncaughtException() || !result.isValid() ? stopped() : result;
}

// The first index from k on, in steps of step, whose element is strictly
// the one sought; -1 for none.
QScriptValue find(const Walk& w, double k, double step)
{
    const QScriptValue wanted = w.ctx->argument(0);
    for (; k >= 0 && k < w.length; k += step) {
        QScriptValue v;
        if (!fetch(w, k, v))
            return QScriptValue();
        if (v.isValid() && v.strictlyEquals(wanted))
            return QScriptValue(k);
    }
    return QScriptValue(-1);
}

QScriptValue indexOf(Walk& w)
{
    const double from = w.ctx->argumentCount() > 1 ? w.ctx->argument(1).toInteger() : 0.0;
    if (w.engine->hasUncaughtException())
        return QScriptValue();
    return find(w, from < 0 ? std::max(w.length + from, 0.0) : from, 1.0);
}

QScriptValue lastIndexOf(Walk& w)
{
    const double from = w.ctx->argumentCount() > 1 ? w.ctx->argument(1).toInteger() : w.length - 1.0;
    if (w.engine->hasUncaughtException())
        return QScriptValue();
    return find(w, from < 0 ? w.length + from : std::min(from, w.length - 1.0), -1.0);
}

// Copies the elements of source in [from, to) to result from index at,
// keeping holes; at ends past the last.
bool copyElements(const Walk& w, const QScriptValue& source, double from, double to, const QScriptValue& result,
                  double& at)
{
    for (double k = from; k < to; ++k, ++at) {
        QScriptValue v;
        if (!fetch(w, source, k, v) || (v.isValid() && !put(w, result, at, v)))
            return false;
    }
    return true;
}

QScriptValue slice(Walk& w)
{
    const double start = position(w.ctx->argument(0), w.length);
    const QScriptValue end = w.ctx->argument(1);
    const double final = end.isUndefined() ? w.length : position(end, w.length);
    if (w.engine->hasUncaughtException())
        return QScriptValue();
    QScriptValue result = w.engine->newArray();
    double n = 0.0;
    if (!copyElements(w, w.object, start, final, result, n) || !setLength(w, result, n))
        return QScriptValue();
    return result;
}

// Moves the elements from index `from` on to index `to` on, the count of
// them that the length allows, holes as holes, in an order that reads each
// before it is overwritten.
bool moveElements(const Walk& w, double from, double to, double count)
{
    for (double i = 0; i < count; ++i) {
        const double k = to < from ? i : count - 1 - i;
        QScriptValue v;
        if (!fetch(w, from + k, v) || !put(w, to + k, v))
            return false;
    }
    return true;
}

bool deleteDownTo(const Walk& w, double end, double stop)
{
    for (double k = end; k > stop; --k) {
        if (!go(w) || !put(w, k - 1, QScriptValue()))
            return false;
    }
    return true;
}

QScriptValue splice(Walk& w)
{
    const int argc = w.ctx->argumentCount();
    // As the engine's own: no arguments, no result; no count, to the end.
    if (argc == 0)
        return QScriptValue(QScriptValue::UndefinedValue);
    const double len = w.length;
    const double start = position(w.ctx->argument(0), w.length);
    const double deleted =
        argc == 1 ? len - start : std::min(std::max(w.ctx->argument(1).toInteger(), 0.0), len - start);
    if (w.engine->hasUncaughtException())
        return QScriptValue();
    QScriptValue result = w.engine->newArray();
    double n = 0.0;
    if (!copyElements(w, w.object, start, start + deleted, result, n) || !setLength(w, result, deleted))
        return QScriptValue();
    const double added = std::max(argc - 2, 0);
    if (added != deleted && !moveElements(w, start + deleted, start + added, len - start - deleted))
        return QScriptValue();
    if (added < deleted && !deleteDownTo(w, len, len - deleted + added))
        return QScriptValue();
    for (int j = 0; j < added; ++j) {
        if (!put(w, start + j, w.ctx->argument(j + 2)))
            return QScriptValue();
    }
    return setLength(w, w.object, len - deleted + added) ? result : QScriptValue();
}

QScriptValue reverse(Walk& w)
{
    for (double lower = 0, middle = std::floor(w.length / 2.0); lower < middle; ++lower) {
        const double upper = w.length - lower - 1;
        QScriptValue low, high;
        if (!fetch(w, lower, low) || !fetch(w, upper, high) || !put(w, lower, high) || !put(w, upper, low))
            return QScriptValue();
    }
    return w.object;
}

QScriptValue shift(Walk& w)
{
    if (w.length == 0)
        return setLength(w, w.object, 0) ? QScriptValue(QScriptValue::UndefinedValue) : QScriptValue();
    QScriptValue first;
    if (!fetch(w, 0, first) || !moveElements(w, 1, 0, w.length - 1.0) || !put(w, w.length - 1.0, QScriptValue()) ||
        !setLength(w, w.object, w.length - 1.0))
        return QScriptValue();
    return orUndefined(first);
}

QScriptValue unshift(Walk& w)
{
    const int added = w.ctx->argumentCount();
    if (!moveElements(w, 0, added, w.length))
        return QScriptValue();
    for (int j = 0; j < added; ++j) {
        if (!put(w, j, w.ctx->argument(j)))
            return QScriptValue();
    }
    const double length = double(w.length) + added;
    return setLength(w, w.object, length) ? QScriptValue(length) : QScriptValue();
}

// The order the engine's own sort of an array-like takes: negative when a
// goes before b. Undefined (and holes) go last.
double compare(const Walk& w, const QScriptValue& a, const QScriptValue& b)
{
    QScriptValue by = w.ctx->argument(0);
    if (a.isUndefined())
        return 1;
    if (b.isUndefined())
        return -1;
    if (by.isFunction())
        return by.call(QScriptValue(), QScriptValueList{a, b}).toNumber();
    return a.toString() < b.toString() ? -1 : 1;
}

// As the engine's own sort of an array-like: a selection of the least,
// which compares in the same order and so gives the same result even for
// an inconsistent comparison.
QScriptValue sortArrayLike(Walk& w)
{
    for (double i = 0; i + 1 < w.length; ++i) {
        QScriptValue first, least;
        if (!fetch(w, i, first))
            return QScriptValue();
        first = orUndefined(first);
        least = first;
        double at = i;
        for (double j = i + 1; j < w.length; ++j) {
            QScriptValue v;
            if (!fetch(w, j, v))
                return QScriptValue();
            v = orUndefined(v);
            const double order = compare(w, v, least);
            if (!go(w))
                return QScriptValue();
            if (order < 0) {
                at = j;
                least = v;
            }
        }
        if (at > i && (!put(w, i, least) || !put(w, at, first)))
            return QScriptValue();
    }
    return w.object;
}

QScriptValue concat(Walk& w)
{
    QScriptValue result = w.engine->newArray();
    double n = 0.0;
    for (int i = -1; i < w.ctx->argumentCount(); ++i) {
        // `this` as it is: a text joins as a text, not as its object.
        const QScriptValue item = i < 0 ? w.ctx->thisObject() : w.ctx->argument(i);
        const bool ok = item.isArray()
                            ? copyElements(w, item, 0, item.property(QStringLiteral("length")).toUInt32(), result, n)
                            : put(w, result, n++, item);
        if (!ok)
            return QScriptValue();
    }
    return setLength(w, result, n) ? result : QScriptValue();
}

// What the iterations with a callback do with each answer: false ends the
// walk early, with `result` as the answer.
enum class Each { ForEach, Some, Every, Map, Filter };

// The `this` of a callback: an object, or the global object for none.
QScriptValue callbackThis(QScriptEngine* engine, const QScriptValue& given)
{
    return given.isUndefined() || given.isNull() ? QScriptValue() : engine->toObject(given);
}

bool take(Each kind, const QScriptValue& answer, const QScriptValue& element, double k, QScriptValue& result,
          double& kept)
{
    switch (kind) {
    case Each::Some:
        if (answer.toBool())
            result = QScriptValue(true);
        return !answer.toBool();
    case Each::Every:
        if (!answer.toBool())
            result = QScriptValue(false);
        return answer.toBool();
    case Each::Map:
        result.setProperty(quint32(k), answer);
        return true;
    case Each::Filter:
        if (answer.toBool())
            result.setProperty(quint32(kept++), element);
        return true;
    case Each::ForEach:
        return true;
    }
    return true;
}

QScriptValue firstResult(QScriptEngine* engine, Each kind, quint32 length)
{
    switch (kind) {
    case Each::Some:
        return QScriptValue(false);
    case Each::Every:
        return QScriptValue(true);
    case Each::Map:
        return engine->newArray(length);
    case Each::Filter:
        return engine->newArray();
    case Each::ForEach:
        break;
    }
    return QScriptValue(QScriptValue::UndefinedValue);
}

template <Each kind>
QScriptValue iterate(Walk& w)
{
    QScriptValue callback = w.ctx->argument(0);
    // The engine's own refuses what cannot be called before it walks.
    if (!callback.isFunction())
        return callOriginal(w.ctx);
    const QScriptValue self = callbackThis(w.engine, w.ctx->argument(1));
    QScriptValue result = firstResult(w.engine, kind, w.length);
    double kept = 0.0;
    for (double k = 0; k < w.length; ++k) {
        QScriptValue v;
        if (!fetch(w, k, v))
            return QScriptValue();
        if (!v.isValid())
            continue;
        const QScriptValue answer = callback.call(self, QScriptValueList{v, QScriptValue(k), w.object});
        if (w.engine->hasUncaughtException())
            return QScriptValue();
        if (!take(kind, answer, v, k, result, kept))
            break;
    }
    return result;
}

// reduce and reduceRight: from the first element present, or the given
// first value, onwards in their direction.
template <bool fromRight>
QScriptValue reduce(Walk& w)
{
    QScriptValue callback = w.ctx->argument(0);
    if (!callback.isFunction())
        return callOriginal(w.ctx);
    const double step = fromRight ? -1.0 : 1.0;
    double k = fromRight ? w.length - 1.0 : 0.0;
    const auto inside = [&w](double i) { return i >= 0 && i < w.length; };
    QScriptValue total = w.ctx->argument(1);
    for (bool given = w.ctx->argumentCount() > 1; !given; k += step) {
        if (!inside(k))
            return w.ctx->throwError(QScriptContext::TypeError, QStringLiteral("Type error"));
        if (!fetch(w, k, total))
            return QScriptValue();
        given = total.isValid();
    }
    for (; inside(k); k += step) {
        QScriptValue v;
        if (!fetch(w, k, v))
            return QScriptValue();
        if (v.isValid())
            total = callback.call(QScriptValue(), QScriptValueList{total, v, QScriptValue(k), w.object});
    }
    return total;
}

} // namespace

void installArrayWalks(QScriptEngine& engine, TScriptBudget** budget)
{
    const Builtin builtins[] = {
        {"Array", "indexOf", guarded<indexOf, nativeWalk>},
        {"Array", "lastIndexOf", guarded<lastIndexOf, nativeWalk>},
        {"Array", "slice", guarded<slice, nativeWalk>},
        {"Array", "splice", guarded<splice, nativeWalk>},
        {"Array", "reverse", guarded<reverse, nativeWalk>},
        {"Array", "shift", guarded<shift, nativeWalk>},
        {"Array", "unshift", guarded<unshift, nativeWalk>},
        {"Array", "sort", guarded<sortArrayLike, nativeSort>},
        {"Array", "concat", guarded<concat, nativeConcat>},
        {"Array", "forEach", guarded<iterate<Each::ForEach>, nativeWalk>},
        {"Array", "some", guarded<iterate<Each::Some>, nativeWalk>},
        {"Array", "every", guarded<iterate<Each::Every>, nativeWalk>},
        {"Array", "map", guarded<iterate<Each::Map>, nativeWalk>},
        {"Array", "filter", guarded<iterate<Each::Filter>, nativeWalk>},
        {"Array", "reduce", guarded<reduce<false>, nativeWalk>},
        {"Array", "reduceRight", guarded<reduce<true>, nativeWalk>},
    };
    putInPlace(engine, budget, std::begin(builtins), std::end(builtins));
}

} // namespace scriptbuiltins
