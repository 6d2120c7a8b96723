/*
 * Pulls a readable name out of raw ICC profile bytes and words it for messages. `of` walks the tag
 * table behind the 128-byte header to the first "desc" entry, checks its range and decodes it by
 * the type stored in the tag itself. `named` wraps that result, while `sizeProblem` looks at the
 * header's size field alone.
 */
#include "app/codecrules/iccdescription.h"

#include <cstdint>
#include <cstring>

namespace iccdescription {
namespace {

uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::string printable(std::string s)
{
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    // Runs after the replacement, so "AB\n " becomes "AB? " and then "AB?".
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

std::string of(const unsigned char* icc, size_t size)
{
    if (!icc || size < 132)
        return std::string();
    const uint32_t count = be32(icc + 128);
    // Dividing avoids the wrap that 12 * count could have: 156 bytes leave room for (156 - 132) /
    // 12 = 2 entries.
    if (count > (size - 132) / 12)
        return std::string();
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = icc + 132 + 12 * i;
        if (std::memcmp(entry, "desc", 4) != 0)
            continue;
        const uint32_t at = be32(entry + 4), len = be32(entry + 8);
        // `at` is tested first so that `size - at` cannot wrap; 12 bytes cover the v2 type,
        // reserved word and count.
        if (at > size || len > size - at || len < 12)
            return std::string();
        const unsigned char* tag = icc + at;
        if (std::memcmp(tag, "desc", 4) == 0) {  // v2: ASCII count, then the text
            const uint32_t n = be32(tag + 8);
            if (n > len - 12)
                return std::string();
            const char* text = reinterpret_cast<const char*>(tag + 12);
            return printable(std::string(text, strnlen(text, n)));
        }
        if (std::memcmp(tag, "mluc", 4) == 0 && len >= 28) {  // v4: first record, UTF-16BE
            const uint32_t n = be32(tag + 20), off = be32(tag + 24);
            if (off > len || n > len - off)
                return std::string();
            std::string s;
            // 00 41 gives 'A' and 20 AC gives '?'; a zero unit ends the text and an odd last byte
            // is ignored.
            for (uint32_t k = 0; k + 1 < n && (tag[off + k] || tag[off + k + 1]); k += 2)
                s += tag[off + k] == 0 ? char(tag[off + k + 1]) : '?';
            return printable(s);
        }
        return std::string();
    }
    return std::string();
}

std::string named(const unsigned char* icc, size_t size)
{
    const std::string name = of(icc, size);
    return "\"" + (name.empty() ? std::string("unnamed") : name) + "\" (" + std::to_string(size) + " bytes)";
}

std::string sizeProblem(const unsigned char* icc, size_t size)
{
    if (!icc || size < 4)
        return "it holds no profile";
    const uint32_t declared = be32(icc);
    if (declared > size)
        return "the profile says it has " + std::to_string(declared) + " bytes but holds " + std::to_string(size);
    return std::string();
}

} // namespace iccdescription
