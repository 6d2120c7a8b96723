#pragma once
// What the guarded built-ins of the script engine share: the running
// evaluation's budget, the engine's own built-in each replaces, and putting
// them in place.
#include <QScriptEngine>
#include <QScriptValue>

class QScriptContext;
class TScriptBudget;

namespace scriptbuiltins {

// The budget of the running evaluation, if any; arg is what install() got.
TScriptBudget* budgetOf(void* arg);

// The answer of a call that stopped (an exception is pending or the
// evaluation aborted): never an invalid value, which the engine's own loops
// would read.
QScriptValue stopped();

// The engine's own built-in that the called one replaces, called as it was.
QScriptValue callOriginal(QScriptContext* ctx);

struct Builtin {
    const char* owner;  // null for a global function
    const char* name;
    QScriptEngine::FunctionWithArgSignature native;
};

// Puts builtins in place of the engine's own, which each keeps for
// callOriginal().
void putInPlace(QScriptEngine& engine, TScriptBudget** budget, const Builtin* begin, const Builtin* end);

} // namespace scriptbuiltins
