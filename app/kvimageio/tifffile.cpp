/*
 * Reads and writes TIFF images through libtiff, moving pixels to a PixelSink or from a PixelSource
 * in pieces of one strip or tile. A load opens the descriptor, lets readHeader refuse unsupported
 * kinds and fill the ImageFile, calls sink.begin, then decodes in up to four runs with a handle
 * each. A save sets the structural tags first, then the profile and copied tags, then writes
 * pixels and the directory, and finally syncs. Failures leave as thrown texts; the first libtiff
 * error of a save waits in a per-thread record that saveTiff clears before it starts.
 */
#include "app/kvimageio/tifffile.h"

#include "app/codecrules/iccdescription.h"
#include "app/codecrules/tiffrules.h"
#include "app/kvimageio/failuretext.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <tiffio.h>

namespace {

// libtiff reports through return values as well; its printed messages
// would only clutter a run's output. The first error of a save is kept as
// its cause.
struct TiffFailure {
    // Kept apart from the message, so that an error with an empty text still counts as the first.
    bool seen = false;
    std::string message;
};
// libtiff calls the handler on the thread that hit the error, so decoding runs and saves on other
// threads do not mix their messages.
thread_local TiffFailure t_failure;

void quietHandler(const char*, const char*, va_list)
{
}

// Later errors are dropped because they usually follow from the first. The text is cut at 511
// characters and gets the module name in front when there is one, as in "module: text".
void recordError(const char* module, const char* format, va_list args)
{
    if (t_failure.seen)
        return;
    t_failure.seen = true;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    t_failure.message = module && *module ? std::string(module) + ": " + text : std::string(text);
}

// The handlers are global to the process, so they are set once, however many loads and saves call
// this and from whichever threads.
void installQuietHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(recordError);
        TIFFSetWarningHandler(quietHandler);
    });
}

// A system error number from the output says more than libtiff's own text, so it wins; the
// recorded message serves only when writeErr is 0.
[[noreturn]] void throwSaveFailure(int writeErr)
{
    const char* what = "kvImageSave: writing the TIFF file failed";
    if (writeErr)
        throw ioFailure(what, writeErr);
    throw failureText(what, t_failure.message);
}

// unique_ptr calls this only for a handle that is not null, so a failed open needs no check here.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

const uint32_t kTextTags[] = {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                              TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                              TIFFTAG_HOSTCOMPUTER,     TIFFTAG_COPYRIGHT, TIFFTAG_DOCUMENTNAME,
                              TIFFTAG_PAGENAME};
const uint32_t kShortTags[] = {TIFFTAG_ORIENTATION, TIFFTAG_RESOLUTIONUNIT};
const uint32_t kFloatTags[] = {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION};
const uint32_t kByteTags[] = {TIFFTAG_XMLPACKET, TIFFTAG_PHOTOSHOP, TIFFTAG_RICHTIFFIPTC};

// Collects the tags that a save copies unchanged. A missing tag adds no entry, so writeTags does
// not invent one.
void readTags(TIFF* tif, ImageFile& file)
{
    for (uint32_t tag : kTextTags) {
        char* text = nullptr;
        if (TIFFGetField(tif, tag, &text) && text)
            file.tags.push_back({TiffTag::Text, tag, text, 0, 0, {}});
    }
    for (uint32_t tag : kShortTags) {
        uint16_t v = 0;
        if (TIFFGetField(tif, tag, &v))
            file.tags.push_back({TiffTag::Short, tag, {}, v, 0, {}});
    }
    for (uint32_t tag : kFloatTags) {
        float v = 0;
        if (TIFFGetField(tif, tag, &v))
            file.tags.push_back({TiffTag::Float, tag, {}, 0, v, {}});
    }
    for (uint32_t tag : kByteTags) {
        uint32_t count = 0;
        void* data = nullptr;
        // The pointer leads into memory held by the TIFF handle, hence the copy into a vector that
        // outlives it.
        if (TIFFGetField(tif, tag, &count, &data) && data && count > 0) {
            const unsigned char* b = static_cast<const unsigned char*>(data);
            file.tags.push_back({TiffTag::Bytes, tag, {}, 0, 0, std::vector<unsigned char>(b, b + count)});
        }
    }
}

// Results are not checked: a refused tag does not stop the save. The argument types matter, since
// TIFFSetField is variadic and reads each value at the width the tag prescribes.
void writeTags(TIFF* tif, const ImageFile& file)
{
    for (const TiffTag& t : file.tags) {
        switch (t.kind) {
        case TiffTag::Text:
            TIFFSetField(tif, t.tag, t.text.c_str());
            break;
        case TiffTag::Short:
            TIFFSetField(tif, t.tag, t.shortValue);
            break;
        case TiffTag::Float:
            TIFFSetField(tif, t.tag, double(t.floatValue));
            break;
        case TiffTag::Bytes:
            TIFFSetField(tif, t.tag, uint32_t(t.bytes.size()), t.bytes.data());
            break;
        }
    }
}

// An absent tag yields the TIFF default rather than 0. A file without bits per sample, for
// instance, reads as 1 bit, which readHeader then refuses.
uint16_t field16(TIFF* tif, uint32_t tag)
{
    uint16_t v = 0;
    TIFFGetFieldDefaulted(tif, tag, &v);
    return v;
}

// JPEG-compressed YCbCr data is decoded straight to RGB.
bool prepareDecoding(TIFF* tif)
{
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // YCbCr under another compression gets false and keeps its photometric value, so readHeader
    // refuses it as an unsupported colour model.
    if (photometric != PHOTOMETRIC_YCBCR || field16(tif, TIFFTAG_COMPRESSION) != COMPRESSION_JPEG)
        return false;
    // The setting belongs to the handle, not the file, so it must be made on each handle before
    // its first strip or tile is read.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    return true;
}

// A tile larger than the picture rounded up to the grid's multiple of 16
// holds nothing but padding: refused before any allocation.
void checkTileSize(const ImageFile& file, int samplesPerPixel)
{
    switch (tiffrules::checkTiles(uint64_t(file.width), uint64_t(file.height), file.tileWidth, file.tileHeight,
                                  uint64_t(samplesPerPixel))) {
    case tiffrules::Tiles::Fit:
        return;
    case tiffrules::Tiles::Corrupt:
        throw "kvImageLoad: corrupt TIFF tiles";
    case tiffrules::Tiles::Unsupported:
        throw "kvImageLoad: TIFF tile size not supported";
    }
}

// Checks run from the specific to the general, so that a float or CMYK file gets its own message
// before the broader refusals. Everything that sizes a buffer later is checked here, before
// sink.begin.
void readHeader(TIFF* tif, ImageFile& file)
{
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    const uint16_t bits = field16(tif, TIFFTAG_BITSPERSAMPLE);
    const uint16_t spp = field16(tif, TIFFTAG_SAMPLESPERPIXEL);
    const uint16_t format = field16(tif, TIFFTAG_SAMPLEFORMAT);
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);

    if (format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_COMPLEXIEEEFP)
        throw "kvImageLoad: floating-point TIFF images are not supported";
    if (photometric == PHOTOMETRIC_SEPARATED)
        throw "kvImageLoad: CMYK TIFF images are not supported";
    if (photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB || photometric == PHOTOMETRIC_ITULAB)
        throw "kvImageLoad: Lab TIFF images are not supported";
    if (format != SAMPLEFORMAT_UINT || (bits != 8 && bits != 16))
        throw "kvImageLoad: only 8 and 16 bits per sample are supported";
    const uint16_t compression = field16(tif, TIFFTAG_COMPRESSION);
    if (prepareDecoding(tif))
        photometric = PHOTOMETRIC_RGB;
    // Palette and white-is-zero images end here, while a file without a photometric tag passes as
    // gray.
    if (photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_MINISBLACK)
        throw "kvImageLoad: unsupported TIFF colour model";
    const int colour = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    // That allows 1 or 2 samples for gray and 3 or 4 for RGB; the one beyond the colours is taken
    // as alpha.
    if (spp != colour && spp != colour + 1)
        throw "kvImageLoad: unsupported number of TIFF channels";

    // The size is checked on the unsigned values as read; the limits below keep the conversion to
    // int in range.
    PixelSink::checkSize(w, h, bits);
    file.format = FileFormat::Tiff;
    file.width = int(std::min<uint32_t>(w, 0x7fffffff));
    file.height = int(std::min<uint32_t>(h, 0x7fffffff));
    file.bits = bits;
    file.gray = colour == 1;
    file.alpha = spp == colour + 1;
    // The kind of extra channel is kept so that saveTiff can write the same one back.
    if (file.alpha) {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types) && count > 0)
            file.extraSampleType = types[0];
    }
    file.compression = compression;
    file.predictor = field16(tif, TIFFTAG_PREDICTOR);
    file.planar = field16(tif, TIFFTAG_PLANARCONFIG);
    file.tiled = TIFFIsTiled(tif);
    if (file.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &file.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &file.tileHeight);
        // Separate planes store one sample per pixel in a tile, interleaved ones store all of
        // them.
        checkTileSize(file, file.planar == PLANARCONFIG_SEPARATE ? 1 : spp);
    } else {
        // Without the tag the default is the largest 32-bit value, meaning one strip for the whole
        // picture; readStrips cuts it down to the height.
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &file.rowsPerStrip);
    }
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0) {
        // The size limit comes before the profile is examined or copied.
        if (iccSize > kMaxIccBytes)
            throw "kvImageLoad: colour profile larger than 16 MiB";
        const unsigned char* b = static_cast<const unsigned char*>(icc);
        const std::string problem = iccdescription::sizeProblem(b, iccSize);
        if (!problem.empty())
            throw lastingText("kvImageLoad: the colour profile in the TIFF file is damaged: " + problem);
        file.icc.assign(b, b + iccSize);
    }
    readTags(tif, file);
}

// Strips (planes after one another) are read in `parts` runs; run `part`
// here. Each run has its own TIFF handle, so runs can go side by side.
void readStrips(TIFF* tif, const ImageFile& file, PixelSink& sink, int spp, int part, int parts)
{
    const bool planar = file.planar == PLANARCONFIG_SEPARATE;
    const int64_t bytesPerSample = file.bits / 8;
    // A row 100 pixels wide in 16-bit RGB takes 600 bytes interleaved, but 200 in a strip of a
    // separate plane.
    const int64_t rowBytes = int64_t(file.width) * bytesPerSample * (planar ? 1 : spp);
    // Limiting to the height also keeps the rounding sum in the next line from overflowing when
    // rowsPerStrip is the huge default. With height 100 and 32 rows per strip, perPlane is 131 /
    // 32 = 4.
    const uint32_t rps = std::max<uint32_t>(1, std::min<uint32_t>(file.rowsPerStrip, uint32_t(file.height)));
    const uint32_t perPlane = (uint32_t(file.height) + rps - 1) / rps;
    const uint64_t total = uint64_t(perPlane) * (planar ? spp : 1);
    std::vector<unsigned char> buf(size_t(rowBytes * rps));
    // Each run ends where the next begins, so no strip is missed or read twice: 10 strips in 4
    // runs split as 0-1, 2-4, 5-6 and 7-9. With fewer strips than runs, some runs are empty.
    for (uint64_t i = total * part / parts; i < total * (part + 1) / parts; ++i) {
        // Strips of plane 1 follow all those of plane 0: with 4 per plane, strip 5 is plane 1,
        // strip 1.
        const int plane = int(i / perPlane);
        const uint32_t s = uint32_t(i % perPlane);
        const uint32_t row0 = s * rps;
        // The last strip may be shorter: for height 100 and 32 rows per strip it starts at row 96
        // and has 4 rows.
        const uint32_t rows = std::min<uint32_t>(rps, uint32_t(file.height) - row0);
        const tmsize_t want = tmsize_t(rows * rowBytes);
        // Fewer bytes than wanted count as failure, since the rest of the buffer would still hold
        // an earlier strip.
        if (TIFFReadEncodedStrip(tif, uint32_t(i), buf.data(), want) < want)
            throw "kvImageLoad: corrupt or truncated TIFF file";
        for (uint32_t r = 0; r < rows; ++r)
            sink.put(int(row0 + r), 0, file.width, buf.data() + r * rowBytes, planar ? plane : 0, planar ? 1 : spp);
    }
}

// Rows of tiles, in runs as the strips above.
void readTiles(TIFF* tif, const ImageFile& file, PixelSink& sink, int spp, int part, int parts)
{
    const bool planar = file.planar == PLANARCONFIG_SEPARATE;
    const uint32_t tw = file.tileWidth, th = file.tileHeight;
    // The code below divides by th and steps by tw, so neither may be 0.
    if (tw == 0 || th == 0)
        throw "kvImageLoad: corrupt TIFF tiles";
    const int64_t pixelBytes = int64_t(file.bits / 8) * (planar ? 1 : spp);
    const int64_t tileRowBytes = int64_t(tw) * pixelBytes;
    const tmsize_t tileBytes = TIFFTileSize(tif);
    // Rows are picked from the buffer at steps of tileRowBytes, so a decoded tile must hold at
    // least th of them.
    if (tileBytes <= 0 || tileBytes < tmsize_t(tileRowBytes * th))
        throw "kvImageLoad: corrupt TIFF tiles";
    const uint32_t tileRows = (uint32_t(file.height) + th - 1) / th;
    const uint64_t total = uint64_t(tileRows) * (planar ? spp : 1);
    std::vector<unsigned char> buf(static_cast<size_t>(tileBytes));
    // The unit shared out is a whole row of tiles within one plane, so two runs never put the same
    // pixels.
    for (uint64_t i = total * part / parts; i < total * (part + 1) / parts; ++i) {
        const int plane = int(i / tileRows);
        const uint32_t y = uint32_t(i % tileRows) * th;
        for (uint32_t x = 0; x < uint32_t(file.width); x += tw) {
            const uint32_t tile = TIFFComputeTile(tif, x, y, 0, uint16_t(plane));
            if (TIFFReadEncodedTile(tif, tile, buf.data(), tileBytes) < 0)
                throw "kvImageLoad: corrupt or truncated TIFF file";
            // Tiles at the right and bottom edges are stored at full size, and only the part
            // inside the picture is passed on. With width 100 and 64-pixel tiles, the second
            // column gives 36 pixels.
            const uint32_t rows = std::min(th, uint32_t(file.height) - y);
            const uint32_t cols = std::min(tw, uint32_t(file.width) - x);
            for (uint32_t r = 0; r < rows; ++r)
                sink.put(int(y + r), int(x), int(cols), buf.data() + r * tileRowBytes, planar ? plane : 0,
                         planar ? 1 : spp);
        }
    }
}

void readPart(TIFF* tif, const ImageFile& file, PixelSink& sink, int part, int parts)
{
    // Rebuilt from the two flags; readHeader has made sure that it equals the file's own sample
    // count.
    const int spp = (file.gray ? 1 : 3) + (file.alpha ? 1 : 0);
    if (file.tiled)
        readTiles(tif, file, sink, spp, part, parts);
    else
        readStrips(tif, file, sink, spp, part, parts);
}

// Big images decode in a few runs side by side: decompression and the first
// touch of the fresh buffer both dominate a load.
int partsFor(const ImageFile& file)
{
    // The threshold is 2097152 pixels: 2000 x 1000 stays in one run, 4000 x 3000 uses up to four.
    if (int64_t(file.width) * file.height < (int64_t(2) << 20))
        return 1;
    // hardware_concurrency may return 0 when the count is unknown; the lower limit then gives one
    // run.
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::max(1u, std::min(4u, cores)));
}

// True only for a listed scheme that this build of libtiff can also encode. For anything else,
// JPEG included, saveTiff falls back to LZW.
bool codecWritable(uint16_t c)
{
    switch (c) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
        return TIFFIsCODECConfigured(c);
    default:
        return false;
    }
}

} // namespace

void loadTiff(int fd, const char* name, ImageFile& file, PixelSink& sink)
{
    installQuietHandlers();
    TiffPtr tif(tiffrules::openForReading(fd, name));
    if (!tif)
        throw "kvImageLoad: corrupt TIFF file";
    // Saving without it would lose the profile for good.
    if (tiffrules::profileDamaged(tif.get()))
        throw "kvImageLoad: the colour profile in the TIFF file is damaged";
    // The header must be complete before sink.begin, which receives it, and before partsFor; the
    // runs then only read the ImageFile.
    readHeader(tif.get(), file);
    sink.begin(file);
    const int parts = partsFor(file);
    // One slot per run, so the threads record failures without a lock.
    std::vector<const char*> failures(size_t(parts), nullptr);
    auto run = [&](TIFF* t, int part) {
        // An exception leaving a thread function would end the program, so each run stores its
        // failure for the calling thread to throw.
        try {
            TiffPtr own;
            // A null handle marks a run on its own thread. It opens a second handle, because a
            // TIFF handle keeps its decoding state and cannot be shared.
            if (!t) {
                own.reset(tiffrules::openForReading(fd, name));
                if (!own)
                    throw "kvImageLoad: corrupt TIFF file";
                prepareDecoding(own.get());
                t = own.get();
            }
            readPart(t, file, sink, part, parts);
        } catch (const char* e) {
            failures[size_t(part)] = e;
        } catch (...) {
            failures[size_t(part)] = "kvImageLoad: out of memory";
        }
    };
    std::vector<std::thread> threads;
    for (int part = 1; part < parts; ++part)
        threads.emplace_back(run, nullptr, part);
    // Part 0 runs on the calling thread with the handle that read the header, already prepared for
    // decoding.
    run(tif.get(), 0);
    // All threads are joined before anything is thrown, since they use locals of this function.
    // With several failures the lowest part's is reported.
    for (std::thread& t : threads)
        t.join();
    for (const char* e : failures)
        if (e)
            throw e;
}

void saveTiff(int fd, const std::string& name, const ImageFile& file, const PixelSource& src)
{
    installQuietHandlers();
    const int spp = (file.gray ? 1 : 3) + (file.alpha ? 1 : 0);
    const int64_t bytesPerSample = file.bits / 8;
    // Classic TIFF has 32-bit offsets, so BigTIFF ("w8") is chosen once the raw pixels pass 2 GiB.
    // 30000 x 20000 RGB is 1.8 billion bytes at 8 bits and stays classic; at 16 bits it does not.
    const bool big = int64_t(file.width) * file.height * spp * bytesPerSample > (int64_t(1) << 31);
    t_failure = TiffFailure();
    tiffrules::Output out;
    out.fd = fd;
    TiffPtr tif(tiffrules::openForWriting(&out, name.c_str(), big ? "w8" : "w"));
    if (!tif) {
        // No handle exists that could close the descriptor, and the caller expects it closed on
        // failure too.
        close(fd);
        throwSaveFailure(out.writeErr);
    }
    TIFF* t = tif.get();
    const bool planar = file.planar == PLANARCONFIG_SEPARATE;
    const uint16_t compression = codecWritable(file.compression) ? file.compression : COMPRESSION_LZW;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(file.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(file.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(file.bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, file.gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // A predictor only applies to schemes such as LZW and Deflate, so it is dropped for
    // uncompressed and PackBits data.
    if (file.predictor == PREDICTOR_HORIZONTAL && compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (file.alpha) {
        const uint16_t type = file.extraSampleType;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &type);
    }
    if (!file.icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(file.icc.size()), file.icc.data());
    writeTags(t, file);
    // A copied tag libtiff refuses is left out; it is not the cause of a
    // failure that follows.
    t_failure = TiffFailure();

    const int64_t pixelBytes = bytesPerSample * (planar ? 1 : spp);
    bool ok = true;
    // TIFF demands tile sides that are multiples of 16; a source with other sides is saved in
    // strips.
    if (file.tiled && file.tileWidth % 16 == 0 && file.tileHeight % 16 == 0 && file.tileWidth > 0 && file.tileHeight > 0) {
        const uint32_t tw = file.tileWidth, th = file.tileHeight;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(t, TIFFTAG_TILELENGTH, th);
        std::vector<unsigned char> buf(size_t(tw) * th * size_t(pixelBytes));
        for (int plane = 0; plane < (planar ? spp : 1) && ok; ++plane)
            for (uint32_t y = 0; y < uint32_t(file.height) && ok; y += th)
                for (uint32_t x = 0; x < uint32_t(file.width) && ok; x += tw) {
                    // Edge tiles are filled only in part; clearing keeps pixels of the previous
                    // tile out of their padding.
                    std::fill(buf.begin(), buf.end(), 0);
                    const uint32_t rows = std::min(th, uint32_t(file.height) - y);
                    const uint32_t cols = std::min(tw, uint32_t(file.width) - x);
                    // Rows lie a full tile width apart, even where fewer columns are copied.
                    for (uint32_t r = 0; r < rows; ++r)
                        src.get(int(y + r), int(x), int(cols), buf.data() + size_t(r) * tw * size_t(pixelBytes), planar ? plane : 0,
                                planar ? 1 : spp);
                    const uint32_t tile = TIFFComputeTile(t, x, y, 0, uint16_t(plane));
                    ok = TIFFWriteEncodedTile(t, tile, buf.data(), tmsize_t(buf.size())) >= 0;
                }
    } else {
        const int64_t rowBytes = int64_t(file.width) * pixelBytes;
        uint32_t rps = file.rowsPerStrip;
        // The source's strip height is kept unless it is 0, exceeds the picture or makes strips
        // over 64 MiB. libtiff's choice depends on the size and sample tags, so those must be set
        // by now.
        if (rps == 0 || rps > uint32_t(file.height) || int64_t(rps) * rowBytes > (64 << 20))
            rps = TIFFDefaultStripSize(t, 0);
        rps = std::max<uint32_t>(1, std::min<uint32_t>(rps, uint32_t(file.height)));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
        const uint32_t perPlane = (uint32_t(file.height) + rps - 1) / rps;
        std::vector<unsigned char> buf(size_t(rowBytes * rps));
        for (int plane = 0; plane < (planar ? spp : 1) && ok; ++plane)
            for (uint32_t s = 0; s < perPlane && ok; ++s) {
                const uint32_t row0 = s * rps;
                const uint32_t rows = std::min<uint32_t>(rps, uint32_t(file.height) - row0);
                for (uint32_t r = 0; r < rows; ++r)
                    src.get(int(row0 + r), 0, file.width, buf.data() + r * rowBytes, planar ? plane : 0,
                            planar ? 1 : spp);
                // Strips are numbered plane after plane, the order readStrips relies on.
                ok = TIFFWriteEncodedStrip(t, s + uint32_t(plane) * perPlane, buf.data(), tmsize_t(rows * rowBytes)) >= 0;
            }
    }
    ok = ok && TIFFWriteDirectory(t);
    if (!ok)
        throwSaveFailure(out.writeErr);
    // The sync follows the directory, so that it covers the whole file, and comes while tif still
    // holds the descriptor open.
    if (fsync(fd) != 0)
        throw ioFailure("kvImageSave: writing the TIFF file failed", errno);
}
