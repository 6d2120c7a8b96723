#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

namespace printabletext {

// Length of the well-formed UTF-8 sequence at text[at] of a character that
// is not a control (C1 controls count as controls), else 0.
inline size_t utf8Length(const std::string& text, size_t at)
{
    const unsigned char b = static_cast<unsigned char>(text[at]);
    const size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || at + n > text.size())
        return 0;
    unsigned cp = b & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[at + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    const unsigned least[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace printabletext

// Text from a file or the editor as a message may show it: control bytes
// (NUL, line breaks, escapes, DEL, C1 controls) and bytes that are no UTF-8
// as \xNN, so a message stays one line, is not cut at a NUL and cannot
// drive the terminal. Other text passes unchanged.
inline std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        size_t n = b >= 0x20 && b < 0x7F ? 1 : printabletext::utf8Length(text, i);
        if (n > 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
        ++i;
    }
    return out;
}
