#pragma once
// Handles the events of the calling thread that come within about `ms`
// milliseconds, asleep while none come. Waiting loops call it instead of
// processEvents(AllEvents, ms), which returns at once when nothing is
// pending and so kept a core busy for the whole wait (on a small machine,
// the very core the awaited render threads needed).
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace eventwait {

inline void handleEvents(int ms)
{
    QTimer wake;
    wake.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // One wake-up handles one kind of source only: the rest of what is
    // pending by now too, as the plain call did.
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

} // namespace eventwait
