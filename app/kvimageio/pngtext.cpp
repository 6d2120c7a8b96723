/*
 * Collects the text chunks of a PNG file in a pass of its own, before libpng sees the stream.
 * read() walks the chunks, and parse() checks each text chunk and unpacks it into a PngText within
 * the room that is left. Kept texts use up that room. Chunks past the limits are counted and named
 * in the returned line, while damaged ones are dropped silently. Nothing here fails the load, and
 * the stream is rewound at the end for the next reader.
 */
#include "app/kvimageio/pngtext.h"

#include "app/codecrules/pngchunks.h"
#include "hostplugin/text/printable.h"

#include <algorithm>
#include <cstring>

#include <png.h>

namespace pngtext {
namespace {

enum class Outcome { Kept, Damaged, TooLarge };

// The chunks left out: counted, the first few named.
struct LeftOut {
    // Only the names are limited, so thousands of chunks left out still give a short line with the
    // full count.
    static constexpr size_t kNamed = 3;
    size_t count = 0;
    std::vector<std::string> names;

    void add(const unsigned char* type, const std::string& keyword)
    {
        ++count;
        if (names.size() < kNamed)
            names.push_back(std::string(reinterpret_cast<const char*>(type), 4) + " \"" + printable(keyword) + "\"");
    }

    std::string line() const
    {
        if (count == 0)
            return std::string();
        return std::to_string(count) + (count == 1 ? " text chunk" : " text chunks") +
               " left out, past the 16 MiB and 1000 chunks of text kept from a PNG file, so a save writes the "
               "file without " + (count == 1 ? "it: " : "them: ") + pngchunks::listed(names, count);
    }
};

// The bytes from `at` to the next NUL or the end; `at` then at that NUL.
std::string cString(const std::vector<unsigned char>& d, size_t& at)
{
    // `at` may lie past the end, because parse() steps over a NUL that may not be there. It is
    // pulled back to the end, which gives an empty string.
    const size_t from = std::min(at, d.size());
    at = from;
    while (at < d.size() && d[at] != 0)
        ++at;
    return std::string(reinterpret_cast<const char*>(d.data()) + from, at - from);
}

// The text of bytes [from, end): to its first NUL, as libpng hands texts on.
std::string textOf(const unsigned char* p, size_t n)
{
    const void* nul = std::memchr(p, 0, n);
    return std::string(reinterpret_cast<const char*>(p), nul ? size_t(static_cast<const unsigned char*>(nul) - p) : n);
}

// The zlib stream from `at` as the text, within `room` bytes.
Outcome inflateText(const std::vector<unsigned char>& d, size_t at, size_t room, std::string& text)
{
    std::vector<unsigned char> out;
    bool tooLarge = false;
    // A non-empty result is a damage report. It is checked before the size, so a broken stream
    // counts as damaged and not as too large.
    if (!pngchunks::inflated(d.data() + at, d.size() - at, room, out, tooLarge).empty())
        return Outcome::Damaged;
    if (tooLarge)
        return Outcome::TooLarge;
    text = textOf(out.data(), out.size());
    return Outcome::Kept;
}

// libpng's writer refuses a keyword with no printable Latin-1 letter: kept,
// it would fail the save of the whole picture.
bool writable(const std::string& key)
{
    for (const char c : key) {
        const unsigned char b = static_cast<unsigned char>(c);
        // 33 to 126 and 161 to 255 are the visible Latin-1 characters. Space and no-break space
        // (160) alone are not enough, and neither is an empty key.
        if ((b > 32 && b < 127) || b >= 161)
            return true;
    }
    return false;
}

// The chunk's text in `t` as libpng would read it, within `room` bytes.
Outcome parse(const unsigned char* type, const std::vector<unsigned char>& d, size_t room, PngText& t)
{
    // After the key is read, `at` stands on its NUL, or on the end if there is none.
    size_t at = 0;
    t.key = cString(d, at);
    if (!writable(t.key))
        return Outcome::Damaged;
    const bool plain = std::memcmp(type, "tEXt", 4) == 0, international = std::memcmp(type, "iTXt", 4) == 0;
    if (plain) {
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        // A chunk without a NUL is all keyword and gets an empty text.
        t.text = at < d.size() ? textOf(d.data() + at + 1, d.size() - at - 1) : std::string();
    } else if (t.key.empty() || t.key.size() > 79 || at + 3 > d.size()) {
        // Compressed and international chunks need the key's NUL and at least two more bytes.
        // Keywords are limited to 79 bytes by the PNG standard.
        return Outcome::Damaged;
    } else if (!international) {
        // Method 0, deflate, is the only one PNG defines; the stream starts right after this byte.
        if (d[at + 1] != 0)
            return Outcome::Damaged;
        t.compression = PNG_TEXT_COMPRESSION_zTXt;
        // Tested before the subtraction below, which would wrap around in unsigned arithmetic.
        if (t.key.size() > room)
            return Outcome::TooLarge;
        const Outcome o = inflateText(d, at + 2, room - t.key.size(), t.text);
        if (o != Outcome::Kept)
            return o;
    } else {
        const bool compressed = d[at + 1] != 0;
        // Five bytes are the least possible: the key's NUL, flag, method, and the NULs of language
        // and translated key. The method matters only when the flag is set.
        if (at + 5 > d.size() || (compressed && (d[at + 1] != 1 || d[at + 2] != 0)))
            return Outcome::Damaged;
        at += 3;
        t.lang = cString(d, at);
        ++at;
        t.langKey = cString(d, at);
        ++at;
        t.compression = compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
        const size_t prefix = t.key.size() + t.lang.size() + t.langKey.size();
        // A missing NUL leaves `at` one past the end and is caught here. Standing exactly at the
        // end is an empty text, which is fine uncompressed, but a compressed text needs a stream.
        if (compressed ? at >= d.size() : at > d.size())
            return Outcome::Damaged;
        if (prefix > room)
            return Outcome::TooLarge;
        if (!compressed)
            t.text = textOf(d.data() + at, d.size() - at);
        else if (const Outcome o = inflateText(d, at, room - prefix, t.text); o != Outcome::Kept)
            return o;
    }
    // An empty text is stored uncompressed, keeping its kind: iTXt constants are above 0 and stay
    // iTXt, while zTXt is 0 and becomes plain tEXt.
    if (t.text.empty())
        t.compression = t.compression > 0 ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
    // Plain and uncompressed texts are measured only here. This check also guarantees that the
    // subtraction in read() cannot go below zero.
    return t.key.size() + t.lang.size() + t.langKey.size() + t.text.size() > room ? Outcome::TooLarge
                                                                                   : Outcome::Kept;
}

bool isText(const unsigned char* type)
{
    return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
}

} // namespace

std::string read(FILE* in, std::vector<PngText>& texts)
{
    texts.clear();
    LeftOut leftOut;
    size_t room = kMaxBytes;
    pngchunks::start(in);
    uint32_t length = 0;
    unsigned char type[4];
    std::vector<unsigned char> data;
    while (pngchunks::next(in, length, type)) {
        if (!isText(type)) {
            if (!pngchunks::skip(in, length, 0))
                break;
            continue;
        }
        // No chunk is read whole that could not fit: compressed text is
        // never much larger than the text it holds.
        if (texts.size() == kMaxChunks || length > room + room / 64 + 4096) {
            size_t end = 0;
            // Only the start is read, enough to name the chunk; false ends the walk.
            const bool more = pngchunks::head(in, length, data);
            leftOut.add(type, pngchunks::keywordOf(data, end));
            if (!more)
                break;
            continue;
        }
        // A chunk with a reported fault is dropped without a count, and the walk goes on to the
        // next.
        if (!pngchunks::body(in, type, length, data).empty())
            continue;
        PngText t;
        const Outcome o = parse(type, data, room, t);
        // Only size is reported. The key is cut to 79 bytes because a plain chunk's key has not
        // been checked for length.
        if (o == Outcome::TooLarge)
            leftOut.add(type, t.key.substr(0, 79));
        if (o != Outcome::Kept)
            continue;
        room -= t.key.size() + t.lang.size() + t.langKey.size() + t.text.size();
        texts.push_back(std::move(t));
    }
    // The walk may have run into the end of the file; libpng must start from the first byte with a
    // clear stream.
    std::clearerr(in);
    std::rewind(in);
    return leftOut.line();
}

} // namespace pngtext
