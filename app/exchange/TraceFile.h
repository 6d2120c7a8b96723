#pragma once
#include <string>

// The plain trace file shared by the host plug-in and the application, on
// only while the environment variable KVTRACE is set (even empty). Each call
// opens, writes one line and closes again, so the two processes' lines
// interleave whole. The file is "/tmp/kvtrace.txt" ($ORVELLA_IPC_BASE
// replaces "/tmp" for tests); it is written only when it is a regular file
// of ours with a single link, never through a symbolic link; anything else
// there turns the trace off with one line on stderr.

// Starts the file anew: "<label> new session" and the system block.
void KVTRACE_INIT(const char* label);

// One line "<label> - <value>" in the formats %p, %e, %s and %d.
void KVTRACE(const char* label, const void* value);
void KVTRACE(const char* label, double value);
void KVTRACE(const char* label, const char* value);
void KVTRACE(const char* label, int value);

// Where the trace file lies.
std::string kvTraceFilePath();
