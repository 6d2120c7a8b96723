#pragma once
// Start-up of the application: the platform choice before the application
// object exists, the application's set-up, and the choice of road.
#include "app/shell/ApplyRequest.h"

#include <QString>

class KVApp;
class QTranslator;

namespace startup {

// The command line as read before Qt sees it.
struct CommandLine {
    bool apply = false;                // "--apply" given: the headless render
    standalone::ApplyRequest request;  // its request, when apply
    bool verbose = false;              // -v or --verbose on the window road
};

// What the command line asks before any window system is touched: -h or
// --help (usage on standard output) and --version, exit 0, anywhere on the
// line but as an option's value; on the --apply road a wrong line (usage on
// standard error, exit 2). True when answered; `exitCode` is then the
// process's exit value. Otherwise `line` tells the road.
bool readCommandLine(int argc, char** argv, CommandLine& line, int& exitCode);

// The arguments Qt may see: all on the window road, none on the --apply
// road, whose line holds none of Qt's options (they were refused above).
int qtArgumentCount(int argc, const CommandLine& line);

// The usage: both forms of the command, each option, the exit values and
// where settings, presets and effect plug-ins live.
QString usageText();

// Every road is quiet unless asked, so a run that goes well prints nothing:
// on the --apply road Qt's start-up messages are dropped, and after start-up
// without -v/--verbose and without KVTRACE Qt's and the engine's messages
// too; a fatal message is always one line on standard error, and the run
// ends with -1. The window road (-v/--verbose) and the host road
// (ORVELLA_VERBOSE not empty) drop every message but a fatal one unless
// asked or KVTRACE is set. Call before the application object is built.
void quietenMessages(int argc, const CommandLine& line);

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
// options): "--apply ..." -> headless render of a photo; none -> host
// exchange; one argument -> that photo; more -> the second argument's photo.
// On the window road -v/--verbose may stand anywhere and is not counted as
// an argument; an option this program does not know prints the usage lines
// on standard error and ends with exit value 2. Returns the process's exit
// value.
int run(KVApp& app, int argc, char** argv, const CommandLine& line, bool noDisplay);

// The photo of a stand-alone start: the second argument, or the only one.
const char* photoArgument(int argc, char** argv);

} // namespace startup
