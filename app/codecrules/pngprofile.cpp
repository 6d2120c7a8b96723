/*
 * Reads the colour profile out of a PNG file and decides how a writer may store one. `read` walks
 * the chunks, checks and unpacks the first iCCP chunk through `unpack`, and lets `Further` tally
 * the later ones for a single message. `use` asks libpng itself: it writes a header with the
 * profile to a sink that discards the bytes, first strictly and then leniently, and derives the
 * answer from the two outcomes. Libpng errors in these trials come back through `trialError`'s
 * long jump into `tryHeader`.
 */
#include "app/codecrules/pngprofile.h"

#include "app/codecrules/iccdescription.h"
#include "app/codecrules/pngchunks.h"
#include "hostplugin/text/printable.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>

namespace pngprofile {
namespace {

// The first iCCP chunk's data (keyword, method, zlib stream) into `found`.
void unpack(const std::vector<unsigned char>& data, size_t maxBytes, Found& found)
{
    size_t end = 0;
    found.name = pngchunks::keywordOf(data, end);
    // `end` is 0 both when no NUL came and when the first byte is the NUL; data[0] tells them
    // apart, so an empty keyword passes.
    if (end == 0 && (data.empty() || data[0] != 0)) {
        found.damage = "its name is not ended";
        return;
    }
    // For the keyword "abc" the NUL is at 3, the method byte at 4 and the zlib stream starts at 5.
    if (end + 1 >= data.size()) {
        found.damage = "it holds no profile";
        return;
    }
    if (data[end + 1] != 0) {
        found.damage = "it names compression method " + std::to_string(data[end + 1]) + ", which is unknown";
        return;
    }
    found.damage = pngchunks::inflated(data.data() + end + 2, data.size() - end - 2, maxBytes, found.icc, found.tooLarge);
    if (!found.damage.empty() || found.tooLarge)
        return;
    found.damage = iccdescription::sizeProblem(found.icc.data(), found.icc.size());
}

// The iCCP chunks after the first: a file may hold millions, so they are
// counted, and only the first few named.
struct Further {
    static constexpr size_t kNamed = 3;
    size_t count = 0;
    uint64_t bytes = 0;
    std::vector<std::string> names;

    void add(const std::string& keyword, uint32_t length)
    {
        ++count;
        bytes += length;
        // Further names are dropped, while count and bytes go on growing, so memory stays bounded
        // however many chunks follow.
        if (names.size() < kNamed)
            names.push_back("\"" + printable(keyword) + "\"");
    }

    std::string line() const
    {
        if (count == 0)
            return std::string();
        if (count == 1)
            return "another colour profile " + names[0] + " (iCCP chunk of " + std::to_string(bytes) +
                   " bytes) is left out; the first one is used";
        return std::to_string(count) + " other colour profiles (" + pngchunks::listed(names, count) +
               "; iCCP chunks of " + std::to_string(bytes) + " bytes in all) are left out; the first one is used";
    }
};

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
    // A libpng error handler must not return; this lands at the setjmp in `tryHeader`, which then
    // returns 1.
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
    // Has to be set before the libpng calls below, as an error in them jumps back here.
    if (setjmp(png_jmpbuf(png)))
        return 1;
    // Benign errors become warnings, so libpng carries on past a profile it would otherwise refuse
    // and can still mark the image as sRGB.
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
    Further further;
    int seen = 0;
    // A profile cannot compress much below its size; its chunk a little above.
    const size_t maxChunk = maxBytes + maxBytes / 64 + 4096;
    pngchunks::start(in);
    uint32_t length = 0;
    unsigned char type[4];
    std::vector<unsigned char> data;
    while (pngchunks::next(in, length, type)) {
        if (std::memcmp(type, "iCCP", 4) != 0) {
            if (!pngchunks::skip(in, length, 0))
                break;
            continue;
        }
        // The walk goes on after the first iCCP chunk just to count the others, reading no more
        // than their keyword.
        if (++seen > 1) {
            size_t end = 0;
            const bool more = pngchunks::head(in, length, data);
            further.add(pngchunks::keywordOf(data, end), length);
            if (!more)
                break;
            continue;
        }
        // Must come before `body`, which allocates whatever length the chunk claims. Later iCCP
        // chunks are then not counted, as the walk ends here.
        if (length > maxChunk) {
            found.tooLarge = true;
            break;
        }
        found.damage = pngchunks::body(in, type, length, data);
        size_t end = 0;
        // Set here too because `unpack` is skipped for a damaged chunk, and a message may still
        // want its name.
        found.name = pngchunks::keywordOf(data, end);
        if (found.damage.empty())
            unpack(data, maxBytes, found);
        if (found.tooLarge)
            break;
    }
    std::clearerr(in);
    std::rewind(in);
    found.leftOut = further.line();
    // Unpacking appends as it goes, so a cut stream leaves partial bytes behind. Clearing them
    // keeps the rule that a filled `icc` was read whole.
    if (!found.damage.empty() || found.tooLarge)
        found.icc.clear();
    return found;
}

void skipInLibpng(png_structp png)
{
    // libpng takes five bytes a name, four letters and a NUL, so 25 bytes / 5 gives 5 chunk types.
    static const png_byte chunks[] = {'i', 'C', 'C', 'P', 0, 't', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0,
                                      'i', 'T', 'X', 't', 0, 's', 'P', 'L', 'T', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, chunks, int(sizeof chunks / 5));
}

Use use(int width, int height, int bits, int colourType, const std::vector<unsigned char>& icc, std::string& why)
{
    if (icc.empty())
        return Use::Keep;
    // Pass 0 is strict and pass 1 lenient. Each has its own write struct, since one that ended in
    // an error is not fit for reuse.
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
        // The reason is the strict pass's, so `why` is also filled when the answer is AsSrgb. In
        // the lenient pass success alone is not enough: without the sRGB mark the profile is still
        // dropped.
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
