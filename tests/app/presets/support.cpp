// The main-window tests' rig: application object, plug-ins in a "filters"
// folder beside this program, a window over a generated chart.
#include "app/window/windowsupport.cpp"
