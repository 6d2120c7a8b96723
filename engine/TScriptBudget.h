#pragma once
// The budgets of one script evaluation: its time and the growth of the
// process's resident memory. A timer checks them between statements; the
// built-ins that can run long on a small input (joins, array walks) check
// them inside their own loops, so one native call cannot outrun them. A
// spent budget aborts the evaluation and keeps the reason.
#include <QElapsedTimer>
#include <QString>

class QScriptEngine;

class TScriptBudget {
public:
    TScriptBudget(QScriptEngine& engine, int budgetMs, int capMb);

    // False, with the evaluation aborted, once a budget is spent. Cheap
    // enough for every step of a native loop: the resident size is read at
    // most every few milliseconds.
    bool check();
    // False, with the evaluation aborted, when a result of `bytes` cannot
    // fit in the memory budget; the call is refused before it grows.
    bool fits(double bytes);
    // Bytes of memory the evaluation may take.
    long long capBytes() const { return static_cast<long long>(m_capMb) << 20; }
    // Why the evaluation was aborted; empty while it was not.
    const QString& why() const { return m_why; }

private:
    void abort(const QString& why);

    static constexpr qint64 kMemoryCheckMs = 5;

    QScriptEngine& m_engine;
    const int m_budgetMs;
    const int m_capMb;
    const long long m_base;
    QElapsedTimer m_clock;
    qint64 m_memoryCheckedAt = -kMemoryCheckMs;
    QString m_why;
};
