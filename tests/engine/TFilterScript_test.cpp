/*
 * Script texts are turned into filters and run, and the text that proc() returns is compared with
 * the expected answer or error. The Scripts fixture gives each test an empty plugin directory and
 * a trace capture; a test either writes script files there for a factory or context to find, or
 * builds a filter straight from a string. Building a filter already runs the script's top level
 * and TFSETUP, and proc() later runs the top level again with TFPROC. Files and budget variables
 * must therefore be in place before the filter is built. Limits are checked by the abort text, and
 * in one test also by elapsed time and peak memory.
 */
#include "engine/TFilterContext.h"
#include "engine/TFilterScript.h"
#include "engine/TFilterSink.h"
#include "engine/TFilterSrc.h"
#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "engine/TPluginFactory.h"
#include "fakes.h"
#include "graphfakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScriptProgram>

#include <cstdlib>
#include <memory>

namespace {

class Scripts : public ::testing::Test {
protected:
    // The directory is emptied before each test as well as after it, because a run that died
    // midway leaves its files behind and FactoryRegistersScriptFiles compares the whole list of
    // names.
    void SetUp() override
    {
        ensureApp();
        // Resolving the link gives the directory of the running binary, whatever the working
        // directory is.
        const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
        m_dir = QDir(exeDir).filePath("filters");
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir));
    }
    void TearDown() override { QDir(m_dir).removeRecursively(); }

    // ASSERT_TRUE returns only from this helper, so a test goes on after a failed open, with the
    // failure recorded. The byte count comes from the QByteArray, so zero bytes inside a text are
    // written too.
    void write(const QString& name, const QByteArray& text) const
    {
        QFile f(QDir(m_dir).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A script filter straight from a text, under a context of its own.
    TFilterScript* make(const QString& text, const QString& file = "t.js")
    {
        // The program is gone when make() returns, while tests call proc() later, so the
        // constructor must not keep this pointer. Numbering starts at 1, which is why an error on
        // the first line reads "t.js:1".
        QScriptProgram program(text, file, 1);
        return new TFilterScript(&program, "s", &m_ctx);
    }

    QString m_dir;
    TraceCapture trace;
    // Declared last and so destroyed first: filters a test leaves to this parent are deleted while
    // the trace capture still exists.
    QObject m_ctx;
};

} // namespace

TEST_F(Scripts, FactoryRegistersScriptFiles)
{
    write("Blur.JS", "function TFPROC() {}");
    write("Soft.js", "function TFPROC() {}");
    write("soft.js", "function TFPROC() {}");
    write("empty.js", "");
    // The length is given because a plain C string would end at the leading zero byte: one zero
    // plus the 20 characters of the function make 21.
    write("zero.js", QByteArray("\0function TFPROC() {}", 21));
    write("Bad.js", "function TFPROC( {");
    // One byte above 1 MiB, the smallest size that shows a limit at that value.
    write("huge.js", QByteArray((1 << 20) + 1, ' '));
    TPluginFactory f(nullptr);
    // The suffix matches in either case, names keep their own case and sort with capitals first,
    // so "Soft" and "soft" are two types. The empty file, the one with a zero byte and the huge
    // one are left out. "Bad" is listed although it does not parse.
    EXPECT_EQ(f.filters(), QStringList({"Bad", "Blur", "Soft", "soft"}));
    EXPECT_TRUE(trace.has("too large"));

    QObject owner;
    // A syntax error does not stop creation; the filter exists and reports the error, with file
    // and line, from proc().
    TFilter* bad = f.createTFilter("Bad", "b", &owner);
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->proc().startsWith("ERROR - TFilterScript - Bad.js:1: ")) << bad->proc().toStdString();
    // Without a parent nothing would own the new filter, so creation is refused with a null
    // pointer.
    EXPECT_EQ(f.createTFilter("Blur", "b2", nullptr), nullptr);
    TFilter* blur = f.createTFilter("Blur", "b3", &owner);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->objectName(), "b3");
    EXPECT_EQ(blur->parent(), &owner);
}

TEST_F(Scripts, FilterOutlivesTheFactory)
{
    write("Keep.js", "function TFPROC() { return TFILTER.name; }");
    // Held by pointer so that the factory can be destroyed in the middle of the test, before the
    // filter's first proc().
    auto f = std::make_unique<TPluginFactory>(nullptr);
    QObject owner;
    TFilter* keep = f->createTFilter("Keep", "k", &owner);
    ASSERT_NE(keep, nullptr);
    f.reset();
    // The name read by the script is separate from the object name "k", and setting it after the
    // factory is gone shows that the run reads the live filter.
    keep->setName("still here");
    EXPECT_EQ(keep->proc().toStdString(), "still here");
}

TEST_F(Scripts, ContractOfTheRuns)
{
    // Each part of the answer tests one rule: TFILTER does not exist while the top level runs, the
    // 1 that TFSETUP stored in a script variable is lost, but the port and the name it set stay,
    // since they belong to the filter.
    TFilterScript* s = make("var top = typeof TFILTER;\n"
                            "var kept;\n"
                            "function TFSETUP() { kept = 1; TFILTER.createInport('inY', 'Y');"
                            " TFILTER.name = 'named'; }\n"
                            "function TFPROC() { return top + ' ' + typeof kept + ' ' + TFILTER.inY.objectName"
                            " + ' ' + TFILTER.name; }\n");
    // This comes before any proc() call, so it proves that TFSETUP ran during construction.
    ASSERT_NE(s->inportPtr("inY"), nullptr);
    EXPECT_EQ(s->proc(), "undefined undefined inY named");
    EXPECT_EQ(s->name(), "named");

    // Nothing a run leaves in the global scope reaches the next run, however
    // it got there; top-level statements run again each time.
    TFilterScript* g = make("var seen = (typeof loose) + ' ' + (typeof viaThis) + ' ' + (typeof Math.extra);\n"
                            "function TFSETUP() { loose = 1; this.viaThis = 2; Math = {extra: 3}; }\n"
                            "function TFPROC() { var r = seen; loose = 1; this.viaThis = 2; Math = {extra: 3};"
                            " return r; }\n");
    // "seen" is computed at the top level, before TFPROC touches anything. The first call would
    // reveal what TFSETUP left behind, the second what the first TFPROC left, so both are needed.
    EXPECT_EQ(g->proc(), "undefined undefined undefined");
    EXPECT_EQ(g->proc(), "undefined undefined undefined");
}

TEST_F(Scripts, UntrustedScriptsEndInTexts)
{
    // Set before make(), since the endless loop at the top level already runs while the filter is
    // built.
    qputenv("ORVELLA_SCRIPT_BUDGET_MS", "300");
    // An exception from TFSETUP is kept and comes out of proc(). Using TFILTER at the top level,
    // or having no TFPROC, gives an empty answer and a trace instead. A returned text passes
    // unchanged, which is also how the refusal from the nested TFILTER.proc() reaches the caller,
    // under the filter's name "s" and not the file's. A returned number counts as no text, so 7
    // gives an empty answer.
    const struct {
        const char* text;
        const char* answerStart; // null: the empty text
        const char* traceHas;
    } cases[] = {
        {"function TFPROC() {\n throw new Error('boom'); }", "ERROR - TFilterScript - t.js:2: Error: boom", nullptr},
        {"function TFSETUP() { throw 'early'; }\nfunction TFPROC() {}", "ERROR - TFilterScript - t.js:1: early",
         nullptr},
        {"TFILTER.name = 'x';\nfunction TFPROC() {}", nullptr, "top level"},
        {"function TFSETUP() {}", nullptr, "missing"},
        {"function TFPROC() { while (true) {} }", "ERROR - TFilterScript - t.js: aborted after 300 ms", nullptr},
        {"function TFPROC() { for (;;) {} }", "ERROR - TFilterScript - t.js: aborted after 300 ms", nullptr},
        {"while (true) {}\nfunction TFPROC() {}", "ERROR - TFilterScript - t.js: aborted", nullptr},
        {"function f() { return f() + 1; }\nfunction TFPROC() { f(); }", "ERROR - TFilterScript - t.js:1: RangeError",
         nullptr},
        {"function TFPROC() { return TFILTER.proc(); }", "ERROR - TFilterScript - s: re-entry refused", nullptr},
        {"function TFPROC() { return 'UC cancelled'; }", "UC cancelled", nullptr},
        {"function TFPROC() { return 7; }", nullptr, nullptr},
        {"function TFPROC() { throw [1, [2, 3]]; }", "ERROR - TFilterScript - t.js:1: 1,2,3", nullptr},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a match cannot come from an earlier script's trace.
        trace.clear();
        TFilterScript* s = make(c.text);
        const QString rc = s->proc();
        // The empty answer needs its own check, because every text starts with the empty text and
        // startsWith would accept anything.
        if (c.answerStart) {
            EXPECT_TRUE(rc.startsWith(c.answerStart)) << c.text << " -> " << rc.toStdString();
        } else {
            EXPECT_TRUE(rc.isEmpty()) << c.text << " -> " << rc.toStdString();
        }
        if (c.traceHas) {
            EXPECT_TRUE(trace.has(c.traceHas)) << c.text;
        }
        delete s;
    }
    // The environment belongs to the whole process, so later tests would inherit the short budget.
    // The loop uses only EXPECT checks, which do not leave the function, so a failed case still
    // gets here.
    qunsetenv("ORVELLA_SCRIPT_BUDGET_MS");
}

TEST_F(Scripts, EndlessAllocationStopsAtTheMemoryCap)
{
    qputenv("ORVELLA_SCRIPT_MEMORY_MB", "24");
    // Three ways to grow: many small texts, a few texts that double (8 characters reach 8 Mi after
    // 20 doublings), and arrays built at the top level, where the abort already happens during
    // construction.
    const char* texts[] = {
        "function TFPROC() { var a = []; while (true) a.push('x' + a.length); }",
        "function TFPROC() { var s = 'xxxxxxxx'; var a = []; while (true) { s = s + s; a.push(s); } }",
        "var a = []; while (true) a.push([1, 2, 3]);\nfunction TFPROC() {}",
    };
    for (const char* text : texts) {
        TFilterScript* s = make(text);
        const QString rc = s->proc();
        EXPECT_EQ(rc, "ERROR - TFilterScript - t.js: aborted, memory grew by more than 24 MiB") << text;
        delete s;
    }
    // After an aborted run the filter runs again, on a new engine.
    TFilterScript* s = make("function TFPROC() { if (TFILTER.name == 'grow') { var a = [];"
                            " while (true) a.push('x' + a.length); } return 'ok'; }");
    // The name switches the script between its two branches, so one and the same filter can be
    // aborted first and then run to its end.
    s->setName("grow");
    EXPECT_TRUE(s->proc().endsWith("memory grew by more than 24 MiB"));
    s->setName("");
    EXPECT_EQ(s->proc(), "ok");
    qunsetenv("ORVELLA_SCRIPT_MEMORY_MB");
}

namespace {

// Peak resident memory since the last reset, in bytes; -1 when the kernel
// cannot reset it.
long long peakSinceReset(bool reset)
{
    if (reset) {
        // Writing 5 resets the kernel's peak counter. QFile buffers the byte and hands it over
        // when it closes at the end of this block, so the status file must be read outside it.
        QFile clear("/proc/self/clear_refs");
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return -1;
    }
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line looks like "VmHWM:   2048 kB": dropping the six characters of the label, trimming
    // and taking the first field leaves 2048, and times 1024 that is 2097152 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

} // namespace

// One native call that would run long or build a huge text keeps the
// budgets: a text that cannot fit is refused (at once when its size shows
// before it is built), a long loop ends at the time budget, and memory
// stays near its cap. Cases about memory get time enough to meet its cap.
TEST_F(Scripts, LongNativeCallsKeepTheBudgets)
{
    qputenv("ORVELLA_SCRIPT_MEMORY_MB", "64");
    const char* const tooLarge = "ERROR - TFilterScript - t.js: aborted, a call would take more than 64 MiB";
    const char* const tooLong = "ERROR - TFilterScript - t.js: aborted after 500 ms";
    // The text's count or the resident size, whichever meets the cap first.
    const char* const memory = "ERROR - TFilterScript - t.js: aborted, ";
    // Answers are compared as prefixes, so this one accepts both the time abort and the memory
    // abort.
    const char* const spent = "ERROR - TFilterScript - t.js: aborted";
    const char* const time = "500";
    const char* const ample = "60000";
    // The first call asks for 2^29 characters, far above 64 MiB, and the count is known from the
    // array's length and the separator. Joining with an empty separator yields an empty text
    // however long the array is, so only the clock can end it. In the memory cases the growth is a
    // product: 4096 references to a text of 65535 characters make about 268 million. The nested
    // object grows through its indentation, 10 more characters per level, which over 20000 levels
    // adds up to about 2 billion.
    const struct {
        const char* call;
        const char* budgetMs;
        const char* answer;
    } cases[] = {
        {"new Array((1 << 29) + 1).join('x')", time, tooLarge},
        {"new Array((1 << 30) + 1).join('x')", time, tooLarge},
        {"String(new Array(1 << 29))", time, tooLarge},
        {"new Array(1 << 29).toLocaleString()", time, tooLarge},
        {"new Array(1 << 26).join(new Array(1 << 10).join('y'))", time, tooLarge},
        {"Array.prototype.join.call({length: 4294967295}, '')", time, tooLong},
        {"new Array(1 << 29).join('')", time, tooLong},
        // Many references to one text: the size shows only element by element.
        {"var s = new Array(1 << 16).join('x'), a = []; for (var i = 0; i < 4096; ++i) a.push(s); a.join('')",
         ample, memory},
        {"var s = new Array(1 << 16).join('x'), a = []; for (var i = 0; i < 4096; ++i) a.push(s); JSON.stringify(a)",
         ample, memory},
        {"var o = {}; for (var i = 0; i < 20000; ++i) o = {a: o}; JSON.stringify(o, null, 10)", ample, memory},
        // Every position of a 64 Ki text replaced by the text, by all before it, by a large text.
        {"var s = new Array(1 << 16).join('x'); s.replace(/(?:)/g, s)", ample, memory},
        {"var s = new Array(1 << 16).join('x'); s.replace(/x/g, '$`')", ample, memory},
        {"var s = new Array(1 << 12).join('x'), b = new Array(1 << 16).join('y');"
         " s.replace(/x/g, function() { return b; })",
         ample, memory},
        // Millions of holes or matches: time or memory ends it, whichever comes first.
        {"JSON.stringify(new Array(1 << 29))", time, spent},
        {"var s = 'x'; for (var i = 0; i < 23; ++i) s += s; s.replace(/x/g, 'y')", time, spent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        qputenv("ORVELLA_SCRIPT_BUDGET_MS", c.budgetMs);
        TFilterScript* s = make(QStringLiteral("function TFPROC() { %1; return 'done'; }").arg(c.call));
        // The peak is reset after the filter is built, so the baseline leaves out its construction
        // and the peaks of earlier cases.
        const long long before = peakSinceReset(true);
        QElapsedTimer clock;
        clock.start();
        const QString rc = s->proc();
        EXPECT_TRUE(rc.startsWith(QLatin1String(c.answer))) << rc.toStdString();
        // Loose enough for a loaded machine and the sanitizers; without the
        // budgets these calls take minutes or end the process.
        EXPECT_LT(clock.elapsed(), 30000);
        // Read without a reset, which would wipe out the very peak that the run just caused.
        const long long peak = peakSinceReset(false);
        // Where the kernel gives no figure the helper returns -1 and the memory check is skipped;
        // the answer and the time are still checked.
        if (before > 0 && peak > 0) {
            // 256 MiB is four times the cap, which leaves room for temporary copies and allocator
            // overhead.
            EXPECT_LT(peak - before, 256ll << 20);
        }
        delete s;
    }
    qunsetenv("ORVELLA_SCRIPT_BUDGET_MS");
    qunsetenv("ORVELLA_SCRIPT_MEMORY_MB");
}

// The guarded built-ins give the engine's own results, exceptions and
// refusals.
TEST_F(Scripts, GuardedBuiltInsKeepTheirResults)
{
    // Some results need a second look. An array that contains itself gives an empty text at the
    // inner place, so [1, a, [a]] becomes "1,,". With two groups, $10 means group 1 followed by a
    // 0, hence "b0"; with eleven groups $11 is a group of its own, while $12 falls back to group 1
    // and a 2, hence "b2". A reference with no such group, like $3 or $0, stays as written.
    const struct {
        const char* expression;
        const char* result;
    } cases[] = {
        {"[1, null, undefined, , 'a'].join('-')", "1----a"},
        {"[1, 2].join() + ' ' + [1, 2].join(undefined) + ' ' + [1, 2].join(0)", "1,2 1,2 102"},
        {"[1, [2, [3]]].toString() + ' ' + ([4, 5] + '') + ' ' + String([])", "1,2,3 4,5 "},
        {"var a = [1]; a[1] = a; a.push([a]); String(a) + ' ' + a.join('-')", "1,, 1--"},
        {"Array.prototype.join.call({length: 3, 0: 'x', 2: 'z'})", "x,,z"},
        {"Array.prototype.join.call('abc', '-')", "a-b-c"},
        {"[1.5, 'b', {toLocaleString: function() { return 'L'; }}].toLocaleString()", "1.5,b,L"},
        {"try { [{toString: function() { throw new Error('boom'); }}].join(); 'no' } catch (e) { 'caught ' + e }",
         "caught Error: boom"},
        {"try { Array.prototype.toString.call({}); 'no' } catch (e) { e.name }", "TypeError"},
        {"var d = []; for (var i = 0; i < 100000; ++i) d = [d]; try { String(d); 'no' } catch (e) { e.name }",
         "RangeError"},
        {"typeof Array.prototype.join + ' ' + Object.keys(Array.prototype).length", "function 0"},
        {"'abcabc'.replace('b', '[$&$$$1$`$\\\\']')", "a[b$$1acabc]cabc"},
        {"'abcabc'.replace(/(b)(c)?/g, '[$&|$1|$2|$3|$10|$01|$0|$$]')", "a[bc|b|c|$3|b0|b|$0|$]a[bc|b|c|$3|b0|b|$0|$]"},
        {"'abc'.replace(/(((((((((((b)))))))))))/, '$11|$12|$1') + 'ab'.replace(/(x)?b/, '[$1]')", "ab|b2|bca[]"},
        {"'aXbXc'.replace(/X/g, function(m, off, s) { return '<' + m + off + s.length + '>'; })", "a<X15>b<X35>c"},
        {"'abc'.replace(/b/, {toString: function() { return 'Q'; }}) + 'a-b'.replace('-', '$') + 'abc'.replace()",
         "aQca$babc"},
        {"String.prototype.replace.call(12321, 2, 'x') + 'x'.replace(/x/, undefined)", "1x321undefined"},
        {"var n = 0; try { 'aaa'.replace(/a/g, function() { ++n; throw 'x'; }); } catch (e) {} n", "1"},
        {"JSON.stringify({a: 1, b: [1, 'x', null, undefined, function() {}], c: {d: true}}, ['c', 'a', 'd', 'c', 1])",
         "{\"c\":{\"d\":true},\"a\":1}"},
        {"JSON.stringify([1, {a: '\\u0001'}], null, new Number(3)).length + JSON.stringify({a: [1, 2]},"
         " function(k, v) { return typeof v == 'number' ? v * 10 : v; })",
         "39{\"a\":[10,20]}"},
        {"var o = {}; o.o = o; try { JSON.stringify(o, ['o']); 'no' } catch (e) { e.name }", "TypeError"},
        // The engine fills in references in a function's answer for a text pattern only.
        {"'abc'.replace('b', function() { return '$$$&'; }) + 'abc'.replace(/b/, function() { return '$$$&'; })",
         "a$bca$$$&c"},
    };
    for (const auto& c : cases) {
        // eval gives the value of the last expression, so a case can be several statements, such
        // as a loop followed by "n". The text goes inside double quotes, so it must not contain
        // any itself, and its backslashes are undone once more: four in the C++ source end as one
        // in the evaluated code.
        TFilterScript* s = make(QStringLiteral("function TFPROC() { return String(eval(%1)); }")
                                    .arg(QStringLiteral("\"%1\"").arg(QString::fromLatin1(c.expression))));
        EXPECT_EQ(s->proc().toStdString(), c.result) << c.expression;
        delete s;
    }
}

TEST_F(Scripts, BadArgumentsAnswerFalse)
{
    // The refused calls are, in order: a null port, a port to itself, Y to C, an output to itself,
    // a port without a name, and an unknown filter type. Each must answer false and let the script
    // go on, as the joined text shows.
    TFilterScript* s = make("function TFSETUP() { TFILTER.createInport('inY', 'Y');"
                            " TFILTER.createInport('inC', 'C'); TFILTER.createOutport('outY', 'Y'); }\n"
                            "function TFPROC() { var f = TFILTER; return [f.inY.connectTo(null),"
                            " f.inY.connectTo(f.inY), f.inY.connectTo(f.inC), f.outY.connectTo(f.outY),"
                            " f.createInport(null, 'Y'), f.createFilter('x', 'NoType')].join(' ') }\n");
    EXPECT_EQ(s->proc().toStdString(), "false false false false false false");
    // The refused self-connection must leave no trace: the output still owns its image and does
    // not point at itself.
    EXPECT_TRUE(s->outportPtr("outY")->bOwnImage());
    // One id above and one below the range; the "ok" shows that neither call throws.
    TFilterScript* ids = make("function TFPROC() { TFILTER.enableUpdateView(99, true);"
                              " TFILTER.enableUpdateView(-1, true); return 'ok'; }");
    EXPECT_EQ(ids->proc(), "ok");
}

TEST_F(Scripts, ConnectToResolvesByArgumentType)
{
    // The same method name takes an input port or an output port: b connects to the input a, and
    // the output o to the input b.
    TFilterScript* s = make("function TFSETUP() { TFILTER.createInport('a', 'Y');"
                            " TFILTER.createInport('b', 'Y'); TFILTER.createOutport('o', 'Y'); }\n"
                            "function TFPROC() { return [TFILTER.b.connectTo(TFILTER.a),"
                            " TFILTER.o.connectTo(TFILTER.b)].join(' '); }\n");
    EXPECT_EQ(s->proc(), "true true");
    TImage y(TImage::Y, TSize{2, 2});
    // The image is set after the connections were made, so it has to travel along the chain from a
    // to b to o. Comparing addresses shows that the image is shared and not copied.
    ASSERT_TRUE(s->setInImage("a", &y));
    EXPECT_EQ(s->inImagePtr("b"), &y);
    EXPECT_EQ(s->outImagePtr("o"), &y);
}

// What QObject itself offers scripts (its signals, deleteLater, the
// objectName key) on the filter and on the objects reached through it, in
// every spelling a script can use, called or through a connection: each use
// ends in the usual error text (emitting destroyed, or a connection to
// deleteLater run after the script, used to crash the process), the objects
// stay under their keys, nothing the run connected is called after it, and
// the next run works.
TEST_F(Scripts, QObjectMembersAreRefused)
{
    const char* const destroyed = "ERROR - TFilterScript - t.js:2: Error: destroyed is not available to scripts";
    const char* const nameChanged =
        "ERROR - TFilterScript - t.js:2: Error: objectNameChanged is not available to scripts";
    const char* const deleteLater = "ERROR - TFilterScript - t.js:2: Error: deleteLater is not available to scripts";
    const char* const rename = "ERROR - TFilterScript - t.js:2: Error: objectName is not available to scripts";
    // A null text means the run is expected to reach its "went on". That covers connections whose
    // signal is not emitted during the run: making them is allowed, and the checks after the run
    // show they have no effect.
    const struct Case {
        const char* call;
        const char* text;
    } cases[] = {
        {"TFILTER.destroyed(null)", destroyed},
        {"TFILTER.destroyed()", destroyed},
        {"TFILTER.destroyed(TFILTER)", destroyed},
        {"TFILTER.destroyed(5)", destroyed},
        {"TFILTER['destroyed(QObject*)'](null)", destroyed},
        {"TFILTER['destroyed()']()", destroyed},
        {"TFILTER.inY.destroyed(TFILTER.inY)", destroyed},
        {"TFILTER.inY['destroyed()']()", destroyed},
        {"delete TFILTER.destroyed; TFILTER.destroyed(null)", destroyed},
        {"var f = TFILTER.destroyed; f.call(TFILTER.inY, null)", destroyed},
        {"TFILTER.objectNameChanged('x')", nameChanged},
        {"TFILTER.inY['objectNameChanged(QString)']('x')", nameChanged},
        {"TFILTER.inY.deleteLater()", deleteLater},
        {"TFILTER.outY['deleteLater()']()", deleteLater},
        {"TFILTER.deleteLater()", deleteLater},
        {"TFILTER.progress.connect(TFILTER.inY, 'deleteLater'); TFILTER.progress(1)", deleteLater},
        {"TFILTER.progress.connect(TFILTER.inY, 'deleteLater()'); TFILTER.progress(1)", deleteLater},
        {"TFILTER.progress.connect(TFILTER.outY, 'deleteLater'); TFILTER.progress(1)", deleteLater},
        {"TFILTER.progress.connect(TFILTER.inY.deleteLater); TFILTER.progress(1)", deleteLater},
        {"TFILTER.progress.connect(TFILTER.inY, 'deleteLater')", nullptr},
        {"TFILTER.updateView.connect(TFILTER.outY, 'deleteLater')", nullptr},
        {"TFILTER.progress.connect(TFILTER, 'destroyed'); TFILTER.progress(1)", destroyed},
        {"TFILTER.inY.objectName = 'x'", rename},
        {"TFILTER.objectName = 'x'", rename},
        {"TFILTER.inY['objectName'] = 'x'", rename},
        {"TFILTER.progress.connect(TFILTER.inY, 'setObjectName')",
         "ERROR - TFilterScript - t.js:2: TypeError: Function.prototype.connect: target is not a function"},
        {"TFILTER.progress.connect(function() { TFILTER.name = 'called after the run'; })", nullptr},
        {"TFILTER.destroyed.connect(function() {})",
         "ERROR - TFilterScript - t.js:2: TypeError: Function.prototype.connect: TFilterScript::destroyed() is not "
         "a signal"},
    };
    for (const Case& c : cases) {
        // The call stands on the second line of the script, after TFSETUP, so the expected errors
        // name t.js:2.
        TFilterScript* s = make(QStringLiteral("function TFSETUP() { TFILTER.createInport('inY', 'Y');"
                                               " TFILTER.createOutport('outY', 'Y'); }\n"
                                               "function TFPROC() { %1; return 'went on'; }\n")
                                    .arg(c.call));
        // Turns null if the filter is deleted, which the plain pointer s could not show.
        QPointer<TFilterScript> guard(s);
        const std::string text = c.text ? c.text : "went on";
        EXPECT_EQ(s->proc().toStdString(), text) << c.call;
        // The graph reports progress between runs.
        emit s->progress(50.0f);
        emit s->updateView(0, QImage(), 1, QRect());
        // deleteLater only posts an event and no event loop runs here, so pending deletions have
        // to be delivered by hand for a wrong one to show.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // An ASSERT, since the lines below use s and must not run on a deleted filter.
        ASSERT_FALSE(guard.isNull()) << c.call;
        EXPECT_NE(s->inportPtr("inY"), nullptr) << c.call;
        EXPECT_NE(s->outportPtr("outY"), nullptr) << c.call;
        EXPECT_EQ(s->objectName(), "s") << c.call;
        // Still empty after progress was emitted above, so the script function connected to that
        // signal, which would set the name, was not called.
        EXPECT_EQ(s->name(), "") << c.call;
        EXPECT_EQ(s->proc().toStdString(), text) << c.call << " (second run)";
        delete s;
    }
    TFilterScript* after = make("function TFPROC() { return 'fine'; }\n");
    EXPECT_EQ(after->proc(), "fine");
}

TEST_F(Scripts, OwnTypeInSetUpStopsAtTheNestingLimit)
{
    write("Self.js", "function TFSETUP() { TFILTER.createFilter('again', 'Self'); }\nfunction TFPROC() {}");
    TFilterContext ctx(nullptr);
    // Built with a null program, this filter has no script of its own and serves only as the
    // parent on which C++ creates the script filter.
    auto* top = new TFilterScript(nullptr, "top", &ctx);
    ASSERT_TRUE(top->createFilter("self", "Self"));
    // Eight set-up runs nest; the ninth filter is built but refused its run.
    int depth = 0;
    TFilter* last = nullptr;
    // Each filter holds the next as a direct child named "again". The walk counts "self" as 1 and
    // ends where a filter has no such child, which is the one whose TFSETUP was refused.
    for (TFilter* o = top->filterPtr("self"); o; o = o->findChild<TFilter*>("again", Qt::FindDirectChildrenOnly)) {
        ++depth;
        last = o;
    }
    EXPECT_EQ(depth, TFilterScript::kMaxNesting + 1);
    EXPECT_TRUE(last->proc().endsWith("nesting too deep")) << last->proc().toStdString();
}

TEST_F(Scripts, ScriptWiresSourceLutAndSink)
{
    // The plugin and the script must both be in the directory before the context below is asked
    // for their types.
    ASSERT_TRUE(QFile::copy(ORVELLA_FAKE_GRAPH_PLUGIN, QDir(m_dir).filePath("graph.so")));
    // Brightness and colour go from the source through the table to the sink, while the mask skips
    // the table and goes straight across. TFPROC hands back any text from the table's proc() as
    // the error and runs the sink only when that text is empty.
    write("Invert.js", "function TFSETUP() { var f = TFILTER;\n"
                       " f.createFilter('src', 'TFilterSrc'); f.createFilter('lut', 'InvertLUT');"
                       " f.createFilter('sink', 'TFilterSink');\n"
                       " f.lut.inY.connectTo(f.src.outY); f.lut.inC.connectTo(f.src.outC);\n"
                       " f.sink.inY.connectTo(f.lut.outY); f.sink.inC.connectTo(f.lut.outC);"
                       " f.sink.inM.connectTo(f.src.outM); }\n"
                       "function TFPROC() { var rc = TFILTER.lut.proc(); if (rc) return rc;\n"
                       " TFILTER.lut.setProccessed(); return TFILTER.sink.proc(); }\n");
    TFilterContext ctx(nullptr);
    auto* top = new TFilterScript(nullptr, "top", &ctx);
    ASSERT_TRUE(top->createFilter("inv", "Invert"));
    TFilter* inv = top->filterPtr("inv");
    ASSERT_NE(inv, nullptr);
    auto* src = inv->findChild<TFilterSrc*>("src");
    auto* sink = inv->findChild<TFilterSink*>("sink");
    ASSERT_NE(src, nullptr);
    ASSERT_NE(sink, nullptr);

    // Odd sizes; colours away from the ends so nothing clips.
    QImage in(37, 22, QImage::Format_ARGB32);
    // Red runs from 40 to 184, green from 60 to 165 and blue from 107 to 200, so the inverted
    // values stay between 55 and 215.
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x)
            in.setPixel(x, y, qRgba(40 + 4 * x, 60 + 5 * y, 200 - 2 * x - y, 255));
    ASSERT_TRUE(src->setImage(in));
    ASSERT_EQ(inv->proc(), "");
    const QImage out = sink->image();
    ASSERT_EQ(out.size(), in.size());
    int worst = 0;
    for (int y = 0; y < in.height(); ++y) {
        for (int x = 0; x < in.width(); ++x) {
            const QRgb a = in.pixel(x, y), b = out.pixel(x, y);
            // Inversion means that input and output add up to 255 in each channel: a red of 40
            // should come back as 215, and a result of 212 would count as an error of 3. The
            // largest error over all pixels is kept.
            worst = std::max({worst, std::abs(255 - qRed(a) - qRed(b)), std::abs(255 - qGreen(a) - qGreen(b)),
                              std::abs(255 - qBlue(a) - qBlue(b))});
            ASSERT_GE(qAlpha(b), 254); // the mask round trip scales by 255.997, not 257
        }
    }
    // The picture goes to Y and C and back, with rounding on the way, so an exact inverse cannot
    // be expected.
    EXPECT_LE(worst, 8);

    // Nothing changed: the sink converts nothing, so its picture is not
    // written (a write would detach it from the copy held here).
    EXPECT_EQ(inv->proc(), "");
    // The key changes when a QImage is written to, so an equal key proves that this is the same
    // untouched picture, which comparing pixels could not.
    EXPECT_EQ(sink->image().cacheKey(), out.cacheKey());
}
