#pragma once
// The test program's application: one KVApp set up as start-up sets it up,
// over a settings store, an exchange folder and a "filters" folder of this
// program's own.
#include <QString>

class KVApp;

namespace startuptest {

KVApp& app();
// This program's private folders (created once, removed at exit).
QString scratchDir();
// Empties the settings store.
void clearSettings();
// Folder beside this program where the grabs go.
QString screenshotDir();

} // namespace startuptest
