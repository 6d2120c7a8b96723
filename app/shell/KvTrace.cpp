#include "app/shell/KvTrace.h"

#include <cstdio>
#include <ctime>

KvTrace::~KvTrace() = default;

std::string KvTrace::traceMsg(const char* function, int line, const char* message)
{
    char head[64];
    std::snprintf(head, sizeof head, "%09.3f - %d - ", clock() / 1000000.0, line);
    return std::string(head) + function + " : " + message + " - ";
}
