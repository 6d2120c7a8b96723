#pragma once
// A PNG file's chunks read straight from the file, for what libpng would
// drop with no more than a warning (a damaged profile) or keep whole however
// much a file claims (its texts).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pngchunks {

uint32_t be32(const unsigned char* p);

// Puts `in` at its first chunk (past the signature).
void start(FILE* in);

// The next chunk's length and type; false at the file's end, at IEND and at
// a length over 2^31 - 1 (libpng's to refuse). `in` is then at the data.
bool next(FILE* in, uint32_t& length, unsigned char type[4]);

// Past the rest of a chunk of `length` bytes whose first `done` were read,
// and its checksum; false when the file cannot be positioned there.
bool skip(FILE* in, uint32_t length, size_t done);

// At most the first 80 bytes of the chunk's data into `data` (for its
// keyword), the rest passed over; false as `skip`.
bool head(FILE* in, uint32_t length, std::vector<unsigned char>& data);

// Chunk data of `length` bytes and its checksum; a reason when not whole.
std::string body(FILE* in, const unsigned char* type, uint32_t length, std::vector<unsigned char>& data);

// The chunk's keyword: at most 79 bytes before its NUL (`end` at the NUL), or
// `end` 0 when no NUL comes in time.
std::string keywordOf(const std::vector<unsigned char>& data, size_t& end);

// The zlib stream appended to `out`, which grows by at most `maxBytes`
// (`tooLarge` set where it would grow more); a reason when it is not whole.
std::string inflated(const unsigned char* in, size_t n, size_t maxBytes, std::vector<unsigned char>& out,
                     bool& tooLarge);

// Names of some of `count` chunks as a message lists them: "a", "b" and "c";
// "a", "b", "c" and 7 more.
std::string listed(const std::vector<std::string>& names, size_t count);

} // namespace pngchunks
