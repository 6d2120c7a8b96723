#include "engine/TFilterScript.h"

#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "engine/trace.h"

#include <QCoreApplication>
#include <QScriptEngine>
#include <QTimer>

namespace {

int s_depth = 0;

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

QString fail(const QString& file, int line, const QString& message)
{
    return QStringLiteral("ERROR - TFilterScript - %1:%2: %3").arg(file).arg(line).arg(message);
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
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ORVELLA_SCRIPT_BUDGET_MS", &ok);
    return ok && ms > 0 ? ms : 30000;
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

    QString rc;
    {
        QScriptEngine engine;
        bool aborted = false;
        // Top-level statements run before TFILTER exists; their failure is
        // the script's own business.
        rc = evaluate(engine, QString(), aborted);
        if (!aborted) {
            if (!rc.isEmpty())
                FX_TRACE("top level").noquote() << rc;
            rc.clear();
            engine.clearExceptions();
            engine.globalObject().setProperty(
                QStringLiteral("TFILTER"),
                engine.newQObject(this, QScriptEngine::QtOwnership, QScriptEngine::ExcludeDeleteLater));
            if (!engine.globalObject().property(QLatin1String(entry)).isFunction()) {
                FX_TRACE("missing").quote() << entry << objectName();
            } else {
                rc = evaluate(engine, QLatin1String(entry) + QStringLiteral("();"), aborted);
            }
        }
    }

    dropDeferredDeletes();
    --s_depth;
    m_bRunning = false;
    return rc;
}

// Evaluates the program (empty text) or text; answers the error text of an
// uncaught exception or of the time budget, else a string the script
// returned, else the empty text.
QString TFilterScript::evaluate(QScriptEngine& engine, const QString& text, bool& aborted)
{
    // An empty loop body never reaches an agent: the budget needs the
    // engine's event processing and a timer that aborts the evaluation.
    QTimer timer;
    bool timedOut = false;
    engine.setProcessEventsInterval(100);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&engine, &timedOut] {
        timedOut = true;
        engine.abortEvaluation();
    });
    timer.start(budgetMs());
    const QScriptValue result = text.isEmpty() ? engine.evaluate(m_program) : engine.evaluate(text);
    timer.stop();
    if (timedOut) {
        aborted = true;
        return QStringLiteral("ERROR - TFilterScript - %1: aborted after %2 ms").arg(m_program.fileName()).arg(budgetMs());
    }
    if (engine.hasUncaughtException())
        return errorText(engine);
    if (!text.isEmpty() && result.isString())
        return result.toString();
    return QString();
}

QString TFilterScript::errorText(const QScriptEngine& engine) const
{
    return fail(m_program.fileName(), engine.uncaughtExceptionLineNumber(), engine.uncaughtException().toString());
}

void TFilterScript::dropDeferredDeletes()
{
    // ExcludeDeleteLater spares only the wrapped filter: the ports and child
    // filters a script reaches could still ask to be deleted.
    QCoreApplication::removePostedEvents(this, QEvent::DeferredDelete);
    for (QObject* o : findChildren<QObject*>())
        QCoreApplication::removePostedEvents(o, QEvent::DeferredDelete);
}
