#pragma once
// The controls' pictures and style sheets live in the static core library,
// so its widgets register them before first use.
#include <QString>

void initControlsResources();

// A style sheet of the resources as Latin-1 text; empty when missing.
QString readStyleSheet(const QString& path);
