/*
 * Stops a script that runs too long or makes the process grow too much. The constructor takes the
 * memory baseline and starts the clock; the first limit exceeded is kept in m_why, and from then
 * on check and fits return false at once.
 */
#include "engine/TScriptBudget.h"

#include <QScriptEngine>

#include <cstdio>
#include <unistd.h>

namespace {

// Resident size of the process in bytes, 0 when unknown.
long long residentBytes()
{
    long long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    const int got = std::fscanf(f, "%lld %lld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace

TScriptBudget::TScriptBudget(QScriptEngine& engine, int budgetMs, int capMb)
    : m_engine(engine), m_budgetMs(budgetMs), m_capMb(capMb), m_base(residentBytes())
{
    m_clock.start();
}

bool TScriptBudget::check()
{
    if (!m_why.isEmpty())
        return false;
    const qint64 now = m_clock.elapsed();
    if (now >= m_budgetMs) {
        abort(QStringLiteral("aborted after %1 ms").arg(m_budgetMs));
    } else if (now - m_memoryCheckedAt >= kMemoryCheckMs) {
        // The stamp starts at -5, so even a check at 0 ms reads the memory.
        m_memoryCheckedAt = now;
        // With an unknown baseline (0) only the time limit applies here.
        if (m_base > 0 && residentBytes() - m_base > capBytes())
            abort(QStringLiteral("aborted, memory grew by more than %1 MiB").arg(m_capMb));
    }
    return m_why.isEmpty();
}

bool TScriptBudget::fits(double bytes)
{
    if (!m_why.isEmpty())
        return false;
    // A cap of 2 MiB is 2 << 20 = 2097152 bytes; exactly that still fits.
    if (bytes > static_cast<double>(capBytes()))
        abort(QStringLiteral("aborted, a call would take more than %1 MiB").arg(m_capMb));
    return m_why.isEmpty();
}

void TScriptBudget::abort(const QString& why)
{
    m_why = why;
    m_engine.abortEvaluation();
}
