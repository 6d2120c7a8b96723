#pragma once
#include <string>

// The application's process-wide trace log and its one-line diagnostic texts.
class KvTrace {
public:
    virtual ~KvTrace();

    // One diagnostic line, formatted as the image libraries format theirs.
    static std::string traceMsg(const char* function, int line, const char* message);
};
