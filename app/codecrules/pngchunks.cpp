/*
 * Walks a PNG file chunk by chunk with stdio, and checks and unpacks chunk data through zlib.
 * After `start`, `next` reads a chunk's length and type and leaves the file at its data; the
 * caller must pass that data with `skip`, `head` or `body` before calling `next` again. The FILE's
 * position is what links these calls, while `keywordOf` and `inflated` work on bytes already in
 * memory.
 */
#include "app/codecrules/pngchunks.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace pngchunks {

uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void start(FILE* in)
{
    std::fseek(in, 8, SEEK_SET);
}

bool next(FILE* in, uint32_t& length, unsigned char type[4])
{
    unsigned char head[8];
    if (std::fread(head, 1, 8, in) != 8)
        return false;
    length = be32(head);
    std::memcpy(type, head + 4, 4);
    return length <= 0x7fffffffu && std::memcmp(type, "IEND", 4) != 0;
}

bool skip(FILE* in, uint32_t length, size_t done)
{
    // The extra 4 are the checksum: length 200 with 80 read moves 124 bytes on. A seek past the
    // end can succeed, so a cut chunk may show only when `next` reads.
    return std::fseek(in, long(length - done) + 4, SEEK_CUR) == 0;
}

bool head(FILE* in, uint32_t length, std::vector<unsigned char>& data)
{
    data.resize(std::min<size_t>(length, 80));
    const size_t got = std::fread(data.data(), 1, data.size(), in);
    data.resize(got);
    return skip(in, length, got);
}

std::string body(FILE* in, const unsigned char* type, uint32_t length, std::vector<unsigned char>& data)
{
    // Allocates the full claimed length before reading, so callers must cap `length` first.
    data.resize(length);
    unsigned char crc[4];
    if (std::fread(data.data(), 1, length, in) != length || std::fread(crc, 1, 4, in) != 4)
        return "the file ends inside it";
    // PNG's checksum covers the type and the data, not the length field.
    uLong sum = crc32(0, type, 4);
    sum = crc32(sum, data.data(), uInt(length));
    return uint32_t(sum) == be32(crc) ? std::string() : "its checksum does not match";
}

std::string keywordOf(const std::vector<unsigned char>& data, size_t& end)
{
    end = 0;
    for (size_t i = 0; i < data.size() && i < 80; ++i)
        if (data[i] == 0) {
            end = i;
            return std::string(reinterpret_cast<const char*>(data.data()), i);
        }
    // Without a NUL the leading bytes still serve as a name for messages, with `end` left at 0.
    return std::string(reinterpret_cast<const char*>(data.data()), std::min<size_t>(data.size(), 79));
}

std::string inflated(const unsigned char* in, size_t n, size_t maxBytes, std::vector<unsigned char>& out,
                     bool& tooLarge)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return "it cannot be unpacked";
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = uInt(n);
    const size_t limit = out.size() + maxBytes;
    unsigned char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof buf - z.avail_out;
        // Tested before appending, so `out` never passes the limit; exactly `maxBytes` more is
        // still accepted.
        if (out.size() + got > limit) {
            tooLarge = true;
            break;
        }
        out.insert(out.end(), buf, buf + got);
        if (rc == Z_BUF_ERROR && got > 0)
            rc = Z_OK;  // the output was full, not the input used up
    }
    inflateEnd(&z);
    // Too large comes back with an empty reason, so callers must test the flag as well. It is
    // never cleared here and has to be passed in false.
    if (tooLarge || rc == Z_STREAM_END)
        return std::string();
    if (rc == Z_BUF_ERROR)
        return "its compressed data is cut short";
    return "its compressed data is corrupt";
}

std::string listed(const std::vector<std::string>& names, size_t count)
{
    std::string out;
    for (size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() && count == names.size() ? " and " : ", ") + names[i];
    if (count > names.size())
        out += " and " + std::to_string(count - names.size()) + " more";
    return out;
}

} // namespace pngchunks
