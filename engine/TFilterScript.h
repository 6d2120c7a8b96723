#pragma once
// A filter whose work is a script: the program's TFSETUP() runs once when the
// filter is built, its TFPROC() on every proc(), each in a fresh script
// engine that sees the filter as the global "TFILTER". Scripts are
// untrusted: errors, endless loops, re-entry and deletions of graph objects
// end in an error text, never in a hang or a crash.
#include "engine/TFilter.h"

#include <QScriptProgram>

class QScriptEngine;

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

public slots:
    QString proc() override;

private:
    QString run(const char* entry);
    QString evaluate(QScriptEngine& engine, const QString& text, bool& aborted);
    QString errorText(const QScriptEngine& engine) const;
    void dropDeferredDeletes();

    QScriptProgram m_program;
    QString m_syntaxError;
    QString m_setupError;
    bool m_bRunning = false;
};
