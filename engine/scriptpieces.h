#pragma once
// Built-ins of the script engine that cut a text into an array of pieces in
// one native call: String.prototype.split and match with a global pattern.
// A text of 2^28 characters costs a script two statements (texts that are
// added up stay unjoined until read), and splitting it into characters
// took 35 s and 6 GiB at once, beyond every budget of the run. These
// versions leave the work to the engine's own, but never let it make more
// pieces than the memory budget holds: a result that would be longer is
// refused.
class QScriptEngine;
class TScriptBudget;

namespace scriptbuiltins {

// Puts them in place of the engine's own; as install(), after the guarded
// replace is in place.
void installTextPieces(QScriptEngine& engine, TScriptBudget** budget);

} // namespace scriptbuiltins
