#pragma once
// Failure texts of the library, built at run time from the real cause. A
// caller may keep the thrown pointer as long as it likes: each distinct text
// is stored once for the rest of the process (there are few distinct ones).
#include <string>

// The stored copy of `text`.
const char* lastingText(const std::string& text);

// "<what>: <errno text>", ending in " (disk full?)" only for ENOSPC and EDQUOT.
const char* ioFailure(const char* what, int err);

// "<what>: <detail>" (just `what` without a detail).
const char* failureText(const char* what, const std::string& detail);
