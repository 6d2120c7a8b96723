#pragma once
// A bare filter for graph tests: proc() counts its calls and succeeds.
#include "engine/TFilter.h"

#include <QCoreApplication>

// Script engines need an application object; tests make one once.
inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "test_engine";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

class PlainFilter : public TFilter {
public:
    PlainFilter(const QString& key, QObject* context) : TFilter(key, context) {}
    QString proc() override
    {
        ++procs;
        return QString();
    }
    int procs = 0;
    bool updateView(int id) const { return m_updateView[id]; }
    bool updateViewPrev(int id) const { return m_updateViewPrev[id]; }
    int dec() const { return m_dec; }
    bool cancelled() const { return m_bCancel; }
};
