#include "engine/TFilterScript.h"

#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "engine/TScriptBudget.h"
#include "engine/scriptbuiltins.h"
#include "engine/trace.h"

#include <QCoreApplication>
#include <QScriptEngine>
#include <QScriptValueIterator>
#include <QTimer>

#include <algorithm>

namespace {

int s_depth = 0;

// How often a running script lets the checks of its budgets run, in ms.
const int kCheckMs = 20;

int envMs(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

void registerTypes()
{
    // Overloads of connectTo resolve by argument type only once the engine
    // knows these pointer types.
    static const bool done = [] {
        qRegisterMetaType<TInport*>("TInport*");
        qRegisterMetaType<const TOutport*>("const TOutport*");
        qRegisterMetaType<TOutport*>("TOutport*");
        qRegisterMetaType<TFilter*>("TFilter*");
        return true;
    }();
    (void)done;
}

const char* const kErrorStart = "ERROR - TFilterScript - ";

QString fail(const QString& file, int line, const QString& message)
{
    return QStringLiteral("%1%2:%3: %4").arg(QLatin1String(kErrorStart), file).arg(line).arg(message);
}

} // namespace

TFilterScript::TFilterScript(QScriptProgram* program, const QString& key, QObject* parent)
    : TFilter(key, parent)
{
    registerTypes();
    if (program)
        m_program = *program;
    const QScriptSyntaxCheckResult check = QScriptEngine::checkSyntax(m_program.sourceCode());
    if (check.state() == QScriptSyntaxCheckResult::Error)
        m_syntaxError = fail(m_program.fileName(), check.errorLineNumber(), check.errorMessage());
    else if (check.state() == QScriptSyntaxCheckResult::Intermediate)
        m_syntaxError = fail(m_program.fileName(), check.errorLineNumber(), QStringLiteral("unexpected end of script"));
    if (m_syntaxError.isEmpty())
        m_setupError = run("TFSETUP");
    else
        FX_TRACE("syntax").noquote() << m_syntaxError;
}

TFilterScript::~TFilterScript() = default;

int TFilterScript::budgetMs()
{
    return envMs("ORVELLA_SCRIPT_BUDGET_MS", 30000);
}

int TFilterScript::memoryCapMb()
{
    return envMs("ORVELLA_SCRIPT_MEMORY_MB", 2048);
}

QString TFilterScript::proc()
{
    if (!m_syntaxError.isEmpty())
        return m_syntaxError;
    if (!m_setupError.isEmpty())
        return m_setupError;
    return run("TFPROC");
}

QString TFilterScript::run(const char* entry)
{
    // The script engine aborts the process when there is no application
    // object.
    if (!QCoreApplication::instance())
        return QStringLiteral("ERROR - TFilterScript - %1: no application object").arg(objectName());
    if (m_bRunning)
        return QStringLiteral("ERROR - TFilterScript - %1: re-entry refused").arg(objectName());
    if (s_depth >= kMaxNesting)
        return QStringLiteral("ERROR - TFilterScript - %1: nesting too deep").arg(objectName());
    m_bRunning = true;
    ++s_depth;
    const int connectionsBefore = graphConnections();
    m_handlerError.clear();

    QString rc;
    QScriptEngine& engine = freshGlobal();
    bool aborted = false;
    // Top-level statements run before TFILTER exists; their failure is the
    // script's own business.
    rc = evaluate(QString(), aborted);
    if (!aborted) {
        if (!rc.isEmpty())
            FX_TRACE("top level").noquote() << rc;
        rc.clear();
        engine.clearExceptions();
        engine.globalObject().setProperty(
            QStringLiteral("TFILTER"),
            engine.newQObject(this, QScriptEngine::QtOwnership));
        if (!engine.globalObject().property(QLatin1String(entry)).isFunction()) {
            FX_TRACE("missing").quote() << entry << objectName();
        } else {
            rc = evaluate(QLatin1String(entry) + QStringLiteral("();"), aborted);
        }
    }
    engine.clearExceptions();
    // A failure inside a signal handler does not reach the script that
    // emitted the signal; it still fails the run.
    if (!m_handlerError.isEmpty() && !rc.startsWith(QLatin1String(kErrorStart)))
        rc = m_handlerError;
    // An aborted run may leave much garbage behind, and a connection the
    // script made would run its code after the run, outside every guard of
    // this one: the next run starts on a new engine, which the old one's
    // connections go with.
    if (aborted || graphConnections() > connectionsBefore) {
        m_standard.clear();
        m_standardGlobal = QScriptValue();
        m_engine.reset();
    }

    dropDeferredDeletes();
    --s_depth;
    m_bRunning = false;
    return rc;
}

QScriptEngine& TFilterScript::freshGlobal()
{
    if (!m_engine) {
        m_engine = std::make_unique<QScriptEngine>();
        // An empty loop body never reaches an agent: the budgets need the
        // engine's event processing and a timer that aborts the evaluation.
        m_engine->setProcessEventsInterval(kCheckMs);
        // Inside one native call neither reaches: the built-ins that can
        // run long there check for themselves.
        scriptbuiltins::install(*m_engine, &m_budget);
        QObject::connect(m_engine.get(), &QScriptEngine::signalHandlerException, this,
                         [this](const QScriptValue& exception) {
                             if (m_bRunning && m_handlerError.isEmpty())
                                 m_handlerError = fail(m_program.fileName(),
                                                       exception.property(QStringLiteral("lineNumber")).toInt32(),
                                                       exception.toString());
                         });
        m_standardGlobal = m_engine->globalObject();
        m_standard.clear();
        for (QScriptValueIterator it(m_standardGlobal); it.hasNext();) {
            it.next();
            m_standard.append({it.scriptName(), it.value(), it.flags()});
        }
    } else {
        restoreStandardGlobal();
    }
    QScriptValue global = m_engine->newObject();
    global.setPrototype(m_standardGlobal);
    m_engine->setGlobalObject(global);
    return *m_engine;
}

void TFilterScript::restoreStandardGlobal()
{
    // Assignments to the standard names (Math = ...) land on the standard
    // global object, not on the run's own: undo them and drop what a run
    // added there.
    for (QScriptValueIterator it(m_standardGlobal); it.hasNext();) {
        it.next();
        const bool known = std::any_of(m_standard.cbegin(), m_standard.cend(),
                                       [&](const Binding& b) { return b.name == it.scriptName(); });
        if (!known)
            it.remove();
    }
    for (const Binding& b : m_standard) {
        if (!m_standardGlobal.property(b.name).strictlyEquals(b.value))
            m_standardGlobal.setProperty(b.name, b.value, b.flags);
    }
}

// Evaluates the program (empty text) or text; answers the error text of an
// uncaught exception or of a budget, else a string the script returned, else
// the empty text.
QString TFilterScript::evaluate(const QString& text, bool& aborted)
{
    QScriptEngine& engine = *m_engine;
    TScriptBudget budget(engine, budgetMs(), memoryCapMb());
    m_budget = &budget;
    QTimer check;
    check.setInterval(kCheckMs);
    QObject::connect(&check, &QTimer::timeout, [&budget] { budget.check(); });
    check.start();
    const QScriptValue result = text.isEmpty() ? engine.evaluate(m_program) : engine.evaluate(text);
    check.stop();
    // The text of an exception may be a join too, still within the budget.
    QString rc;
    if (budget.why().isEmpty() && engine.hasUncaughtException())
        rc = errorText();
    else if (budget.why().isEmpty() && !text.isEmpty() && result.isString())
        rc = result.toString();
    m_budget = nullptr;
    if (!budget.why().isEmpty()) {
        aborted = true;
        return QStringLiteral("ERROR - TFilterScript - %1: %2").arg(m_program.fileName(), budget.why());
    }
    return rc;
}

QString TFilterScript::errorText() const
{
    return fail(m_program.fileName(), m_engine->uncaughtExceptionLineNumber(),
                m_engine->uncaughtException().toString());
}

int TFilterScript::graphConnections() const
{
    int n = signalConnections();
    for (const TScriptGuard* o : findChildren<TScriptGuard*>())
        n += o->signalConnections();
    return n;
}

void TFilterScript::dropDeferredDeletes()
{
    // Kept for a deleteLater from C++ code that a script's call reached: the
    // graph must not lose an object under a running filter.
    QCoreApplication::removePostedEvents(this, QEvent::DeferredDelete);
    for (QObject* o : findChildren<QObject*>())
        QCoreApplication::removePostedEvents(o, QEvent::DeferredDelete);
}
