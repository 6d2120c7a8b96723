#include "engine/TFilterContext.h"
#include "engine/TFilterScript.h"
#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "engine/TPluginFactory.h"
#include "fakes.h"
#include "graphfakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScriptProgram>

#include <cstdlib>
#include <memory>

namespace {

class Scripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
        m_dir = QDir(exeDir).filePath("filters");
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir));
    }
    void TearDown() override { QDir(m_dir).removeRecursively(); }

    void write(const QString& name, const QByteArray& text) const
    {
        QFile f(QDir(m_dir).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A script filter straight from a text, under a context of its own.
    TFilterScript* make(const QString& text, const QString& file = "t.js")
    {
        QScriptProgram program(text, file, 1);
        return new TFilterScript(&program, "s", &m_ctx);
    }

    QString m_dir;
    TraceCapture trace;
    QObject m_ctx;
};

} // namespace

TEST_F(Scripts, FactoryRegistersScriptFiles)
{
    write("Blur.JS", "function TFPROC() {}");
    write("Soft.js", "function TFPROC() {}");
    write("soft.js", "function TFPROC() {}");
    write("empty.js", "");
    write("zero.js", QByteArray("\0function TFPROC() {}", 21));
    write("Bad.js", "function TFPROC( {");
    write("huge.js", QByteArray((1 << 20) + 1, ' '));
    TPluginFactory f(nullptr);
    EXPECT_EQ(f.filters(), QStringList({"Bad", "Blur", "Soft", "soft"}));
    EXPECT_TRUE(trace.has("too large"));

    QObject owner;
    TFilter* bad = f.createTFilter("Bad", "b", &owner);
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->proc().startsWith("ERROR - TFilterScript - Bad.js:1: ")) << bad->proc().toStdString();
    EXPECT_EQ(f.createTFilter("Blur", "b2", nullptr), nullptr);
    TFilter* blur = f.createTFilter("Blur", "b3", &owner);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->objectName(), "b3");
    EXPECT_EQ(blur->parent(), &owner);
}

TEST_F(Scripts, FilterOutlivesTheFactory)
{
    write("Keep.js", "function TFPROC() { return TFILTER.name; }");
    auto f = std::make_unique<TPluginFactory>(nullptr);
    QObject owner;
    TFilter* keep = f->createTFilter("Keep", "k", &owner);
    ASSERT_NE(keep, nullptr);
    f.reset();
    keep->setName("still here");
    EXPECT_EQ(keep->proc().toStdString(), "still here");
}

TEST_F(Scripts, ContractOfTheRuns)
{
    TFilterScript* s = make("var top = typeof TFILTER;\n"
                            "var kept;\n"
                            "function TFSETUP() { kept = 1; TFILTER.createInport('inY', 'Y');"
                            " TFILTER.name = 'named'; }\n"
                            "function TFPROC() { return top + ' ' + typeof kept + ' ' + TFILTER.inY.objectName"
                            " + ' ' + TFILTER.name; }\n");
    ASSERT_NE(s->inportPtr("inY"), nullptr);
    EXPECT_EQ(s->proc(), "undefined undefined inY named");
    EXPECT_EQ(s->name(), "named");
}

TEST_F(Scripts, UntrustedScriptsEndInTexts)
{
    qputenv("ORVELLA_SCRIPT_BUDGET_MS", "300");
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
        {"function TFPROC() { var a = []; while (true) a.push('xxxxxxxxxxxxxxxx'); }",
         "ERROR - TFilterScript - t.js", nullptr},
        {"function TFPROC() { return 'UC cancelled'; }", "UC cancelled", nullptr},
        {"function TFPROC() { return 7; }", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        trace.clear();
        TFilterScript* s = make(c.text);
        const QString rc = s->proc();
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
    qunsetenv("ORVELLA_SCRIPT_BUDGET_MS");
}

TEST_F(Scripts, BadArgumentsAnswerFalse)
{
    TFilterScript* s = make("function TFSETUP() { TFILTER.createInport('inY', 'Y');"
                            " TFILTER.createInport('inC', 'C'); TFILTER.createOutport('outY', 'Y'); }\n"
                            "function TFPROC() { var f = TFILTER; return [f.inY.connectTo(null),"
                            " f.inY.connectTo(f.inY), f.inY.connectTo(f.inC), f.outY.connectTo(f.outY),"
                            " f.createInport(null, 'Y'), f.createFilter('x', 'NoType')].join(' ') }\n");
    EXPECT_EQ(s->proc().toStdString(), "false false false false false false");
    EXPECT_TRUE(s->outportPtr("outY")->bOwnImage());
    TFilterScript* ids = make("function TFPROC() { TFILTER.enableUpdateView(99, true);"
                              " TFILTER.enableUpdateView(-1, true); return 'ok'; }");
    EXPECT_EQ(ids->proc(), "ok");
}

TEST_F(Scripts, ConnectToResolvesByArgumentType)
{
    TFilterScript* s = make("function TFSETUP() { TFILTER.createInport('a', 'Y');"
                            " TFILTER.createInport('b', 'Y'); TFILTER.createOutport('o', 'Y'); }\n"
                            "function TFPROC() { return [TFILTER.b.connectTo(TFILTER.a),"
                            " TFILTER.o.connectTo(TFILTER.b)].join(' '); }\n");
    EXPECT_EQ(s->proc(), "true true");
    TImage y(TImage::Y, TSize{2, 2});
    ASSERT_TRUE(s->setInImage("a", &y));
    EXPECT_EQ(s->inImagePtr("b"), &y);
    EXPECT_EQ(s->outImagePtr("o"), &y);
}

TEST_F(Scripts, DeleteLaterDeletesNothing)
{
    TFilterScript* s = make("function TFSETUP() { TFILTER.createInport('inY', 'Y'); }\n"
                            "function TFPROC() { TFILTER.inY.deleteLater();"
                            " return typeof TFILTER.deleteLater; }\n");
    QPointer<TFilterScript> guard(s);
    EXPECT_EQ(s->proc().toStdString(), "undefined");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(guard.isNull());
    EXPECT_NE(s->inportPtr("inY"), nullptr);
}

TEST_F(Scripts, OwnTypeInSetUpStopsAtTheNestingLimit)
{
    write("Self.js", "function TFSETUP() { TFILTER.createFilter('again', 'Self'); }\nfunction TFPROC() {}");
    TFilterContext ctx(nullptr);
    auto* top = new TFilterScript(nullptr, "top", &ctx);
    ASSERT_TRUE(top->createFilter("self", "Self"));
    // Eight set-up runs nest; the ninth filter is built but refused its run.
    int depth = 0;
    TFilter* last = nullptr;
    for (TFilter* o = top->filterPtr("self"); o; o = o->findChild<TFilter*>("again", Qt::FindDirectChildrenOnly)) {
        ++depth;
        last = o;
    }
    EXPECT_EQ(depth, TFilterScript::kMaxNesting + 1);
    EXPECT_TRUE(last->proc().endsWith("nesting too deep")) << last->proc().toStdString();
}
