/*
 * Gives libtiff its file access through callbacks on open descriptors and judges ICC tags and tile
 * sizes. `openForWriting` hands libtiff the caller's `Output`, whose descriptor libtiff closes and
 * whose first write error is kept. `openForReading` hands it an `Input` of its own, which carries
 * a private offset and leaves the descriptor open. `profileDamaged` reads the raw directory entry
 * through those same callbacks and compares it with what libtiff reports.
 */
#include "app/codecrules/tiffrules.h"

#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tiffrules {
namespace {

// 67,108,864 samples: a 4096 x 4096 tile with 4 samples a pixel just fits.
constexpr uint64_t kMaxTileSamples = uint64_t(64) << 20;

struct RawEntry {
    bool found = false;
    uint16_t type = 0;
    uint64_t count = 0;
};

uint64_t fromFile(const unsigned char* p, int bytes, bool bigEndian)
{
    uint64_t v = 0;
    // Builds from the least significant byte up: bytes 01 02 give 258 when big-endian and 513 when
    // little-endian.
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t(p[bigEndian ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

bool readAt(TIFF* tif, uint64_t at, void* buf, tmsize_t n)
{
    const thandle_t h = TIFFClientdata(tif);
    return TIFFGetSeekProc(tif)(h, at, SEEK_SET) == at && TIFFGetReadProc(tif)(h, buf, n) == n;
}

// The ICC tag's entry as the current directory holds it, read from the file.
RawEntry rawProfileEntry(TIFF* tif)
{
    RawEntry e;
    const bool big = TIFFIsBigTIFF(tif) != 0;
    // The file's byte order: the host's unless libtiff swaps.
    const bool bigEndian = (TIFFIsByteSwapped(tif) != 0) != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    // A classic entry is tag 2, type 2, count 4 and value 4 bytes; BigTIFF widens the last two to
    // 8 each. The count thus starts at byte 4 in both.
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, fieldBytes = big ? 8 : 4;
    uint64_t at = TIFFCurrentDirOffset(tif);
    unsigned char buf[20];
    if (!readAt(tif, at, buf, countBytes))
        return e;
    const uint64_t entries = fromFile(buf, countBytes, bigEndian);
    at += uint64_t(countBytes);
    // The cap bounds the walk, as a BigTIFF directory can claim up to 2^64 - 1 entries.
    for (uint64_t i = 0; i < entries && i < 0xffff; ++i, at += uint64_t(entryBytes)) {
        if (!readAt(tif, at, buf, entryBytes))
            return e;
        if (fromFile(buf, 2, bigEndian) != TIFFTAG_ICCPROFILE)
            continue;
        e.found = true;
        e.type = uint16_t(fromFile(buf + 2, 2, bigEndian));
        e.count = fromFile(buf + 4, fieldBytes, bigEndian);
        return e;
    }
    return e;
}

tmsize_t writeAll(thandle_t h, void* buf, tmsize_t size)
{
    Output* out = static_cast<Output*>(h);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = write(out->fd, static_cast<const char*>(buf) + done, size_t(size - done));
        // Interrupted before anything was written, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The first failure is the one kept; a write of 0 bytes sets no errno and is recorded
            // as EIO.
            if (!out->writeErr)
                out->writeErr = n < 0 ? errno : EIO;
            return done > 0 ? done : -1;
        }
        done += n;
    }
    return done;
}

tmsize_t readBack(thandle_t h, void* buf, tmsize_t size)
{
    return read(static_cast<Output*>(h)->fd, buf, size_t(size));
}

toff_t seekTo(thandle_t h, toff_t off, int whence)
{
    const off_t at = lseek(static_cast<Output*>(h)->fd, off_t(off), whence);
    return at < 0 ? toff_t(-1) : toff_t(at);
}

int closeOutput(thandle_t h)
{
    Output* out = static_cast<Output*>(h);
    const int r = close(out->fd);
    // Tells the owner of the `Output` that its descriptor is gone, even when close reported an
    // error.
    out->fd = -1;
    return r;
}

toff_t sizeOf(thandle_t h)
{
    struct stat st;
    return fstat(static_cast<Output*>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

int mapNone(thandle_t, void**, toff_t*)
{
    // 0 means no mapping, so libtiff uses the read callback instead.
    return 0;
}

void unmapNone(thandle_t, void*, toff_t)
{
}

struct Input {
    int fd;
    off_t pos = 0;
};

Input* inputOf(thandle_t h)
{
    return static_cast<Input*>(static_cast<void*>(h));
}

tmsize_t readIn(thandle_t h, void* buf, tmsize_t size)
{
    Input* in = inputOf(h);
    ssize_t n;
    // pread leaves the descriptor's shared offset alone; `pos` moves only by what was really read,
    // so a short read continues at the right place.
    do
        n = pread(in->fd, buf, size_t(size), in->pos);
    while (n < 0 && errno == EINTR);
    if (n > 0)
        in->pos += n;
    return n;
}

tmsize_t writeNone(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t sizeIn(thandle_t h)
{
    struct stat st;
    return fstat(inputOf(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

toff_t seekIn(thandle_t h, toff_t off, int whence)
{
    Input* in = inputOf(h);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in->pos : off_t(sizeIn(h));
    // `toff_t` is unsigned, so a step back arrives wrapped; the cast restores the sign: from 100,
    // an offset of 2^64 - 10 leads to 90.
    const off_t at = base + off_t(off);
    if (at < 0)
        return toff_t(-1);
    in->pos = at;
    return toff_t(at);
}

int closeIn(thandle_t h)
{
    // Frees the `Input` but does not close the descriptor, which belongs to the caller.
    delete inputOf(h);
    return 0;
}

// Mapped as libtiff maps a file it opens itself.
int mapIn(thandle_t h, void** base, toff_t* size)
{
    const toff_t n = sizeIn(h);
    // An empty file cannot be mapped; returning 0 here or after a failed mmap leaves libtiff with
    // plain reads.
    if (n == 0 || n > toff_t(SIZE_MAX))
        return 0;
    void* p = mmap(nullptr, size_t(n), PROT_READ, MAP_PRIVATE, inputOf(h)->fd, 0);
    if (p == MAP_FAILED)
        return 0;
    *base = p;
    *size = n;
    return 1;
}

void unmapIn(thandle_t, void* base, toff_t size)
{
    munmap(base, size_t(size));
}

} // namespace

bool profileDamaged(TIFF* tif)
{
    const RawEntry raw = rawProfileEntry(tif);
    // A missing tag, an unreadable directory or a count of 0 is taken as no profile, not as
    // damage.
    if (!raw.found || raw.count == 0)
        return false;
    if (raw.type != TIFF_UNDEFINED && raw.type != TIFF_BYTE)
        return true;
    uint32_t size = 0;
    void* bytes = nullptr;
    // libtiff may drop the tag or hand back fewer bytes, so its size is held against the count
    // stored in the file.
    return !TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &bytes) || !bytes || size != raw.count;
}

Tiles checkTiles(uint64_t width, uint64_t height, uint64_t tw, uint64_t th, uint64_t samplesPerTile)
{
    if (tw == 0 || th == 0)
        return Tiles::Corrupt;
    // Width 100 rounds up to 112, so a 112-wide tile fits and a 128-wide one is Unsupported.
    const uint64_t maxW = (width + 15) / 16 * 16, maxH = (height + 15) / 16 * 16;
    if (tw > maxW || th > maxH || tw * th * samplesPerTile > kMaxTileSamples)
        return Tiles::Unsupported;
    return Tiles::Fit;
}

TIFF* openForWriting(Output* out, const char* name, const char* mode)
{
    return TIFFClientOpen(name, mode, static_cast<thandle_t>(out), readBack, writeAll, seekTo, closeOutput, sizeOf,
                          mapNone, unmapNone);
}

TIFF* openForReading(int fd, const char* name)
{
    // A failed open leaves the handle to us (closeIn is not called).
    Input* in = new Input{fd};
    TIFF* tif = TIFFClientOpen(name, "r", static_cast<thandle_t>(static_cast<void*>(in)), readIn, writeNone, seekIn,
                               closeIn, sizeIn, mapIn, unmapIn);
    if (!tif)
        delete in;
    return tif;
}

} // namespace tiffrules
