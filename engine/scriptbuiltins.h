#pragma once
// Built-ins of the script engine that build a large text from a small input
// in one native loop that no budget of the run reaches: Array.prototype.join,
// toString and toLocaleString (a sparse array of 2^29 holes joined with "x"
// runs for a minute through gigabytes), String.prototype.replace (a 64 KiB
// text whose every position is replaced by itself needs 4 G characters) and
// JSON.stringify (five characters for every hole of a sparse array), and
// escape, encodeURI and encodeURIComponent (up to nine characters for each
// of a text's, half a microsecond each: 70 s for a text of 2^27 characters,
// which texts added up make in two statements).
// An allocation that fails there ends the process. These versions build the
// same text in steps, check the run's budgets as they go, and refuse a text
// that cannot fit before it grows.
class QScriptEngine;
class TScriptBudget;

namespace scriptbuiltins {

// Puts them, and the guarded array walks and splits, in place of the
// engine's own. *budget is the running evaluation's budget (null between
// evaluations); budget must outlive the engine.
void install(QScriptEngine& engine, TScriptBudget** budget);

} // namespace scriptbuiltins
