/*
 * Keeps two stacks of parameter records: undo() and redo() move one record across and hand the new
 * top of m_undo to the window, while add() drops the redo side.
 */
#include "app/shell/ParamHistory.h"

#include "app/shell/KvImageDataHost.h"

ParamHistory::ParamHistory(KvImageDataHost* mainWindow)
    : m_maxUndo(1000), m_mainWindow_p(mainWindow)
{
}

ParamHistory::~ParamHistory()
{
    clearAll();
}

int ParamHistory::status() const
{
    return (m_undo.size() > 1 ? 1 : 0) | (m_redo.isEmpty() ? 0 : 2);
}

void ParamHistory::add(piParam params)
{
    clearRedo();
    // Dropping the new record instead would leave the top entry stale: the
    // next undo would skip every change since, for good.
    if (m_undo.size() >= m_maxUndo)
        m_undo.removeFirst();
    m_undo.append(params);
}

bool ParamHistory::undo()
{
    if (m_undo.size() < 2)
        return false;
    // With A, B and C in m_undo, C moves to m_redo and B is applied. The size check above keeps
    // the last remaining record in place, so last() is valid.
    m_redo.append(m_undo.takeLast());
    if (m_mainWindow_p)
        m_mainWindow_p->applyParams(m_undo.last());
    return true;
}

bool ParamHistory::redo()
{
    if (m_redo.isEmpty())
        return false;
    m_undo.append(m_redo.takeLast());
    if (m_mainWindow_p)
        m_mainWindow_p->applyParams(m_undo.last());
    return true;
}

void ParamHistory::clearUndo()
{
    while (!m_undo.isEmpty())
        m_undo.removeLast();
}

void ParamHistory::clearRedo()
{
    while (!m_redo.isEmpty())
        m_redo.removeLast();
}

void ParamHistory::clearAll()
{
    clearUndo();
    clearRedo();
}
