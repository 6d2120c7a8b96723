#pragma once
// Hand-made little-endian TIFF files for the readers' robustness tests: a
// grey 8-bit picture whose directory says what a test needs, however wrong.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace craftedtiff {

struct Directory {
    uint32_t width = 40, height = 40;
    uint32_t tileWidth = 0, tileHeight = 0;  // 0: one strip
    uint32_t iccCount = 0;                   // bytes the ICC tag declares
    uint32_t iccPresent = 0;                 // bytes of it really in the file
    uint16_t iccType = 7;                    // the tag's type (7 undefined, 3 short)
    uint32_t iccDeclares = 0;                // the profile's own size field; 0: iccCount
};

inline void write(const std::string& path, const Directory& s)
{
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = uint8_t(v >> (8 * i));
    };
    const bool tiled = s.tileWidth && s.tileHeight;
    // The whole strip or tile; a little data only for a tile of absurd size.
    const uint64_t claimed = tiled ? uint64_t(s.tileWidth) * s.tileHeight : uint64_t(s.width) * s.height;
    const uint32_t pixels = claimed <= (1u << 20) ? uint32_t(claimed) : 64;
    out = {'I', 'I', 42, 0};
    u32(8);
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> e = {{256, 4, 1, s.width}, {257, 4, 1, s.height}, {258, 3, 1, 8}, {259, 3, 1, 1},
                            {262, 3, 1, 1},       {277, 3, 1, 1}};
    if (tiled) {
        e.push_back({322, 4, 1, s.tileWidth});
        e.push_back({323, 4, 1, s.tileHeight});
        e.push_back({324, 4, 1, 0});
        e.push_back({325, 4, 1, pixels});
    } else {
        e.insert(e.begin() + 5, {273, 4, 1, 0});
        e.push_back({278, 4, 1, s.height});
        e.push_back({279, 4, 1, pixels});
    }
    if (s.iccCount)
        e.push_back({34675, s.iccType, s.iccCount, 0});
    u16(uint32_t(e.size()));
    std::vector<size_t> offsetAt(e.size());
    for (size_t i = 0; i < e.size(); ++i) {
        u16(e[i].tag);
        u16(e[i].type);
        u32(e[i].count);
        offsetAt[i] = out.size();
        u32(e[i].value);
    }
    u32(0);
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i].tag == 273 || e[i].tag == 324) {
            put32(offsetAt[i], uint32_t(out.size()));
            out.insert(out.end(), pixels, 0x80);
        } else if (e[i].tag == 34675) {
            put32(offsetAt[i], uint32_t(out.size()));
            // Short values stay below 256, so libtiff could take them as bytes.
            // Bytes begin with the profile's size, big-endian.
            const uint32_t declares = s.iccDeclares ? s.iccDeclares : s.iccCount;
            for (uint32_t k = 0; k < s.iccPresent; ++k)
                out.push_back(s.iccType == 3 ? (k % 2 ? 0 : uint8_t(k))
                                             : k < 4 ? uint8_t(declares >> (24 - 8 * k)) : uint8_t(k));
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

} // namespace craftedtiff
