/*
 * Puts array methods through scripts in two ways: calls too long to finish must be stopped by the
 * time budget, and calls that do finish must give the same answers as the engine's own methods.
 * Each script is a function body run through the helpers of scriptruns.h, and its returned text,
 * or the error text in its place, is what gets compared. The first test sets the budget through
 * the environment and removes it again, so the second runs without that short limit.
 */
#include "scriptruns.h"

#include <gtest/gtest.h>


// A single call that walks an enormous length, or sorts an array-like
// quadratically, ends at the time budget like any endless loop; before, each
// held the process for minutes.
TEST(ScriptArrays, LongWalksEndAtTheBudget)
{
    // Set before any script runs. The 200 appears again in the expected message, so the two must
    // be changed together.
    qputenv("ORVELLA_SCRIPT_BUDGET_MS", "200");
    // The arrays and objects here have a length but no elements, so the cost lies in walking the
    // holes. The callbacks are therefore never called and cannot be what ends the run. 4294967295
    // is the greatest length an array can have; unshift starts from 4294967290 to leave room for
    // the new element. A sort of 100000 entries is short as a walk, but comparing each with each
    // other would take about 5000 million steps. The last reduce has no start value and searches
    // the whole length for one.
    const char* const calls[] = {
        "Array.prototype.indexOf.call({length: 4294967295}, 1)",
        "new Array(4294967295).indexOf(1)",
        "new Array(2147483647).lastIndexOf(1)",
        "Array.prototype.lastIndexOf.call({length: 2147483647}, 1)",
        "new Array(2147483647).slice(0)",
        "Array.prototype.slice.call({length: 2147483647})",
        "new Array(4294967295).splice(0)",
        "new Array(1 << 30).splice(0, 0, 1)",
        "Array.prototype.splice.call({length: 4294967295}, 0, 1)",
        "new Array(4294967295).reverse()",
        "Array.prototype.reverse.call({length: 4294967295})",
        "new Array(4294967295).shift()",
        "Array.prototype.shift.call({length: 4294967295})",
        "new Array(4294967290).unshift(1)",
        "Array.prototype.unshift.call({length: 4294967290}, 1)",
        "Array.prototype.sort.call({length: 4294967295})",
        "Array.prototype.sort.call({length: 100000})",
        "Array.prototype.sort.call({length: 100000}, function(a, b) { return a - b; })",
        "new Array(4294967295).concat([1])",
        "[].concat(new Array(1 << 30))",
        "new Array(4294967295).forEach(function() {})",
        "Array.prototype.forEach.call({length: 4294967295}, function() {})",
        "new Array(4294967295).map(function() {})",
        "new Array(4294967295).filter(function() {})",
        "new Array(4294967295).some(function() {})",
        "new Array(4294967295).every(function() {})",
        "new Array(4294967295).reduce(function() {}, 0)",
        "new Array(4294967295).reduceRight(function() {}, 0)",
        "new Array(4294967295).reduce(function() {})",
    };
    // Each call is a run of its own, so one that uses up its budget takes no time from the next.
    for (const char* call : calls) {
        // Compares the whole message. A call that finished would return 'done', and one that ended
        // in a script error would give another text, so neither can pass as an abort. The call is
        // printed on failure because the message is the same for all of them.
        EXPECT_EQ(underFilter(QStringLiteral("%1; return 'done';").arg(QLatin1String(call))).toStdString(),
                  "ERROR - TFilterScript - t.js: aborted after 200 ms")
            << call;
    }
    // Later tests in the same process would otherwise inherit the short budget. The loop uses
    // EXPECT, which carries on after a failure, so this line is reached then too.
    qunsetenv("ORVELLA_SCRIPT_BUDGET_MS");
}

// The guarded walks answer as the engine's own: over array-likes, strings,
// and real arrays too long for the engine's own to be let walk them;
// elements, holes, side effects on the object, callbacks' arguments and
// `this`, and errors.
TEST(ScriptArrays, WalksAnswerAsTheEnginesOwn)
{
    // A real array long enough for the guarded walk, with a few elements.
    const QString big = QStringLiteral("var a = []; a.length = 70000; a[1] = 'b'; a[3] = 'x'; a[69998] = 'x';");
    // Every body returns one text, so holes, lengths and positions have to be put into it to be
    // compared. In the long array the elements sit at 1, 3 and 69998, which makes results easy to
    // trace. A start of -3 means 69997, so indexOf('x', -3) gives 69998, while lastIndexOf('x',
    // -3) goes down to 3. reverse() moves k to 69999 - k, so 'b' goes from 1 to 69998. shift()
    // followed by unshift(1, 2) moves each element up by one in all, to 2, 4 and 69999, with a
    // length of 70001.
    const QString bodies[] = {
        "var o = {length: 6, 0: 1, 1: '1', 3: 1, 5: NaN}, f = Array.prototype.indexOf,"
        " l = Array.prototype.lastIndexOf; return [f.call(o, 1), f.call(o, 1, 1), f.call(o, 1, -2), f.call(o, 1, 9),"
        " f.call(o, NaN), f.call(o, undefined), f.call(o, 1, -9), l.call(o, 1), l.call(o, 1, 2), l.call(o, 1, -4),"
        " l.call(o, 1, -9), l.call(o, '1', 1.5), l.call(o, 1, 99), f.call('abcb', 'b'), l.call('abcb', 'b'),"
        " f.call({length: 0}, 1), l.call({length: 0}, 1)].join()",
        big + "return [a.indexOf('x'), a.indexOf('x', 4), a.indexOf('x', -3), a.lastIndexOf('x'),"
              " a.lastIndexOf('x', -3), a.indexOf(undefined), a.lastIndexOf('b', 2)].join()",
        "var o = {length: 5, 0: 'a', 2: 'c', 4: 'e'}, s = Array.prototype.slice;"
        " return [d(s.call(o)), d(s.call(o, 1)), d(s.call(o, -2)), d(s.call(o, 1, -1)), d(s.call(o, 3, 1)),"
        " d(s.call(o, '1', 3.7)), d(s.call(o, 0, 4)), d(s.call('hello', 1, 3)), d(s.call(o, undefined, undefined))]"
        ".join(' ')",
        big + "var r = a.slice(1), t = a.slice(-2), u = a.slice(2, 5); return [r.length, r[0], r[69997], 1 in r,"
              " d(t), d(u)].join()",
        "var r = []; [[1], [1, 2], [1, 0, 'x', 'y'], [-2, 1, 'z'], [0, 9], [2, 1, 'a', 'b', 'c'], [5], [undefined],"
        " [1, undefined], [-9, 2], ['1', '2', 'p']].forEach(function(args) {"
        " var o = {length: 5, 0: 'a', 1: 'b', 3: 'd', 4: 'e'}; var out = Array.prototype.splice.apply(o, args);"
        " r.push(d(out) + d(o)); }); return r.join(' ') + ' ' + Array.prototype.splice.call({length: 2})",
        big + "var r = a.splice(1, 69997, 'm'), b = []; b.length = 70000; b[69999] = 'z'; b.splice(2, 0, 'n');"
              " return [d(a), d(r).length, r[0], r[2], 1 in r, b.length, b[2], b[70000], 3 in b].join()",
        "var o = {length: 5, 0: 'a', 1: 'b', 4: 'e'}, p = {length: 2, 0: 'x'}, r = Array.prototype.reverse;"
        " return [r.call(o) === o, d(o), d(r.call(p)), d(r.call({length: 0}))].join(' ')",
        big + "a.reverse(); return [a.length, a[69998], a[69996], a[1], 69998 in a, 0 in a].join()",
        "var o = {length: 3, 0: 'a', 2: 'c'}, A = Array.prototype; var s = A.shift.call(o);"
        " var u = A.unshift.call(o, 'x', 'y'); var e = {}; var z = A.shift.call(e); var q = {length: 2, 1: 'q'};"
        " return [s, d(o), u, z, e.length, A.unshift.call(q), d(q), A.shift.call({length: 1, 0: 7})].join(' ')",
        big + "var s = a.shift(), u = a.unshift(1, 2); return [s, u, a.length, a[0], a[2], a[4], a[69999],"
              " 3 in a].join()",
        "var st = Array.prototype.sort; function o() { return {length: 8, 0: 'b', 1: 10, 2: undefined, 4: 9,"
        " 5: 'a', 6: 1, 7: '10'}; } return [d(st.call(o())), d(st.call(o(), function(a, b) { return a < b ? 1 : -1;"
        " })), d(st.call(o(), function() { return 0; })), d(st.call(o(), function(a, b) { return (String(a) +"
        " b).length % 3 - 1; })), d(st.call(o(), 5)), d(st.call('')), d(st.call({length: 1, 0: 'z'}))].join(' ')",
        "var n = 0, o = {length: 4, 0: 3, 1: 1, 3: 2}; Array.prototype.sort.call(o, function(a, b) { ++n;"
        " return a - b; }); return n + ' ' + d(o) + ' ' + d([3, , 1, undefined, 2].sort())",
        "var c = Array.prototype.concat; return [d(c.call({length: 1, 0: 'x'}, [1, , 3], 'z')),"
        " d([1, , 3].concat(4, [[5]], {length: 0})), d(c.call('ab', 'c')), d([, ].concat()),"
        " d([1].concat([2, , ]))].join(' ')",
        big + "var r = [0].concat(a, 'e', [, 'g']), t = a.concat(); return [r.length, r[2], 2 in r, r[70001],"
              " r[70003], 70002 in r, t.length, t[69998], 0 in t].join()",
        "var o = {length: 5, 0: 'a', 2: 'c', 3: undefined, 4: 'e'}, A = Array.prototype, log = [];"
        " A.forEach.call(o, function(v, k, obj) { log.push(v + k + (obj === o) + typeof this + (this instanceof"
        " String)); }, 'str'); A.forEach.call(o, function() { log.push(this === t); }, t = {});"
        " A.forEach.call('ab', function(v) { log.push(v + (this === undefined) + typeof this); });"
        " return [log.join(), d(A.map.call(o, function(v, k) { return k; })),"
        " d(A.filter.call(o, function(v) { return v !== 'c'; })),"
        " A.some.call(o, function(v) { return v === 'c'; }), A.every.call(o, function(v) { return v !== 'c'; }),"
        " A.some.call({length: 0}, Boolean), A.every.call({length: 0}, Boolean),"
        " A.reduce.call(o, function(t, v, k) { return t + v + k; }),"
        " A.reduceRight.call(o, function(t, v, k, obj) { return t + v + k + (obj === o); }),"
        " A.reduce.call(o, function(t, v) { return t + v; }, '>'), A.reduce.call({length: 0}, Number, 4),"
        " A.reduceRight.call({length: 3, 1: 'x'}, function(t) { return t + '!'; })].join(' ')",
        "var o = {length: 3, 0: 'a', 1: 'b', 2: 'c'}, seen = []; Array.prototype.forEach.call(o, function(v, k) {"
        " seen.push(v); if (k == 0) { delete o[1]; o[3] = 'd'; o.length = 4; } });"
        " var n = 0, m = Array.prototype.map.call({length: 2, 0: 1, 1: 2}, function(v) { ++n; return v * 3; });"
        " return seen.join() + ' ' + n + d(m)",
        big + "var s = 0; a.forEach(function(v, k) { s += k; }); var m = a.map(function(v, k) { return v + k; });"
              " return [s, m.length, m[3], 2 in m, a.filter(function() { return true; }).join(),"
              " a.some(function(v, k) { return k == 69998; }), a.every(function(v) { return v; }),"
              " a.every(function(v) { return v == 'x'; }), a.reduce(function(t, v, k) { return t + v + k; }),"
              " a.reduceRight(function(t, v, k) { return t + v + k; }, '<')].join()",
        "var A = Array.prototype, r = []; [function() { A.forEach.call({length: 2}, 5); },"
        " function() { A.reduce.call({length: 0}, function() {}); },"
        " function() { A.reduceRight.call({length: 3}, function() {}); },"
        " function() { A.map.call({length: 1, 0: 1}, function() { throw new RangeError('r'); }); },"
        " function() { A.indexOf.call(null, 1); }, function() { A.concat.call(undefined); },"
        " function() { var o = {length: 2}; Object.defineProperty(o, '0', {get: function() {"
        " throw new Error('getter'); }}); A.slice.call(o); }].forEach(function(f) {"
        " try { f(); r.push('none'); } catch (e) { r.push(e.name + ':' + e.message); } }); return r.join()",
    };
    // The bodies carry no expected values: the engine's own answer is the measure. A new body must
    // therefore give the same text each time it runs, and must catch the errors it wants compared,
    // as the last one does by returning their names and messages.
    for (const QString& body : bodies)
        expectTheEnginesOwnAnswer(body);
}
