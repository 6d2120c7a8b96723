/*
 * Sends trace text to qDebug with quoting off; fxTrace returns its stream for further values.
 */
#include "engine/trace.h"

#include "pixora/image/Pixora.h"

QDebug fxTrace(const char* function, int line, const char* message)
{
    QDebug d = qDebug().noquote();
    d << Pixora::traceMsg(function, line, message).c_str();
    return d;
}

void qDebugFunc(const char* text)
{
    qDebug().noquote() << text;
}
