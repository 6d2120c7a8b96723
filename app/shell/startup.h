#pragma once
// Start-up of the application: the platform choice before the application
// object exists, the application's set-up, and the choice of road.
class KVApp;
class QTranslator;

namespace startup {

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
// Returns the process's exit value.
int run(KVApp& app, int argc, char** argv, bool noDisplay);

// The photo of a stand-alone start: the second argument, or the only one.
const char* photoArgument(int argc, char** argv);

} // namespace startup
