#include "hostplugin/host/HostCommand.h"

int main(int argc, char** argv)
{
    return runHostCommand(argc, argv);
}
