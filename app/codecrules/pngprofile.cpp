#include "app/codecrules/pngprofile.h"

#include "app/codecrules/iccdescription.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include <zlib.h>

namespace pngprofile {
namespace {

uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The chunk's keyword: at most 79 bytes before its NUL (`end` at the NUL), or
// `end` 0 when no NUL comes in time.
std::string keywordOf(const std::vector<unsigned char>& data, size_t& end)
{
    end = 0;
    for (size_t i = 0; i < data.size() && i < 80; ++i)
        if (data[i] == 0) {
            end = i;
            return std::string(reinterpret_cast<const char*>(data.data()), i);
        }
    return std::string(reinterpret_cast<const char*>(data.data()), std::min<size_t>(data.size(), 79));
}

// The zlib stream into `out`, at most `maxBytes`; a reason when it is not whole.
std::string inflated(const unsigned char* in, size_t n, size_t maxBytes, std::vector<unsigned char>& out,
                     bool& tooLarge)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return "it cannot be unpacked";
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = uInt(n);
    unsigned char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof buf - z.avail_out;
        if (out.size() + got > maxBytes) {
            tooLarge = true;
            break;
        }
        out.insert(out.end(), buf, buf + got);
        if (rc == Z_BUF_ERROR && got > 0)
            rc = Z_OK;  // the output was full, not the input used up
    }
    inflateEnd(&z);
    if (tooLarge || rc == Z_STREAM_END)
        return std::string();
    if (rc == Z_BUF_ERROR)
        return "its compressed data is cut short";
    return "its compressed data is corrupt";
}

// The first iCCP chunk's data (keyword, method, zlib stream) into `found`.
void unpack(const std::vector<unsigned char>& data, size_t maxBytes, Found& found)
{
    size_t end = 0;
    found.name = keywordOf(data, end);
    if (end == 0 && (data.empty() || data[0] != 0)) {
        found.damage = "its name is not ended";
        return;
    }
    if (end + 1 >= data.size()) {
        found.damage = "it holds no profile";
        return;
    }
    if (data[end + 1] != 0) {
        found.damage = "it names compression method " + std::to_string(data[end + 1]) + ", which is unknown";
        return;
    }
    found.damage = inflated(data.data() + end + 2, data.size() - end - 2, maxBytes, found.icc, found.tooLarge);
    if (!found.damage.empty() || found.tooLarge)
        return;
    if (found.icc.size() < 4) {
        found.damage = "it holds no profile";
        return;
    }
    const uint32_t declared = be32(found.icc.data());
    if (declared > found.icc.size())
        found.damage = "the profile says it has " + std::to_string(declared) + " bytes but holds " +
                       std::to_string(found.icc.size());
}

// Chunk data of `length` bytes and its checksum; a reason when not whole.
std::string chunkData(FILE* in, const unsigned char* type, uint32_t length, std::vector<unsigned char>& data)
{
    data.resize(length);
    unsigned char crc[4];
    if (std::fread(data.data(), 1, length, in) != length || std::fread(crc, 1, 4, in) != 4)
        return "the file ends inside it";
    uLong sum = crc32(0, type, 4);
    sum = crc32(sum, data.data(), uInt(length));
    return uint32_t(sum) == be32(crc) ? std::string() : "its checksum does not match";
}

// A trial write of the header with the profile, nothing written out.
struct Trial {
    std::string message;
    bool srgb = false;
};

void trialError(png_structp png, png_const_charp message)
{
    auto* trial = static_cast<Trial*>(png_get_error_ptr(png));
    if (trial->message.empty() && message)
        trial->message = message;
    png_longjmp(png, 1);
}

void trialWarning(png_structp, png_const_charp)
{
}

void discard(png_structp, png_bytep, size_t)
{
}

void noFlush(png_structp)
{
}

// 1 when libpng refuses the profile, else 0; only plain data across setjmp.
int tryHeader(png_structp png, png_infop info, int width, int height, int bits, int colourType,
              const std::vector<unsigned char>* icc, bool lenient, Trial* trial)
{
    if (setjmp(png_jmpbuf(png)))
        return 1;
    if (lenient)
        png_set_benign_errors(png, 1);
    png_set_write_fn(png, nullptr, discard, noFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bits, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, icc->data(), png_uint_32(icc->size()));
    png_write_info(png, info);
    trial->srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
    return 0;
}

} // namespace

Found read(FILE* in, size_t maxBytes)
{
    Found found;
    int seen = 0;
    // A profile cannot compress much below its size; its chunk a little above.
    const size_t maxChunk = maxBytes + maxBytes / 64 + 4096;
    std::fseek(in, 8, SEEK_SET);
    unsigned char head[8];
    std::vector<unsigned char> data;
    while (std::fread(head, 1, 8, in) == 8) {
        const uint32_t length = be32(head);
        const unsigned char* type = head + 4;
        if (length > 0x7fffffffu || std::memcmp(type, "IEND", 4) == 0)
            break;  // the first is libpng's to refuse
        if (std::memcmp(type, "iCCP", 4) != 0) {
            if (std::fseek(in, long(length) + 4, SEEK_CUR) != 0)
                break;
            continue;
        }
        if (++seen > 1) {
            size_t end = 0;
            data.resize(std::min<size_t>(length, 80));
            const size_t got = std::fread(data.data(), 1, data.size(), in);
            data.resize(got);
            found.leftOut.push_back("another colour profile \"" + keywordOf(data, end) + "\" (iCCP chunk of " +
                                    std::to_string(length) + " bytes) is left out; the first one is used");
            if (std::fseek(in, long(length - got) + 4, SEEK_CUR) != 0)
                break;
            continue;
        }
        if (length > maxChunk) {
            found.tooLarge = true;
            break;
        }
        found.damage = chunkData(in, type, length, data);
        size_t end = 0;
        found.name = keywordOf(data, end);
        if (found.damage.empty())
            unpack(data, maxBytes, found);
        if (found.tooLarge)
            break;
    }
    std::clearerr(in);
    std::rewind(in);
    if (!found.damage.empty() || found.tooLarge)
        found.icc.clear();
    return found;
}

void skipInLibpng(png_structp png)
{
    static const png_byte iccp[5] = {'i', 'C', 'C', 'P', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, iccp, 1);
}

Use use(int width, int height, int bits, int colourType, const std::vector<unsigned char>& icc, std::string& why)
{
    if (icc.empty())
        return Use::Keep;
    for (int lenient = 0; lenient < 2; ++lenient) {
        Trial trial;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trial, trialError, trialWarning);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!info) {
            png_destroy_write_struct(&png, nullptr);
            why = "out of memory";
            return Use::Drop;
        }
        const int refused = tryHeader(png, info, width, height, bits, colourType, &icc, lenient != 0, &trial);
        png_destroy_write_struct(&png, &info);
        if (!lenient && !refused)
            return Use::Keep;
        if (!lenient)
            why = trial.message.empty() ? "no reason given" : trial.message;
        else if (!refused && trial.srgb)
            return Use::AsSrgb;
    }
    return Use::Drop;
}

std::string droppedText(const std::vector<unsigned char>& icc, const std::string& why)
{
    return "the PNG file is saved without its colour profile " + iccdescription::named(icc.data(), icc.size()) +
           ", which libpng refuses: " + why;
}

} // namespace pngprofile
