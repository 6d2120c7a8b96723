/*
 * Prepares the save signals, then makes the host command's result the exit status.
 */
#include "app/fileguard/savesignals.h"
#include "hostplugin/host/HostCommand.h"

int main(int argc, char** argv)
{
    fileguard::prepareSaveSignals();
    return runHostCommand(argc, argv);
}
