/*
 * Reads and writes PNG through libpng, turning its error jumps into thrown texts. A load makes
 * separate passes over the same stream for the header, the profile and the texts, each leaving it
 * ready for the next, and then lets libpng decode the pixels into the sink. A save first decides
 * what becomes of the profile, then writes header, metadata and rows pulled from the source.
 * decode() and encode() hold the jump targets and return a failure text, while their callers own
 * the libpng structs and the row buffers, so that cleanup happens on every path.
 */
#include "app/kvimageio/pngfile.h"

#include "app/codecrules/pngprofile.h"
#include "app/kvimageio/failuretext.h"
#include "app/kvimageio/pngtext.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

namespace {

// Stands in for libpng's default handler, which prints to stderr.
void quietWarning(png_structp, png_const_charp)
{
}

// An error handler must not return to libpng; this jumps to the setjmp in decode().
void quietError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// The size from the header, checked before libpng allocates its rows.
void precheck(FILE* in)
{
    // 25 bytes reach just past the depth: 8 of signature, 4 of chunk length, 4 of type, 4 each of
    // width and height, 1 of depth. Hence the offsets 12, 16, 20 and 24 below.
    unsigned char head[25] = {};
    const size_t n = std::fread(head, 1, sizeof head, in);
    std::rewind(in);
    if (n < sizeof head || std::memcmp(head + 12, "IHDR", 4) != 0)
        throw "kvImageLoad: corrupt or truncated PNG file";
    // PNG numbers are big-endian: 00 00 01 00 is 256. The casts keep a high byte of 128 or more
    // from shifting into an int's sign bit.
    auto be32 = [&](int at) {
        return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) | (uint32_t(head[at + 2]) << 8) | head[at + 3];
    };
    PixelSink::checkSize(be32(16), be32(20), head[24] == 16 ? 16 : 8);
}

// Runs after png_read_end(), so chunks that follow the pixel data are included. A getter returns 0
// for an absent chunk, which leaves its has-flag false.
void readMetadata(png_structp png, png_infop info, ImageFile& file)
{
    file.hasSrgb = png_get_sRGB(png, info, &file.srgbIntent) != 0;
    png_fixed_point g = 0;
    // libpng's fixed-point values count in units of 1/100000, so a gamma of 1/2.2 is 45455. They
    // are kept as integers and written back without rounding.
    file.hasGamma = png_get_gAMA_fixed(png, info, &g) != 0;
    file.gamma = g;
    png_fixed_point c[8] = {};
    file.hasChrm = png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
    for (int i = 0; i < 8; ++i)
        file.chrm[i] = c[i];
    png_uint_32 px = 0, py = 0;
    file.hasPhys = png_get_pHYs(png, info, &px, &py, &file.physUnit) != 0;
    file.physX = px;
    file.physY = py;
    png_timep time = nullptr;
    if (png_get_tIME(png, info, &time) && time) {
        file.hasTime = true;
        const uint16_t t[6] = {time->year, time->month, time->day, time->hour, time->minute, time->second};
        std::copy(t, t + 6, file.timeValues);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifLen = 0;
    // The pointer refers to memory of the info struct, so the bytes are copied before loadPng()
    // destroys it.
    if (png_get_eXIf_1(png, info, &exifLen, &exif) && exif && exifLen > 0)
        file.exif.assign(exif, exif + exifLen);
}

// `buf` and `rows` belong to the caller because an error jump skips destructors here; as locals
// they could leak. Exceptions from the size check or the sink pass through to loadPng().
const char* decode(FILE* in, ImageFile& file, PixelSink& sink, png_structp png, png_infop info,
                   std::vector<unsigned char>& buf, std::vector<png_bytep>& rows)
{
    // libpng errors below land here with a nonzero value.
    if (setjmp(png_jmpbuf(png)))
        return "kvImageLoad: corrupt or truncated PNG file";
    png_init_io(png, in);
    // loadPng() fills the profile and the texts from its own earlier passes, so nothing here asks
    // libpng for them.
    pngprofile::skipInLibpng(png);
    // Lifts libpng's own default limit of a million pixels a side, leaving checkSize() to judge
    // the size.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Profiles and other chunks beyond this are refused, not allocated.
    png_set_chunk_malloc_max(png, kMaxIccBytes + 4096);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    PixelSink::checkSize(w, h, depth == 16 ? 16 : 8);
    // These requests must all come before png_read_update_info(), which works out the final row
    // layout from them.
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Transparency given as a colour or per palette entry becomes a real alpha channel, so a
    // palette image may end up with four channels.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    // PNG stores 16-bit samples high byte first; swapping gives the low byte first.
    if (depth == 16)
        png_set_swap(png);
    // Seven passes for an interlaced image, otherwise one.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Asked after the update so that it counts the widened channels: 1 gray, 2 gray and alpha, 3
    // RGB, 4 RGB and alpha. The two flags below rest on this.
    const int channels = png_get_channels(png, info);

    file.format = FileFormat::Png;
    file.width = int(w);
    file.height = int(h);
    file.bits = depth == 16 ? 16 : 8;
    file.gray = channels <= 2;
    file.alpha = channels == 2 || channels == 4;
    sink.begin(file);

    const size_t rowBytes = png_get_rowbytes(png, info);
    // Passes fill in pixels all over the image, so no row is complete until the last one and the
    // whole picture is held: 1000 x 1000 8-bit RGB takes 3,000,000 bytes. Otherwise one row is
    // enough.
    if (passes > 1) {
        buf.resize(rowBytes * h);
        rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y)
            rows[y] = buf.data() + y * rowBytes;
        png_read_image(png, rows.data());
        for (png_uint_32 y = 0; y < h; ++y)
            sink.put(int(y), 0, int(w), rows[y], 0, channels);
    } else {
        buf.resize(rowBytes);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, buf.data(), nullptr);
            sink.put(int(y), 0, int(w), buf.data(), 0, channels);
        }
    }
    // Reads on to the end of the file, which readMetadata() needs for late chunks.
    png_read_end(png, info);
    readMetadata(png, info, file);
    return nullptr;
}

// What a write struct met: the first error's text and the errno of a
// failed write. Also the struct's output.
struct WriteState {
    FILE* out = nullptr;
    int err = 0;
    std::string message;
};

// Keeps the first message, then jumps to the setjmp in encode(). The state comes from the error
// pointer given when savePng() creates the struct.
void recordError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    if (state && state->message.empty() && message)
        state->message = message;
    png_longjmp(png, 1);
}

void writeData(png_structp png, png_bytep data, size_t length)
{
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (!state->out)
        return;  // a trial: nothing is written
    // Cleared so that an old errno is not blamed for this write. The value is stored before
    // png_error(), which does not return.
    errno = 0;
    if (std::fwrite(data, 1, length, state->out) != length) {
        state->err = errno;
        png_error(png, "write failed");
    }
}

void flushData(png_structp png)
{
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (state->out && std::fflush(state->out) != 0) {
        state->err = errno;
        png_error(png, "write failed");
    }
}

// Used both for the profile decision and for the header, so the two agree on the kind of image.
int colourType(const ImageFile& file)
{
    return file.gray ? (file.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                     : (file.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
}

// Must run after the header is set and before png_write_info(), which writes these chunks.
void writeMetadata(png_structp png, png_infop info, const ImageFile& file, pngprofile::Use use)
{
    // At most one of profile and sRGB chunk is set. A dropped profile falls through to the file's
    // own sRGB mark, if it had one.
    if (!file.icc.empty() && use == pngprofile::Use::Keep)
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, file.icc.data(),
                     png_uint_32(file.icc.size()));
    else if (!file.icc.empty() && use == pngprofile::Use::AsSrgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    else if (file.hasSrgb)
        png_set_sRGB(png, info, file.srgbIntent);
    if (file.hasGamma)
        png_set_gAMA_fixed(png, info, file.gamma);
    if (file.hasChrm)
        png_set_cHRM_fixed(png, info, file.chrm[0], file.chrm[1], file.chrm[2], file.chrm[3], file.chrm[4],
                           file.chrm[5], file.chrm[6], file.chrm[7]);
    if (file.hasPhys)
        png_set_pHYs(png, info, file.physX, file.physY, file.physUnit);
    if (file.hasTime) {
        png_time t;
        t.year = file.timeValues[0];
        t.month = png_byte(file.timeValues[1]);
        t.day = png_byte(file.timeValues[2]);
        t.hour = png_byte(file.timeValues[3]);
        t.minute = png_byte(file.timeValues[4]);
        t.second = png_byte(file.timeValues[5]);
        png_set_tIME(png, info, &t);
    }
    if (!file.texts.empty()) {
        // png_set_text() copies the strings, so these borrowed pointers need to last only for the
        // call.
        std::vector<png_text> texts(file.texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            const PngText& s = file.texts[i];
            png_text& t = texts[i];
            t.compression = s.compression;
            t.key = const_cast<png_charp>(s.key.c_str());
            t.text = const_cast<png_charp>(s.text.c_str());
            t.text_length = s.text.size();
            t.itxt_length = s.text.size();
            t.lang = const_cast<png_charp>(s.lang.c_str());
            t.lang_key = const_cast<png_charp>(s.langKey.c_str());
        }
        png_set_text(png, info, texts.data(), int(texts.size()));
    }
    if (!file.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(file.exif.size()), const_cast<png_bytep>(file.exif.data()));
}

const char* encode(WriteState& state, const ImageFile& file, pngprofile::Use use, const PixelSource& src,
                   png_structp png, png_infop info, std::vector<unsigned char>& buf)
{
    // A failed write has an errno and is reported by it; any other error is reported by libpng's
    // own message.
    if (setjmp(png_jmpbuf(png))) {
        const char* what = "kvImageSave: writing the PNG file failed";
        return state.err ? ioFailure(what, state.err) : failureText(what, state.message);
    }
    // What libpng only warns about in a release build (inconsistent colour
    // chunks and the like) never fails a save.
    png_set_benign_errors(png, 1);
    png_set_write_fn(png, &state, writeData, flushData);
    png_set_IHDR(png, info, png_uint_32(file.width), png_uint_32(file.height), file.bits, colourType(file),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    writeMetadata(png, info, file, use);
    png_write_info(png, info);
    // Set after png_write_info(), where libpng expects the transformations for writing. The
    // source's low-byte-first samples become PNG's high-byte-first ones.
    if (file.bits == 16)
        png_set_swap(png);
    // Must match colourType(), as libpng takes the row length from the header. Ten RGBA pixels at
    // 16 bits make 10 x 4 x 2 = 80 bytes.
    const int channels = (file.gray ? 1 : 3) + (file.alpha ? 1 : 0);
    buf.resize(size_t(file.width) * channels * (file.bits / 8));
    for (int y = 0; y < file.height; ++y) {
        src.get(y, 0, file.width, buf.data(), 0, channels);
        png_write_row(png, buf.data());
    }
    png_write_end(png, info);
    return nullptr;
}

// The profile the file was read with: a damaged one refuses the file; one of
// further iCCP chunks is left out with a warning after the load.
pngprofile::Found readProfile(FILE* in)
{
    pngprofile::Found found = pngprofile::read(in, size_t(kMaxIccBytes));
    // Tested before the damage, so an oversized profile gets its own text.
    if (found.tooLarge)
        throw "kvImageLoad: colour profile larger than 16 MiB";
    if (!found.damage.empty())
        throw lastingText("kvImageLoad: the colour profile \"" + (found.name.empty() ? "unnamed" : found.name) +
                          "\" in the PNG file is damaged: " + found.damage);
    return found;
}

void warn(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace

void loadPng(FILE* in, ImageFile& file, PixelSink& sink)
{
    // The size is refused first, before any profile or text is read.
    precheck(in);
    pngprofile::Found profile = readProfile(in);
    const std::string textsLeftOut = pngtext::read(in, file.texts);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers both failed allocations, and the destroy call accepts a null struct.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw "kvImageLoad: out of memory";
    }
    std::vector<unsigned char> buf;
    std::vector<png_bytep> rows;
    const char* failure = nullptr;
    // The structs have no destructor, so an exception from the sink must free them here before it
    // goes on.
    try {
        failure = decode(in, file, sink, png, info, buf, rows);
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (failure)
        throw failure;
    // Set only once decoding has succeeded, as are the warnings, so a refused file reports just
    // its error.
    file.icc = std::move(profile.icc);
    for (const std::string& line : {profile.leftOut, textsLeftOut})
        if (!line.empty())
            warn("kvImageLoad: warning: " + line);
}

void savePng(FILE* out, const ImageFile& file, const PixelSource& src, std::string& warning)
{
    std::string why;
    // Settled before the struct exists; `why` keeps the reason for the warning at the end.
    const pngprofile::Use use = pngprofile::use(file.width, file.height, file.bits, colourType(file), file.icc, why);
    WriteState state;
    state.out = out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, recordError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw "kvImageSave: out of memory";
    }
    std::vector<unsigned char> buf;
    const char* failure = nullptr;
    // The same cleanup as in loadPng(): the struct is freed on an exception, on a failure text and
    // on success.
    try {
        failure = encode(state, file, use, src, png, info, buf);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    if (failure)
        throw failure;
    // Filled only when the file was written without its profile; otherwise the caller's string is
    // left alone.
    if (use == pngprofile::Use::Drop)
        warning = "kvImageSave: warning: " + pngprofile::droppedText(file.icc, why);
}
