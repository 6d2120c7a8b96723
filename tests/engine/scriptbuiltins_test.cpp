#include "scriptruns.h"

#include <gtest/gtest.h>

namespace {

// A text of 2^n copies of one character with a long encoding, in a
// variable s.
QString copies(int n)
{
    return QStringLiteral("var s = '\\u0109'; for (var i = 0; i < %1; ++i) s += s;").arg(n);
}

} // namespace

// escape and the URI encodings of a large text end at the budgets: before,
// one call on a text of 2^27 characters (two statements) took 70 s and 5 GiB.
TEST(ScriptEncodings, LargeTextsKeepTheBudgets)
{
    const struct {
        const char* budgetMs;
        const char* memoryMb;
        const char* call;
        const char* answer;
    } cases[] = {
        {"200", "2048", "escape(s)", "ERROR - TFilterScript - t.js: aborted after 200 ms"},
        {"200", "2048", "encodeURI(s)", "ERROR - TFilterScript - t.js: aborted after 200 ms"},
        {"200", "2048", "encodeURIComponent(s)", "ERROR - TFilterScript - t.js: aborted after 200 ms"},
        // 16 MiB hold 2.8 M characters; the encodings make 6 M.
        {"60000", "16", "escape(s.slice(0, 1 << 20))", "ERROR - TFilterScript - t.js: aborted, "},
        {"60000", "16", "encodeURIComponent(s.slice(0, 1 << 20))", "ERROR - TFilterScript - t.js: aborted, "},
    };
    for (const auto& c : cases) {
        qputenv("ORVELLA_SCRIPT_BUDGET_MS", c.budgetMs);
        qputenv("ORVELLA_SCRIPT_MEMORY_MB", c.memoryMb);
        const QString rc = underFilter(copies(24) + QStringLiteral("%1; return 'done';").arg(QLatin1String(c.call)));
        EXPECT_TRUE(rc.startsWith(QLatin1String(c.answer))) << c.call << " -> " << rc.toStdString();
    }
    qunsetenv("ORVELLA_SCRIPT_BUDGET_MS");
    qunsetenv("ORVELLA_SCRIPT_MEMORY_MB");
}

// Taken a piece at a time, the encodings are the engine's own: a pair of
// surrogates where a piece ends, a lone one (an error), short texts,
// values that are no texts.
TEST(ScriptEncodings, EncodingsAnswerAsTheEnginesOwn)
{
    const QString text = "var s = 'a\\u0109 /?#%\\u00e9'; while (s.length < 70000) s += s;"
                         " var paired = s.slice(0, 65535) + '\\ud83d\\ude00' + s, lone = s.slice(0, 65535) + '\\ud83d' + s;";
    const QString bodies[] = {
        text + "return [escape(paired), encodeURI(paired), encodeURIComponent(paired)].join('|');",
        text + "var r = []; [escape, encodeURI, encodeURIComponent].forEach(function(f) {"
               " try { r.push(f(lone).length); } catch (e) { r.push(e.name); } }); return r.join();",
        "return [escape('a b\\u0109'), encodeURI('http://x/a b?c=\\u00e9#d'), encodeURIComponent('a/b c'), escape(),"
        " encodeURI(12), encodeURIComponent({toString: function() { return '&'; }}), escape(null)].join('|');",
        "try { encodeURIComponent('\\udc00'); return 'none'; } catch (e) { return e.name + ':' + e.message; }",
    };
    for (const QString& body : bodies)
        expectTheEnginesOwnAnswer(body);
}
