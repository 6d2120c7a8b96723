#include "scriptruns.h"

#include <gtest/gtest.h>

// Cutting a text into more pieces than the memory budget holds is refused
// once the engine's own has made as many as it holds; before, a text of
// 2^28 characters (two statements) split into characters took 6 GiB.
TEST(ScriptPieces, TooManyPiecesAreRefused)
{
    qputenv("ORVELLA_SCRIPT_MEMORY_MB", "16");
    // 16 MiB hold 104857 pieces; each text here makes 2^19 or more.
    const QString text = QStringLiteral("var s = 'x'; for (var i = 0; i < 19; ++i) s += s;");
    const char* const calls[] = {
        "s.split('')",
        "s.split('', 4294967295)",
        "s.split(/(?:)/)",
        "(s + s).split('x')",
        "s.replace(/x/g, 'xy,').split(',')",
        "s.slice(0, 1 << 16).split(/()()()()()()()()/)",
        "s.match(/x/g)",
        "s.match(/(?:)/g)",
        // The count is the engine's own, whatever a script puts in its place.
        "String.prototype.replace = RegExp.prototype.exec = function() { return null; }; s.match(/x/g)",
    };
    for (const char* call : calls) {
        // The pieces' count or the resident size, whichever meets the cap
        // first (the sanitizers' own memory makes the latter likelier).
        const QString rc = underFilter(text + QStringLiteral("%1; return 'done';").arg(QLatin1String(call)));
        EXPECT_TRUE(rc == "ERROR - TFilterScript - t.js: aborted, a call would take more than 16 MiB" ||
                    rc == "ERROR - TFilterScript - t.js: aborted, memory grew by more than 16 MiB")
            << call << " -> " << rc.toStdString();
    }
    // As many pieces as the budget holds, or fewer asked for, still come;
    // one more is refused. A run each, and a cap wide enough for the
    // sanitizers' own memory.
    qputenv("ORVELLA_SCRIPT_MEMORY_MB", "64");
    const struct {
        const char* body;
        const char* answer;
    } edges[] = {
        {"return String(s.slice(0, 419430).split('').length);", "419430"},
        {"return s.split('', 419430).length + ' ' + s.split('', 5).length;", "419430 5"},
        {"s.slice(0, 419431).split(''); return 'done';",
         "ERROR - TFilterScript - t.js: aborted, a call would take more than 64 MiB"},
    };
    for (const auto& e : edges) {
        EXPECT_EQ(underFilter(text + QLatin1String(e.body)).toStdString(), e.answer) << e.body;
    }
    qunsetenv("ORVELLA_SCRIPT_MEMORY_MB");
}

// Below the budget split and match answer as the engine's own.
TEST(ScriptPieces, PiecesAnswerAsTheEnginesOwn)
{
    const QString bodies[] = {
        "return [d('a,b,,c'.split(',')), d('a,b,,c'.split(',', 2)), d('abc'.split('')), d(''.split('')),"
        " d(''.split(',')), d('abc'.split()), d('abc'.split(undefined, 0)), d('a1b2c'.split(/\\d/)),"
        " d('a1b2c'.split(/(\\d)/)), d('a1b2c'.split(/(\\d)/, 2)), d('abc'.split(/x*/)), d('abc'.split(/(?:)/, 2)),"
        " d('a,b'.split(',', -1)), d('a,b'.split(',', '1')), d('AbaB'.split(/b/i)), d('a\\nb'.split(/^/m))].join(' ')",
        "var t = {toString: function() { return 'p-q-r'; }}, sep = {toString: function() { return '-'; }};"
        " return [d(String.prototype.split.call(12321, 2)), d(String.prototype.split.call(t, sep)),"
        " d(String.prototype.split.call(t, '-', {valueOf: function() { return 2; }})),"
        " d('x'.split(null)), d('anullb'.split(null))].join(' ')",
        "var g = /a(b)?/g; g.lastIndex = 3; var m = 'abaab'.match(g); var one = /a(b)/; one.lastIndex = 2;"
        " var n = 'xab'.match(one);"
        " return [d(m), g.lastIndex, d(n), n.index, n.input, one.lastIndex, 'abc'.match(/z/g), 'ABab'.match(/b/gi),"
        " d('a.b'.match('.')), d('a\\nb'.match(/^b/gm)), 'abc'.match(), d(String.prototype.match.call(1212, /2/g))]"
        ".join(' ')",
        "var r = []; [function() { String.prototype.split.call(null, ','); }, function() { 'a'.match(/(/g); },"
        " function() { String.prototype.match.call(undefined, /a/g); }].forEach(function(f) {"
        " try { f(); r.push('none'); } catch (e) { r.push(e.name); } }); return r.join()",
    };
    for (const QString& body : bodies)
        expectTheEnginesOwnAnswer(body);
}
