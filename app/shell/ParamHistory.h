#pragma once
// Undo and redo of the window's whole parameter record. The last undo entry
// is the current state; undo and redo make a record current through the
// window's applyParams and never add entries themselves.
#include "app/exchange/piParam.h"

#include <QVector>

class KvImageDataHost;

class ParamHistory {
public:
    explicit ParamHistory(KvImageDataHost* mainWindow);
    ~ParamHistory();
    ParamHistory(const ParamHistory&) = delete;
    ParamHistory& operator=(const ParamHistory&) = delete;

    // Bit 0: undo possible (more than one entry); bit 1: redo possible.
    int status() const;
    // Records a new current state and empties the redo stack. When full,
    // the oldest entry makes room.
    void add(piParam params);
    bool undo();
    bool redo();
    void clearUndo();
    void clearRedo();
    void clearAll();

    const QVector<piParam>& undoStack() const { return m_undo; }
    const QVector<piParam>& redoStack() const { return m_redo; }

private:
    QVector<piParam> m_undo;
    QVector<piParam> m_redo;
    int m_maxUndo;
    KvImageDataHost* m_mainWindow_p;
};
