// The library's two entries. Every failure is thrown as a const char* text
// of static storage; nothing else leaves the library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "app/fileguard/fileguard.h"
#include "app/kvimageio/ImageFile.h"
#include "app/kvimageio/ImageIORecord.h"
#include "app/kvimageio/PixelSink.h"
#include "app/kvimageio/PixelSource.h"
#include "app/kvimageio/failuretext.h"
#include "app/kvimageio/jpegfile.h"
#include "app/kvimageio/pngfile.h"
#include "app/kvimageio/safefile.h"
#include "app/kvimageio/tifffile.h"

// Default visibility keeps the two entries exported even in a build that hides symbols by default,
// and C linkage leaves their names unmangled.
#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// What a later save needs to write the same kind of file again: format, alpha samples and metadata
// in `file`, plus a second copy of the profile that the caller's record points into.
struct Loaded {
    ImageFile file;
    std::vector<unsigned char> icc;  // the record's profile bytes live here
};

// What each load handed out, by its buffer: the save writes the file back
// the same way. Entries live as long as the process, as the buffers do; the
// table itself is never destroyed, so it holds them to the very end.
std::mutex g_mutex;
auto& g_loaded = *new std::map<const void*, std::unique_ptr<Loaded>>;

// Ignores the result of fclose, which is enough for reading and for unwinding. A successful save
// releases the pointer to finish() instead, where the close is checked.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Picks the format from the content, not the file name, and rewinds so that the decoder starts at
// byte 0.
FileFormat sniff(FILE* f)
{
    unsigned char magic[8] = {};
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    std::rewind(f);
    // The count is tested first, so the zero padding of a short file never takes part in a match.
    if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return FileFormat::Jpeg;
    if (n >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        return FileFormat::Png;
    // Little-endian (II) and big-endian (MM) byte order, each as classic TIFF (*) and BigTIFF (+).
    // memcmp is needed because the signatures contain NUL bytes.
    if (n >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0
                   || std::memcmp(magic, "II+\0", 4) == 0 || std::memcmp(magic, "MM\0+", 4) == 0))
        return FileFormat::Tiff;
    throw "kvImageLoad: unknown file format (TIFF, PNG and JPEG are read)";
}

// Ignores case, so "A.TIFF" matches ".tiff". The length test keeps path + n - s from pointing
// before the start of the name.
bool hasSuffix(const char* path, const char* suffix)
{
    const size_t n = std::strlen(path), s = std::strlen(suffix);
    return n >= s && strcasecmp(path + n - s, suffix) == 0;
}

// A buffer the library did not load: the format follows the file name.
ImageFile fileForNewImage(const char* path, const ImageIORecord& rec)
{
    ImageFile f;
    if (hasSuffix(path, ".tif") || hasSuffix(path, ".tiff"))
        f.format = FileFormat::Tiff;
    else if (hasSuffix(path, ".png"))
        f.format = FileFormat::Png;
    else if (hasSuffix(path, ".jpg") || hasSuffix(path, ".jpeg"))
        f.format = FileFormat::Jpeg;
    else
        throw "kvImageSave: unknown file format (TIFF, PNG and JPEG are written)";
    // Only format and size are set here; save() adds the depth and the profile, and the rest keeps
    // its defaults.
    f.width = rec.width;
    f.height = rec.height;
    return f;
}

void checkRecord(const ImageIORecord& rec)
{
    // The product is taken in 64 bits: 50000 x 50000 is 2.5 billion, more than an int holds.
    if (rec.width <= 0 || rec.height <= 0 || int64_t(rec.width) * rec.height > kMaxPixels)
        throw "kvImageSave: invalid image size";
    // Three samples a pixel, so 100 pixels need at least 300 bytes at 8 bits and 600 at 16. Any
    // depth other than 8 counts as 16, here and wherever the buffer is chosen.
    const int64_t minRow = int64_t(rec.width) * 3 * (rec.bitsPerChannel == 8 ? 1 : 2);
    if (rec.rowBytes < minRow)
        throw "kvImageSave: invalid row bytes";
    if (rec.bitsPerChannel == 8 ? !rec.data8 : !rec.data16)
        throw "kvImageSave: no image buffer";
    // Size 0 is valid with or without a pointer and means no profile.
    if (rec.iccSize < 0 || rec.iccSize > kMaxIccBytes || (rec.iccSize > 0 && !rec.icc))
        throw "kvImageSave: invalid colour profile";
}

// Opens, sniffs, decodes into a sink, then fills the record and remembers the file's properties
// under the buffer's address. The record is not touched until decoding has succeeded.
int load(const char* path, ImageIORecord* rec)
{
    if (!path || !rec)
        throw "kvImageLoad: no file name or record";
    // Opened once and read from that descriptor: a FIFO or device put under
    // the name would block the open or never end.
    const fileguard::Opened opened = fileguard::openInput(path);
    // Tested before ok() so that this case gets its own text rather than an errno message.
    if (opened.why == fileguard::NotRegular)
        throw "kvImageLoad: not a regular file";
    if (!opened.ok())
        throw ioFailure("kvImageLoad: cannot open the file",
                        opened.why == fileguard::Folder ? EISDIR : opened.err ? opened.err : ENOENT);
    // On success the stream owns the descriptor. On failure it is still ours to close, and errno
    // is saved first because close may change it.
    FilePtr in(fdopen(opened.fd, "rb"));
    if (!in) {
        const int err = errno;
        close(opened.fd);
        throw ioFailure("kvImageLoad: cannot open the file", err);
    }
    const FileFormat format = sniff(in.get());
    auto loaded = std::make_unique<Loaded>();
    PixelSink sink("kvImageLoad");
    switch (format) {
    case FileFormat::Jpeg:
        loadJpeg(in.get(), loaded->file, sink);
        break;
    case FileFormat::Png:
        loadPng(in.get(), loaded->file, sink);
        break;
    case FileFormat::Tiff:
        loadTiff(fileno(in.get()), path, loaded->file, sink);
        break;
    }
    loaded->icc = loaded->file.icc;
    *rec = sink.release();
    // Must follow the assignment of the whole record above, which would overwrite these two
    // fields.
    rec->icc = loaded->icc.empty() ? nullptr : loaded->icc.data();
    rec->iccSize = int64_t(loaded->icc.size());
    // The buffer in use for this depth is the key; save() builds it the same way, or the lookup
    // would miss.
    const void* key = rec->bitsPerChannel == 8 ? static_cast<const void*>(rec->data8) : rec->data16;
    // Locked only for the insertion, so decoding one file does not hold up another.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded[key] = std::move(loaded);
    return 0;
}

// Flushes, syncs and closes a written file; the first failure is the cause.
void finish(FILE* f)
{
    // Cleared so that a stream error that sets no errno is reported as EIO and not as some older,
    // unrelated error.
    errno = 0;
    int err = 0;
    if (std::fflush(f) != 0 || std::ferror(f))
        err = errno ? errno : EIO;
    else if (fsync(fileno(f)) != 0)
        err = errno;
    // Closed even after a failure, but its error counts only if nothing failed before.
    if (std::fclose(f) != 0 && err == 0)
        err = errno;
    if (err != 0)
        throw ioFailure("kvImageSave: writing the file failed", err);
}

// Validates the record, settles the file's properties, writes through a SafeFile and commits last.
// Any failure throws before commit().
void save(const char* path, const ImageIORecord* rec)
{
    if (!path || !rec)
        throw "kvImageSave: no file name or record";
    checkRecord(*rec);
    ImageFile file;
    {
        // The properties are copied out under the lock, so the changes below leave the table's
        // entry as it was and encoding runs unlocked.
        std::lock_guard<std::mutex> lock(g_mutex);
        const void* key = rec->bitsPerChannel == 8 ? static_cast<const void*>(rec->data8) : rec->data16;
        auto it = g_loaded.find(key);
        // A loaded buffer keeps its format whatever the new name says: a PNG saved as "x.jpg" is
        // still written as PNG.
        if (it != g_loaded.end())
            file = it->second->file;
        else
            file = fileForNewImage(path, *rec);
    }
    file.bits = rec->bitsPerChannel == 8 ? 8 : 16;
    // Alpha samples belong to the pixel positions of the loaded size, so a picture of another size
    // is saved without them.
    if (file.width != rec->width || file.height != rec->height) {
        file.width = rec->width;
        file.height = rec->height;
        file.alpha = false;
        file.alphaSamples.clear();
    }
    // Reached by a 16-bit record on a JPEG name; refused before the output is opened.
    if (file.format == FileFormat::Jpeg && file.bits != 8)
        throw "kvImageSave: JPEG holds 8 bits per sample only";
    // The record's profile replaces the loaded one, so a caller can change or remove it. A null
    // pointer gives an empty range.
    file.icc.assign(rec->icc, rec->icc + (rec->icc ? rec->iccSize : 0));
    PixelSource src(*rec, file);

    SafeFile out(path);
    std::string warning;
    if (file.format == FileFormat::Tiff) {
        const int fd = out.fd();
        out.releaseFd();
        saveTiff(fd, out.tempPath(), file, src);
    } else {
        FilePtr f(fdopen(out.fd(), "wb"));
        if (!f)
            throw ioFailure("kvImageSave: cannot write the file", errno);
        // Given up only once the stream owns the descriptor; earlier, a failed fdopen would leave
        // it without an owner.
        out.releaseFd();
        if (file.format == FileFormat::Png)
            savePng(f.get(), file, src, warning);
        else
            saveJpeg(f.get(), file, src);
        // finish() closes the stream on every path, so the pointer must let go of it first or it
        // would be closed twice.
        finish(f.release());
    }
    out.commit();
    // Only now: a message that cannot be written must not stop a save halfway.
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
        std::fflush(stderr);
    }
}

} // namespace

KV_EXPORT int kvImageLoad(const char* path, ImageIORecord* rec, char** argv, int flags)
{
    (void)argv;
    (void)flags;
    // Texts pass through unchanged and must be caught first, or the last handler would replace
    // them with its general one.
    try {
        return load(path, rec);
    } catch (const char*) {
        throw;
    } catch (const std::bad_alloc&) {
        throw "kvImageLoad: out of memory";
    } catch (...) {
        throw "kvImageLoad: the file could not be read";
    }
}

// Returns 0 or throws a text; no other return value exists.
KV_EXPORT int kvImageSave(const char* path, ImageIORecord* rec, int flags)
{
    (void)flags;
    try {
        save(path, rec);
        return 0;
    } catch (const char*) {
        throw;
    } catch (const std::bad_alloc&) {
        throw "kvImageSave: out of memory";
    } catch (...) {
        throw "kvImageSave: the file could not be written";
    }
}
