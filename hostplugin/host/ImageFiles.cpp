/*
 * Loads PNG and TIFF pictures into a RasterImage and saves them again by way of a temporary file.
 * Reading opens the path once, picks the decoder from the first eight bytes and not from the name,
 * and ends in interleaved samples held in 16-bit slots whatever the file's depth or layout.
 * Pictures that do not fit that model are refused with an exception that starts with the path.
 * Saving encodes into the temporary file and replaces the target only when that has succeeded.
 * TIFF messages pass through one global string, so TIFF reads and writes must not overlap between
 * threads, while each PNG call has its own PngError.
 */
#include "hostplugin/host/ImageFiles.h"
#include "app/codecrules/iccdescription.h"
#include "app/codecrules/pngprofile.h"
#include "app/codecrules/tiffrules.h"
#include "app/fileguard/fileguard.h"
#include "app/fileguard/savesignals.h"
#include "hostplugin/text/printable.h"

#include <png.h>
#include <tiffio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

using Format = RasterImage::Format;

// Pictures beyond this are refused before any allocation.
constexpr uint64_t kMaxSamples = 2000ull * 1000 * 1000;
// As the application's image-file library.
constexpr size_t kMaxIccBytes = size_t(16) << 20;

// Being noreturn lets callers use it to end a switch case or a check without a return or break.
// The exception unwinds through the closers and guards below, which free the library handles.
[[noreturn]] void fail(const std::string& path, const std::string& why)
{
    throw std::runtime_error(path + ": " + why);
}

// One line on standard error for what a read or write leaves out.
void warn(const std::string& path, const std::string& text)
{
    std::fprintf(stderr, "orvella-host: warning: %s: %s\n", path.c_str(), text.c_str());
    std::fflush(stderr);
}

// A failed write: its errno's text when there is one, else libpng's or
// libtiff's own words.
[[noreturn]] void failWrite(const std::string& path, int err, const std::string& text)
{
    fail(path, "cannot write: " + (err ? std::string(std::strerror(err)) : text.empty() ? "input/output error" : text));
}

// Only the path's letters are folded, so `ext` must be given in lower case. "SCAN.TIF" matches
// ".tif".
bool hasExtension(const std::string& path, const char* ext)
{
    size_t n = std::strlen(ext);
    if (path.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = path[path.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ext[i])
            return false;
    }
    return true;
}

// Has to run before the sizes are narrowed to int and before the pixel buffers are allocated.
// `channels` must not be 0, as it is a divisor.
void checkSize(const std::string& path, uint64_t w, uint64_t h, uint64_t channels)
{
    if (w < 1 || h < 1)
        fail(path, "empty picture");
    // The side limits come first so that w * h stays below 2^62 and cannot wrap. Dividing the
    // limit avoids a further product: with 3 channels it is 666,666,666 pixels, so 30000 x 20000
    // passes and 30000 x 25000 does not.
    if (w > INT32_MAX || h > INT32_MAX || w * h > kMaxSamples / channels)
        fail(path, "picture too large");
}

// ---- TIFF -----------------------------------------------------------------

std::string g_tiffError;

// Each call overwrites the message before it, so the last error is the one reported. Text beyond
// 511 characters is cut.
void tiffError(const char* module, const char* fmt, va_list ap)
{
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    g_tiffError = (module ? std::string(module) + ": " : std::string()) + buf;
}

// Stands in for libtiff's default warning handler, which would print to standard error.
void tiffQuiet(const char*, const char*, va_list) {}

// Closes the handle on every way out, exceptions included. A null handle is allowed, so the result
// of an open can be stored before it is checked.
struct TiffCloser {
    TIFF* t;
    ~TiffCloser()
    {
        if (t)
            TIFFClose(t);
    }
};

// Tiles larger than the picture rounded up to the grid's multiple of 16 hold
// nothing but padding; a tile's buffer is capped as well.
void checkTileSize(const std::string& path, const RasterImage& img, uint64_t tw, uint64_t th, uint64_t perPixel)
{
    switch (tiffrules::checkTiles(uint64_t(img.width), uint64_t(img.height), tw, th, perPixel)) {
    case tiffrules::Tiles::Fit:
        return;
    case tiffrules::Tiles::Corrupt:
        fail(path, "corrupt tiles");
    case tiffrules::Tiles::Unsupported:
        fail(path, "tile size not supported");
    }
}

// The handlers are global to libtiff, so each read and write sets them again before its first
// libtiff call.
void installTiffHandlers()
{
    TIFFSetErrorHandler(tiffError);
    TIFFSetWarningHandler(tiffQuiet);
}

// Used only to word a refusal; min-is-black grey and RGB are accepted before it is called.
const char* photometricName(uint16_t p)
{
    switch (p) {
    case PHOTOMETRIC_PALETTE: return "palette colour";
    case PHOTOMETRIC_SEPARATED: return "CMYK";
    case PHOTOMETRIC_MINISWHITE: return "min-is-white grey";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return "Lab colour";
    case PHOTOMETRIC_YCBCR: return "YCbCr colour";
    case PHOTOMETRIC_MASK: return "a mask";
    default: return "an unknown colour space";
    }
}

// Copies one decoded block (strip rows or a tile) into the interleaved picture.
void placeBlock(RasterImage& img, const uint8_t* buf, uint32_t x0, uint32_t y0, uint32_t bw, uint32_t bh,
                int sample, int spp)
{
    // A negative `sample` means the block holds all `spp` samples of each pixel side by side;
    // otherwise it holds only that one plane. The loops stop at the picture's edge: with 64-wide
    // tiles and a width of 100, the tile at x0 = 64 gives only 36 columns.
    const int ch = img.channels();
    for (uint32_t y = 0; y < bh && y0 + y < static_cast<uint32_t>(img.height); ++y) {
        for (uint32_t x = 0; x < bw && x0 + x < static_cast<uint32_t>(img.width); ++x) {
            uint16_t* dst = &img.samples[(static_cast<size_t>(y0 + y) * img.width + x0 + x) * ch];
            for (int s = 0; s < (sample < 0 ? spp : 1); ++s) {
                int c = sample < 0 ? s : sample;
                // A sample with no channel in the picture is skipped, or it would land in the next
                // pixel.
                if (c >= ch)
                    continue;
                // The row step is the block's width, not the picture's. For bw = 64, y = 1, x = 2,
                // s = 1 and spp = 3, the interleaved index is (64 + 2) * 3 + 1 = 199; in a single
                // plane, where s is 0, it is 66.
                size_t i = (static_cast<size_t>(y) * bw + x) * (sample < 0 ? spp : 1) + s;
                // 8-bit values are widened but not scaled, so 255 stays 255 and img.bits tells the
                // range.
                dst[c] = img.bits == 16 ? reinterpret_cast<const uint16_t*>(buf)[i] : buf[i];
            }
        }
    }
}

// Needs img.samples at full size already. With separate planes, one whole plane is read after
// another, each filling its own channel; otherwise a single pass fills them all.
void readTiffPixels(TIFF* tif, RasterImage& img, int spp, bool separate, const std::string& path)
{
    const int planes = separate ? spp : 1;
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // Edge tiles are stored at full size too, so the buffer always holds a whole tile and
        // placeBlock does the clipping. readTiff has passed the tile size through checkTileSize
        // before this allocation.
        std::vector<uint8_t> buf(static_cast<size_t>(TIFFTileSize(tif)));
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < static_cast<uint32_t>(img.height); y += th)
                for (uint32_t x = 0; x < static_cast<uint32_t>(img.width); x += tw) {
                    if (TIFFReadTile(tif, buf.data(), x, y, 0, static_cast<uint16_t>(p)) < 0)
                        fail(path, "unreadable tile: " + g_tiffError);
                    placeBlock(img, buf.data(), x, y, tw, th, separate ? p : -1, spp);
                }
        return;
    }
    // For separate planes libtiff gives the size of one plane's row, so the buffer fits both
    // layouts. Rows are asked for in rising order because compressed strips can only be decoded
    // forwards.
    std::vector<uint8_t> buf(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (int p = 0; p < planes; ++p)
        for (uint32_t y = 0; y < static_cast<uint32_t>(img.height); ++y) {
            if (TIFFReadScanline(tif, buf.data(), y, static_cast<uint16_t>(p)) < 0)
                fail(path, "unreadable row: " + g_tiffError);
            // A row is handled as a block one line high and as wide as the picture.
            placeBlock(img, buf.data(), 0, y, static_cast<uint32_t>(img.width), 1, separate ? p : -1, spp);
        }
}

// Reads from the input's descriptor, which stays the caller's.
RasterImage readTiff(int fd, const std::string& path)
{
    installTiffHandlers();
    // Otherwise a message from an earlier file could end up in this one's error.
    g_tiffError.clear();
    TiffCloser tc{tiffrules::openForReading(fd, path.c_str())};
    TIFF* tif = tc.t;
    if (!tif)
        fail(path, "not a readable TIFF file" + (g_tiffError.empty() ? std::string() : ": " + g_tiffError));
    // Writing the result without it would lose the profile for good.
    if (tiffrules::profileDamaged(tif))
        fail(path, "the colour profile is damaged");
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The Defaulted calls fill in the TIFF default when a tag is absent, so a file without
    // SamplesPerPixel counts as 1.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    // This tag has no default, and without it there is no telling what the samples mean.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        fail(path, "no colour space given");

    RasterImage img;
    img.format = Format::Tiff;
    if (photometric == PHOTOMETRIC_MINISBLACK)
        img.colours = 1;
    else if (photometric == PHOTOMETRIC_RGB)
        img.colours = 3;
    else
        fail(path, std::string(photometricName(photometric)) + " is not supported");
    if (format == SAMPLEFORMAT_IEEEFP)
        fail(path, "floating-point samples are not supported");
    if (format != SAMPLEFORMAT_UINT)
        fail(path, "signed samples are not supported");
    if (bps != 8 && bps != 16)
        fail(path, std::to_string(bps) + "-bit samples are not supported");
    // One sample more than the colours is taken as alpha: grey may have 1 or 2 samples, RGB 3 or
    // 4.
    if (spp < img.colours || spp > img.colours + 1)
        fail(path, std::to_string(spp) + " samples per pixel are not supported");
    img.bits = bps;
    img.alpha = spp == img.colours + 1;
    // Only an explicit associated-alpha tag is looked for. Where the tag is missing,
    // alphaAssociated keeps its initial value.
    if (img.alpha) {
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0)
            img.alphaAssociated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Kept so that writeTiff can use the same compression again where it is able to.
    img.tiffCompression = compression;
    checkSize(path, w, h, spp);
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    uint32_t iccLen = 0;
    void* icc = nullptr;
    // The profile's memory belongs to the TIFF handle and goes when that is closed, so the bytes
    // are copied into the picture.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLen, &icc) && icc && iccLen > 0) {
        if (iccLen > kMaxIccBytes)
            fail(path, "colour profile larger than 16 MiB");
        img.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccLen);
        const std::string problem = iccdescription::sizeProblem(img.icc.data(), img.icc.size());
        if (!problem.empty())
            fail(path, "the colour profile is damaged: " + problem);
    }
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // With separate planes a tile holds one sample per pixel, otherwise all of them.
        checkTileSize(path, img, tw, th, planar == PLANARCONFIG_SEPARATE ? 1 : spp);
    }
    // The size, colours and alpha must all be set by now, as the sample count follows from them.
    img.samples.assign(img.sampleCount(), 0);
    readTiffPixels(tif, img, spp, planar == PLANARCONFIG_SEPARATE, path);
    return img;
}

// The list holds lossless schemes only, and the libtiff in use must also have the codec built in.
// For anything else, JPEG for example, writeTiff falls back to no compression.
bool tiffCodecUsable(int compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS: return TIFFIsCODECConfigured(static_cast<uint16_t>(compression)) != 0;
    default: return false;
    }
}

// To the open descriptor `fd`, which is closed either way; messages name `path`.
void writeTiff(int fd, const std::string& path, const RasterImage& img)
{
    installTiffHandlers();
    g_tiffError.clear();
    // Declared before the closer so that it is destroyed after it: closing the handle may still
    // use this output.
    tiffrules::Output out;
    out.fd = fd;
    TiffCloser tc{tiffrules::openForWriting(&out, path.c_str(), "w")};
    TIFF* tif = tc.t;
    // No handle took over the descriptor, so it has to be closed here.
    if (!tif) {
        close(fd);
        failWrite(path, out.writeErr, g_tiffError);
    }
    const int ch = img.channels();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(ch));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(img.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, img.colours == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION,
                 tiffCodecUsable(img.tiffCompression) ? img.tiffCompression : COMPRESSION_NONE);
    // Readers need this tag to know that the extra sample is alpha, and whether the colours are
    // already multiplied by it.
    if (img.alpha) {
        uint16_t kind = img.alphaAssociated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (!img.icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(img.icc.size()), img.icc.data());
    // libtiff works out the default from the length of a row, so the width, samples and bits must
    // be set before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    const size_t rowSamples = static_cast<size_t>(img.width) * ch;
    // Rows go through a buffer of their own: 8-bit pictures have to be narrowed from the 16-bit
    // slots, and libtiff may change the data it is given, while `img` is const.
    std::vector<uint8_t> row(rowSamples * (img.bits / 8));
    for (int y = 0; y < img.height; ++y) {
        const uint16_t* src = &img.samples[static_cast<size_t>(y) * rowSamples];
        if (img.bits == 16)
            std::memcpy(row.data(), src, row.size());
        else
            for (size_t i = 0; i < rowSamples; ++i)
                row[i] = static_cast<uint8_t>(src[i]);
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0)
            failWrite(path, out.writeErr, g_tiffError);
    }
    // TIFFClose returns no result, so this is the last point where a failed write of the remaining
    // data or the directory can be noticed.
    if (!TIFFFlush(tif))
        failWrite(path, out.writeErr, g_tiffError);
}

// ---- PNG ------------------------------------------------------------------

// libpng's first error, and the errno of a failed write of ours; also the
// output of a write.
struct PngError {
    // Empty until the first error; later ones do not replace it, as the first is nearest the
    // cause.
    char text[256];
    // 0 means that no write of ours failed, and failWrite then falls back to the text.
    int err;
    FILE* out;
};

// libpng does not allow its error handler to return. The jump lands in whichever of pngReadHeader,
// pngReadRows or pngWriteAll is running, and that function then returns false.
void pngError(png_structp png, png_const_charp msg)
{
    PngError* e = static_cast<PngError*>(png_get_error_ptr(png));
    if (!e->text[0])
        std::snprintf(e->text, sizeof e->text, "%s", msg);
    png_longjmp(png, 1);
}

void pngWriteData(png_structp png, png_bytep data, size_t length)
{
    PngError* e = static_cast<PngError*>(png_get_io_ptr(png));
    // Cleared first so that an old errno is not taken for the cause of this failure.
    errno = 0;
    if (std::fwrite(data, 1, length, e->out) != length) {
        // Must be stored before png_error, which does not come back. A short write that sets no
        // errno is reported as EIO.
        e->err = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

void pngFlushData(png_structp png)
{
    PngError* e = static_cast<PngError*>(png_get_io_ptr(png));
    if (std::fflush(e->out) != 0) {
        e->err = errno;
        png_error(png, "write failed");
    }
}

void pngWarning(png_structp, png_const_charp) {}

// Filled inside pngReadHeader and read by readPng, which keeps the C++ objects out of the frame
// that is jumped into.
struct PngHeader {
    png_uint_32 width, height;
    int depth, colourType, interlace;
};

// Only plain data lives across the long jumps below.
bool pngReadHeader(png_structp png, png_infop info, PngHeader* h)
{
    // An error brings control back here with a non-zero value. Each helper sets its own jump
    // point, because jumping into a function that has already returned is undefined.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &h->width, &h->height, &h->depth, &h->colourType, &h->interlace, nullptr, nullptr);
    // PNG stores 16-bit samples high byte first. The swap turns the bytes 12 34 into 34 12, which
    // a little-endian machine reads as 0x1234. It must be requested before png_read_update_info to
    // take effect.
    if (h->depth == 16)
        png_set_swap(png);
    // Lets png_read_image run all the passes of an interlaced file, so the rows come out complete.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool pngReadRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    // Reads on to the end chunk, so a file cut off after its pixels still fails.
    png_read_end(png, info);
    return true;
}

// Whoever closes the stream by hand must set `f` to null, or it is closed twice.
struct FileCloser {
    FILE* f;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
};

// The profile as the file holds it; a damaged one refuses the file, since
// writing the result without it would lose it for good.
pngprofile::Found readPngProfile(const std::string& path, FILE* in)
{
    pngprofile::Found found = pngprofile::read(in, kMaxIccBytes);
    if (found.tooLarge)
        fail(path, "colour profile larger than 16 MiB");
    if (!found.damage.empty())
        fail(path, "the colour profile \"" + (found.name.empty() ? std::string("unnamed") : printable(found.name)) +
                       "\" is damaged: " + found.damage);
    return found;
}

RasterImage readPng(FILE* file, const std::string& path)
{
    // This is the profile that ends up in the picture; none is fetched through libpng later on.
    pngprofile::Found profile = readPngProfile(path, file);
    PngError err{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The guard holds the addresses of the two pointers, so it can be set up before they are
    // checked. libpng's destroy call accepts a null handle.
    struct Guard {
        png_structp* p;
        png_infop* i;
        ~Guard() { png_destroy_read_struct(p, i, nullptr); }
    } guard{&png, &info};
    if (!info)
        fail(path, "out of memory");
    png_init_io(png, file);
    pngprofile::skipInLibpng(png);
    PngHeader h{};
    if (!pngReadHeader(png, info, &h))
        fail(path, std::string("not a readable PNG file: ") + err.text);
    RasterImage img;
    img.format = Format::Png;
    switch (h.colourType) {
    case PNG_COLOR_TYPE_GRAY: img.colours = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: img.colours = 1; img.alpha = true; break;
    case PNG_COLOR_TYPE_RGB: img.colours = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: img.colours = 3; img.alpha = true; break;
    case PNG_COLOR_TYPE_PALETTE: fail(path, "palette colour is not supported");
    default: fail(path, "an unknown colour type");
    }
    // Grey pictures of 1, 2 or 4 bits are refused and not expanded.
    if (h.depth != 8 && h.depth != 16)
        fail(path, std::to_string(h.depth) + "-bit samples are not supported");
    img.bits = h.depth;
    checkSize(path, h.width, h.height, static_cast<uint64_t>(img.channels()));
    img.width = static_cast<int>(h.width);
    img.height = static_cast<int>(h.height);
    // Asked after png_read_update_info, so it counts the bytes really delivered: 100 pixels of
    // 16-bit RGB take 600.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> data(rowBytes * img.height);
    std::vector<png_bytep> rows(img.height);
    for (int y = 0; y < img.height; ++y)
        rows[y] = data.data() + rowBytes * y;
    if (!pngReadRows(png, info, rows.data()))
        fail(path, std::string("unreadable: ") + err.text);
    // The sample count has to match the decoded data exactly, as the 16-bit branch copies 2 bytes
    // for each sample in one go.
    img.samples.resize(img.sampleCount());
    if (img.bits == 16)
        std::memcpy(img.samples.data(), data.data(), img.samples.size() * 2);
    else
        for (size_t i = 0; i < img.samples.size(); ++i)
            img.samples[i] = data[i];
    img.icc = std::move(profile.icc);
    if (!profile.leftOut.empty())
        warn(path, profile.leftOut);
    return img;
}

// The reverse of the switch in readPng. The profile check and the file header both use it, so they
// agree on the type.
int pngColourType(const RasterImage& img)
{
    return img.colours == 1 ? (img.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                            : (img.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
}

// Takes only pointers and plain values, as a libpng error jumps back into this frame and would
// skip destructors.
bool pngWriteAll(png_structp png, png_infop info, const RasterImage* img, pngprofile::Use use, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // What libpng only warns about in a release build never fails a write.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img->width), static_cast<png_uint_32>(img->height), img->bits,
                 pngColourType(*img), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Keep embeds the profile itself and AsSrgb writes just the sRGB marker in its place. With
    // Drop neither chunk is written, and writePng words a warning.
    if (!img->icc.empty() && use == pngprofile::Use::Keep)
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, img->icc.data(),
                     static_cast<png_uint_32>(img->icc.size()));
    else if (!img->icc.empty() && use == pngprofile::Use::AsSrgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // Set after the header is written and before the pixels, to turn little-endian samples into
    // PNG's high-byte-first order.
    if (img->bits == 16)
        png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// To the open descriptor `fd`, which is closed either way; messages name
// `path`. What the file leaves out goes to `warning`, for after the save.
void writePng(int fd, const std::string& path, const RasterImage& img, std::string& warning)
{
    FileCloser fc{fdopen(fd, "wb")};
    if (!fc.f) {
        // Saved before close, which can change errno. A failed fdopen leaves the descriptor open,
        // so it is closed here.
        const int err = errno;
        close(fd);
        failWrite(path, err, "");
    }
    std::string why;
    // Decided before encoding, since the choice affects the header chunks. `why` is kept for the
    // text of the warning.
    const pngprofile::Use use = pngprofile::use(img.width, img.height, img.bits, pngColourType(img), img.icc, why);
    const size_t rowSamples = static_cast<size_t>(img.width) * img.channels();
    const size_t rowBytes = rowSamples * (img.bits / 8);
    std::vector<uint8_t> data(rowBytes * img.height);
    if (img.bits == 16)
        std::memcpy(data.data(), img.samples.data(), data.size());
    else
        for (size_t i = 0; i < img.samples.size(); ++i)
            data[i] = static_cast<uint8_t>(img.samples[i]);
    std::vector<png_bytep> rows(img.height);
    for (int y = 0; y < img.height; ++y)
        rows[y] = data.data() + rowBytes * y;
    // Serves libpng both as error record and as output target, so a failed fwrite can leave its
    // errno where failWrite finds it.
    PngError err{};
    err.out = fc.f;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    struct Guard {
        png_structp* p;
        png_infop* i;
        ~Guard() { png_destroy_write_struct(p, i); }
    } guard{&png, &info};
    if (!info)
        fail(path, "out of memory");
    png_set_write_fn(png, &err, pngWriteData, pngFlushData);
    if (!pngWriteAll(png, info, &img, use, rows.data()))
        failWrite(path, err.err, err.text);
    // Buffered data may reach the disk only now, so a full disk can show up in either call. Each
    // errno is saved at once, and the flush's is preferred because it failed first.
    errno = 0;
    const bool flushed = std::fflush(fc.f) == 0;
    const int flushErr = errno;
    const bool closed = std::fclose(fc.f) == 0;
    const int closeErr = errno;
    // fclose ends the stream even when it fails, so the closer must not touch it again. This has
    // to come before the throw below.
    fc.f = nullptr;
    if (!flushed || !closed)
        failWrite(path, flushed ? closeErr : flushErr, "");
    // Set only once the file is complete; a failed write reports its error and no warning.
    if (use == pngprofile::Use::Drop)
        warning = pngprofile::droppedText(img.icc, why);
}

// pread leaves the file position alone, so the decoder still starts at the first byte. A file
// shorter than 8 bytes is not taken for PNG and goes to readTiff, which words the refusal.
bool isPng(int fd)
{
    unsigned char sig[8] = {};
    const ssize_t n = pread(fd, sig, sizeof sig, 0);
    return n == ssize_t(sizeof sig) && png_sig_cmp(sig, 0, sizeof sig) == 0;
}

} // namespace

// On an unknown extension `format` is left as it was. runFilter relies on this to fall back to the
// input's format.
bool formatFromName(const std::string& path, RasterImage::Format& format)
{
    if (hasExtension(path, ".png")) {
        format = Format::Png;
        return true;
    }
    if (hasExtension(path, ".tif") || hasExtension(path, ".tiff")) {
        format = Format::Tiff;
        return true;
    }
    return false;
}

RasterImage readImageFile(const std::string& path)
{
    // Opened once and read from that descriptor: a FIFO or device put under
    // the name would block the open or never end.
    const fileguard::Opened in = fileguard::openInput(path.c_str());
    // With an errno the system's text is used, otherwise the guard's own reason.
    if (!in.ok())
        fail(path, in.err ? std::string("cannot open: ") + std::strerror(in.err) : fileguard::text(in.why));
    FileCloser fc{fdopen(in.fd, "rb")};
    if (!fc.f) {
        close(in.fd);
        fail(path, "cannot open");
    }
    // Both readers share the one descriptor, which the closer above closes once at the end.
    // readTiff must therefore not close it.
    return isPng(in.fd) ? readPng(fc.f, path) : readTiff(in.fd, path);
}

// Until replaceTarget runs, the file under `path` is not touched, so a failure while encoding
// leaves the old picture whole.
void writeImageFile(const std::string& path, const RasterImage& image, RasterImage::Format format)
{
    // The writers index and copy samples by width, height and channels without checking, so a
    // buffer of another size would be overrun.
    if (image.width < 1 || image.height < 1 || image.samples.size() != image.sampleCount())
        fail(path, "no picture to write");
    if (const fileguard::Reason why = fileguard::targetProblem(path.c_str()))
        fail(path, fileguard::text(why));
    // Noted before the write and handed to replaceTarget along with both names.
    const bool existed = fileguard::targetExists(path.c_str());
    // Beside the target means on the same file system, and a file can be renamed into place only
    // within one.
    std::string tmp = path + ".tmp-XXXXXX";
    fileguard::SaveInProgress pending;
    int fd = pending.create(tmp);
    if (fd < 0)
        fail(path, "cannot create a temporary file beside it");
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // file gets 0666 & ~022 = 0644, as a newly created file would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::string warning;
    try {
        if (format == Format::Png)
            writePng(fd, path, image, warning);
        else
            writeTiff(fd, path, image);
    } catch (...) {
        // The half-written file goes first, then the same exception carries on to the caller with
        // its message intact.
        pending.remove();
        throw;
    }
    // The target may have changed kind while the picture was written.
    int err = 0;
    if (const fileguard::Reason why = fileguard::replaceTarget(tmp.c_str(), path.c_str(), existed, &err)) {
        // Swapped again before the swap-back: what the name holds is not ours.
        const std::string left = pending.remove() ? "" : "; another file now stands at " + tmp + " and was left there";
        // Only NotReplaced comes with an errno in `err`; the other reasons bring their own text.
        fail(path, (why == fileguard::NotReplaced ? std::string("cannot replace the file: ") + std::strerror(err)
                                                  : fileguard::text(why)) + left);
    }
    // Only now: a message that cannot be written must not stop a save halfway.
    if (!warning.empty())
        warn(path, warning);
}
