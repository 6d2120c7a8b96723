#pragma once
// The texts of a PNG file (tEXt, zTXt and iTXt chunks), read here rather than
// by libpng, which keeps each one whole, up to a thousand of them, whatever
// they inflate to: a file of a few megabytes could claim gigabytes. Texts are
// kept in file order within one budget for the file.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "app/kvimageio/ImageFile.h"

namespace pngtext {

constexpr size_t kMaxBytes = size_t(16) << 20;  // keywords and texts together
constexpr size_t kMaxChunks = 1000;

// The texts of the PNG file `in` (positioned anywhere) into `texts`, and `in`
// put back at its start. A chunk libpng would drop as damaged (checksum,
// keyword, compression) is passed over without a word, as before, and so is
// one whose keyword libpng would refuse to write; one that
// does not fit in what is left of the budget is left out, and the result is
// one warning line naming those (empty when there are none).
std::string read(FILE* in, std::vector<PngText>& texts);

} // namespace pngtext
