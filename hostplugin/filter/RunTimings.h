#pragma once

// Seconds spent in the phases of the last Start selector, for measurements.
struct RunTimings {
    double fill = 0;           // segments created, planes filled with 0xFF
    double copyIn = 0;         // editor pixels into the planes
    double launchToVerdict = 0;
    double copyBack = 0;       // checks, planes into the editor, parameters
};

extern RunTimings gLastRunTimings;

double runClockSeconds();
