/*
 * Builds a trace line and hands it to the hook, doing nothing while no hook is set.
 */
#include "pixora/image/Pixora.h"

#include <cstdio>
#include <ctime>

void (*Pixora::m_tDebug_p)(const char*) = nullptr;

std::string Pixora::traceMsg(const char* function, int line, const char* message)
{
    // Wide enough for any double printed with three decimals.
    char head[400];
    std::snprintf(head, sizeof head, "%09.3f - %d - ", static_cast<double>(std::clock()) / 1000000.0, line);
    std::string s(head);
    s += function ? function : "";
    s += " : ";
    s += message ? message : "";
    s += " - ";
    return s;
}

void Pixora::toQDebug(char* function, int line, const char* message)
{
    if (!m_tDebug_p)
        return;
    const std::string s = traceMsg(function, line, message);
    // The text lives only for this call, so a hook that keeps it must copy it.
    m_tDebug_p(s.c_str());
}
