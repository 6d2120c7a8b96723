#pragma once
// Telling whether a cache still belongs to the plane it was computed from.
//
// A cache plane carries, in 16 spare bytes after its last row (inside its own
// allocation, outside its rows and columns), a marker and the fingerprint of
// the plane it was computed from. The tag lives in the same buffer as the
// cache, so objects that share the buffer also share the tag.
#include <cstdint>

#include <opencv2/core.hpp>

namespace planetag {

// 64-bit fingerprint of a plane's size, type and samples; rows are hashed in
// parallel.
std::uint64_t fingerprint(const cv::Mat& m);

// Folds b into a.
std::uint64_t combine(std::uint64_t a, std::uint64_t b);

// Makes m a float plane of rows x cols with room for a tag. An m that already
// is one keeps its buffer (and its content); otherwise a new buffer is made.
void createTagged(cv::Mat& m, int rows, int cols);

// The tag's fingerprint; false when m carries no tag.
bool readTag(const cv::Mat& m, std::uint64_t& fp);

// Writes the tag (createTagged first). clearTag marks the cache as invalid.
void writeTag(cv::Mat& m, std::uint64_t fp);
void clearTag(cv::Mat& m);

} // namespace planetag
