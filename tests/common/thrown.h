#pragma once
// The text of the const char* a call throws, or "" when it throws nothing.
#include <functional>
#include <string>

inline std::string thrownBy(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* e) {
        return e;
    }
    return "";
}
