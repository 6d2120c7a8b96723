#pragma once

// The orvella-host command line:
//   orvella-host about
//   orvella-host run IN OUT [--params FILE] [--dialog] [--plip] [--rect t,l,b,r] [--plugin PATH] [-v]
// Exit codes: 0 accepted, 1 error, 2 cancelled.
int runHostCommand(int argc, char** argv);
