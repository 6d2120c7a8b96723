#pragma once
// Start-up of the application: the platform choice before the application
// object exists, the application's set-up, and the choice of road.
#include <QString>

class KVApp;
class QTranslator;

namespace startup {

// What the command line asks before any window system is touched: -h or
// --help (usage on standard output) and --version, exit 0, anywhere on the
// line. True when answered; `exitCode` is then the process's exit value.
bool answerInfoOptions(int argc, char** argv, int& exitCode);

// The usage: both forms of the command, each option, the exit values and
// where settings, presets and effect plug-ins live.
QString usageText();

// An --apply run without -v/--verbose and without KVTRACE drops Qt's and
// the engine's messages, so a successful run prints nothing. Call before the
// application object is built.
void quietenApplyRun(int argc, char** argv);

// With no display at all (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset
// or empty) Qt would abort; pick "offscreen" instead. True when it did.
// Call before the application object is built.
bool chooseHeadlessPlatform();

// Style, font and style sheet, as the window shows them (tests use it too).
// Reads the font size from the settings: call after the settings identity.
void applyLook();

// Settings identity, window icon, style, font, style sheet, trace log and
// translator, in this order. The translator is parented to the application.
void setupApplication(KVApp& app);

// Chooses and runs the road for the command line (after Qt took its own
// options): none -> host exchange; "--apply ..." -> headless render of a
// photo; one argument -> that photo; more -> the second argument's photo.
// An option this program does not know prints the usage lines on standard
// error and ends with exit value 2. Returns the process's exit value.
int run(KVApp& app, int argc, char** argv, bool noDisplay);

// The photo of a stand-alone start: the second argument, or the only one.
const char* photoArgument(int argc, char** argv);

} // namespace startup
