#pragma once
// Engine trace lines: the image library's line head on the Qt debug stream,
// with the caller's values appended blank-separated.
#include <QDebug>

QDebug fxTrace(const char* function, int line, const char* message);

#define FX_TRACE(message) fxTrace(__func__, __LINE__, message)

// The image library's trace hook while an effect chain exists.
void qDebugFunc(const char* text);
