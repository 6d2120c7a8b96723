#pragma once
// A filter whose work is a script: the program's TFSETUP() runs once when the
// filter is built, its TFPROC() on every proc(), each run on a fresh global
// object that sees the filter as "TFILTER", so no script variable survives a
// run. Scripts are untrusted: errors, endless loops, endless allocation,
// re-entry and deletions of graph objects end in an error text, never in a
// hang or a crash.
#include "engine/TFilter.h"

#include <QScriptProgram>
#include <QScriptString>
#include <QScriptValue>
#include <QVector>

#include <memory>

class QScriptEngine;
class TScriptBudget;

class TFilterScript : public TFilter {
    Q_OBJECT
public:
    // Keeps its own copy of program, so the filter may outlive the factory.
    TFilterScript(QScriptProgram* program, const QString& key, QObject* parent);
    ~TFilterScript() override;

    // Runs may nest (a script runs a child script filter) this deep at most.
    static constexpr int kMaxNesting = 8;
    // Time a single run may take, in milliseconds: ORVELLA_SCRIPT_BUDGET_MS,
    // 30 s by default.
    static int budgetMs();
    // Growth of the process's resident memory a single run may cause, in
    // MiB: ORVELLA_SCRIPT_MEMORY_MB, 2048 by default. A join whose text
    // could take more is refused before it grows.
    static int memoryCapMb();

public slots:
    QString proc() override;

private:
    QString run(const char* entry);
    QScriptEngine& freshGlobal();
    void restoreStandardGlobal();
    QString evaluate(const QString& text, bool& aborted);
    QString errorText() const;
    void dropDeferredDeletes();
    // Connections to the signals of this filter and everything below it.
    int graphConnections() const;

    QScriptProgram m_program;
    // Kept between runs (a new engine costs more than the run itself); each
    // run gets a new global object whose prototype is the standard one, with
    // the standard names bound as the engine made them.
    struct Binding {
        QScriptString name;
        QScriptValue value;
        QScriptValue::PropertyFlags flags;
    };
    // The running evaluation's budget; the engine's joins hold its address,
    // so it is declared before the engine.
    TScriptBudget* m_budget = nullptr;
    std::unique_ptr<QScriptEngine> m_engine;
    QScriptValue m_standardGlobal;
    QVector<Binding> m_standard;
    QString m_syntaxError;
    QString m_setupError;
    // The first exception a signal handler threw during the running run.
    QString m_handlerError;
    bool m_bRunning = false;
};
