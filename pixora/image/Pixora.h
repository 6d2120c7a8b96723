#pragma once
// The libraries' trace lines and the hook through which the engine receives
// them. Static members only.
#include <string>

class Pixora {
public:
    Pixora() = delete;

    // "%09.3f" processor seconds, " - <line> - ", function, " : ", message, " - ".
    static std::string traceMsg(const char* function, int line, const char* message);
    static void toQDebug(char* function, int line, const char* message);

    static void (*m_tDebug_p)(const char*);
};
