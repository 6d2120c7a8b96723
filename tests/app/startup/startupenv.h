#pragma once
// The test program's application: one KVApp set up as start-up sets it up,
// over a settings store, an exchange folder and a "filters" folder of this
// program's own.
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class KVApp;

namespace startuptest {

KVApp& app();
// This program's private folders (created once, removed at exit).
QString scratchDir();
// An empty folder of the test's own under scratchDir(), as bytes.
std::string freshFolder(const char* name);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> entries(const std::string& dir);
// Empties the settings store.
void clearSettings();
// Folder beside this program where the grabs go.
QString screenshotDir();
// Runs one of the built programs (host, application) without a display,
// pointed at the built application and filter plug-in; its exit code, -100
// when it had to be killed after 90 s, -101 when it crashed. Its standard
// error goes to *err. `extraEnv` ("NAME=VALUE") adds or replaces variables.
int runBuilt(const QString& program, const QStringList& args, QString* err, const QStringList& extraEnv = {});
// Whether the programs run under the sanitizers: the checks on photographs
// (pixel values, many renders of real sizes) are left to the optimised
// build there; the charts take the same code paths.
constexpr bool sanitized()
{
#ifdef ORVELLA_SANITIZED
    return true;
#else
    return false;
#endif
}

} // namespace startuptest
