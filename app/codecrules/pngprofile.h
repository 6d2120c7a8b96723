#pragma once
// The colour profile of a PNG file as both roads read and write it. libpng
// drops a damaged or doubtful iCCP chunk with no more than a warning, so the
// chunks are read here, from the file itself; and libpng refuses to write
// some profiles, so the writers share one rule for those.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

namespace pngprofile {

struct Found {
    std::vector<unsigned char> icc;      // the first iCCP chunk's profile; empty when none
    std::string name;                    // that chunk's keyword
    bool tooLarge = false;               // the profile is larger than the caller's cap
    std::string damage;                  // why it cannot be read whole; empty when it can
    std::string leftOut;                 // one line for all further iCCP chunks; empty when none
};

// Walks the chunks of the PNG file `in` (positioned anywhere) and puts it back
// at its start. A profile is damaged when its chunk is cut, fails its
// checksum, names an unknown compression, holds a cut or corrupt compressed
// stream, or declares more bytes than it holds. One that reads whole is
// handed on as it is, whether or not it suits the picture.
Found read(FILE* in, size_t maxBytes);

// libpng then leaves iCCP chunks alone (the profile is `read`'s), and the
// chunks it would keep whole in memory, up to a thousand of them, however
// much they claim: the texts (a reader that keeps them reads them itself,
// within a budget) and the suggested palettes, which no save writes.
void skipInLibpng(png_structp png);

// What a writer does with a profile: libpng refuses some outright, among them
// the common 3144-byte "sRGB IEC61966-2.1" one (as a known incorrect sRGB
// profile), a grey profile on colour pixels and bytes that are no profile.
// One it knows as sRGB is written as the sRGB chunk; any other is left out
// with `why` set to libpng's reason.
enum class Use { Keep, AsSrgb, Drop };
Use use(int width, int height, int bits, int colourType, const std::vector<unsigned char>& icc, std::string& why);

// The warning of a writer that leaves a profile out.
std::string droppedText(const std::vector<unsigned char>& icc, const std::string& why);

} // namespace pngprofile
