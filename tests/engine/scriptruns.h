#pragma once
// Script bodies run under a script filter and under a plain engine, to
// compare the guarded built-ins with the engine's own.
#include "engine/TFilterScript.h"
#include "graphfakes.h"

#include <gtest/gtest.h>

#include <QScriptEngine>
#include <QScriptProgram>

// Describes an array-like: its length and elements, "_" for a hole.
inline const char* const kPrelude =
    "function d(o) { var s = []; for (var i = 0; i < o.length; ++i)"
    " s.push(i in o ? String(o[i]) : '_'); return o.length + '[' + s.join() + ']'; }\n";

// The answer of body (statements ending in a return) under a script filter,
// whose budget is read from the environment at each run.
inline QString underFilter(const QString& body)
{
    ensureApp();
    QObject owner;
    QScriptProgram program(
        QStringLiteral("%1function TFSETUP() {}\nfunction TFPROC() { %2 }").arg(QLatin1String(kPrelude), body),
        "t.js", 1);
    TFilterScript s(&program, "s", &owner);
    return s.proc();
}

// The same under a plain engine, with its own built-ins.
inline QString underPlainEngine(const QString& body)
{
    ensureApp();
    QScriptEngine engine;
    const QScriptValue v =
        engine.evaluate(QStringLiteral("%1(function() { %2 })()").arg(QLatin1String(kPrelude), body));
    return engine.hasUncaughtException() ? QStringLiteral("uncaught ") + v.toString() : v.toString();
}


// Body answers under a script filter as under the plain engine, where it
// must not fail.
inline void expectTheEnginesOwnAnswer(const QString& body)
{
    const QString own = underPlainEngine(body);
    EXPECT_FALSE(own.startsWith("uncaught")) << own.toStdString();
    EXPECT_EQ(underFilter(body).toStdString(), own.toStdString()) << body.toStdString();
}
