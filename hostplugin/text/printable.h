#pragma once
#include <cstdio>
#include <string>

// Text from a file or the editor as a message may show it: control bytes
// (NUL, line breaks, escapes, DEL) as \xNN, so a message stays one line and
// is not cut at a NUL. Other bytes pass unchanged.
inline std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}
