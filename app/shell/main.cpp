// Velmor Orvella: started by the host plug-in without arguments (host
// exchange), or with a photo to edit, or with --apply to render one headless.
#include "app/fileguard/savesignals.h"
#include "app/shell/KVApp.h"
#include "app/shell/hostroad.h"
#include "app/shell/startup.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    fileguard::prepareSaveSignals();
    startup::CommandLine line;
    int exitCode = 0;
    if (startup::readCommandLine(argc, argv, line, exitCode))
        return exitCode;
    startup::quietenMessages(argc, line);
    const bool noDisplay = startup::chooseHeadlessPlatform();
    int qtArgc = startup::qtArgumentCount(argc, line);
    KVApp app(qtArgc, argv);
    startup::setupApplication(app);
    try {
        return startup::run(app, qtArgc, argv, line, noDisplay);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmor-orvella: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "velmor-orvella: unexpected failure\n");
    }
    return -1;
}
