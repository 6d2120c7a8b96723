#pragma once
// Built-ins of the script engine that walk the length of an array or
// array-like one index at a time in a native loop that no budget of the run
// reaches: a sparse array or an object whose length is 2^32 - 1 holds a
// call for minutes (indexOf, lastIndexOf, slice, splice, reverse, concat,
// shift, unshift, the iterations with a callback, which runs only for the
// elements present), and sorting an array-like is quadratic in its length.
// These versions walk as the engine's own do, checking the run's budgets at
// every step; a real array short enough for a quick walk still gets the
// engine's own.
class QScriptEngine;
class TScriptBudget;

namespace scriptbuiltins {

// Puts them in place of the engine's own; as install().
void installArrayWalks(QScriptEngine& engine, TScriptBudget** budget);

} // namespace scriptbuiltins
