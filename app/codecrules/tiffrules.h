#pragma once
// What the application's image-file library and the test host's image reader
// and writer decide alike about TIFF files.
#include <cstdint>

#include <tiffio.h>

namespace tiffrules {

// Whether the current directory's ICC profile tag is damaged: present with
// bytes, yet of a type other than bytes, or not read back whole by libtiff
// (which leaves such a tag out with no more than a warning).
bool profileDamaged(TIFF* tif);

// Whether tiles of tw x th with `samplesPerTile` samples a pixel fit a picture
// of width x height (rounded up to the tile grid's multiple of 16) and the cap
// on one tile's buffer. Checked in 64 bits before anything is allocated.
enum class Tiles { Fit, Corrupt, Unsupported };
Tiles checkTiles(uint64_t width, uint64_t height, uint64_t tw, uint64_t th, uint64_t samplesPerTile);

// A TIFF written to an open descriptor, with the errno of the first failed
// write kept in `writeErr` (libtiff's own text says no more than "Write
// Error"). TIFFClose closes the descriptor; the output must outlive the handle.
struct Output {
    int fd = -1;
    int writeErr = 0;
};
TIFF* openForWriting(Output* out, const char* name, const char* mode);

// A TIFF read from an open descriptor (see fileguard::openInput), which stays
// the caller's: the file is never opened again by name, where another file
// may stand by then. Each handle keeps its own offset (pread), so several
// threads may read one file through handles of their own.
TIFF* openForReading(int fd, const char* name);

} // namespace tiffrules
