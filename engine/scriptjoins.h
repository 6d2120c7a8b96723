#pragma once
// Array.prototype.join, toString and toLocaleString for script filters.
// The engine's own build the whole text in one native loop that no budget
// of the run reaches: a sparse array of 2^29 holes joined with "x" runs for
// a minute through gigabytes, and an allocation that fails there ends the
// process. These build the same text element by element, check the run's
// budgets as they go, and refuse at once a text that cannot fit.
class QScriptEngine;
class TScriptBudget;

namespace scriptjoins {

// Puts them in place of the engine's own. *budget is the running
// evaluation's budget (null between evaluations); budget must outlive the
// engine.
void install(QScriptEngine& engine, TScriptBudget** budget);

} // namespace scriptjoins
