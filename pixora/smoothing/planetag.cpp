/*
 * Stores a marker, a valid flag and a fingerprint in the 24 bytes behind a plane's last row, to
 * tell whether a cached plane still matches its source. createTagged makes a plane with that room,
 * and the caller fills it and then calls writeTag with the source's fingerprint. Later, readTag
 * gives the stored value for comparison with a new fingerprint. The tag functions find the room
 * through tailOf and do nothing, or return false, where there is none.
 */
#include "pixora/smoothing/planetag.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pixora/primitives/workmem.h"

namespace planetag {

namespace {

constexpr std::uint64_t kMagic = 0x5447466361636865ULL;
// Tag words: marker, valid flag, fingerprint.
constexpr std::size_t kTagBytes = 3 * sizeof(std::uint64_t);

// Each step can be inverted, so different inputs give different outputs.
std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
}

// k must be 1 to 63, since a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Four independent lanes take 32 bytes per step. Up to 31 left-over bytes are XORed into one word,
// and the length is mixed in at the end.
std::uint64_t hashBytes(const uchar* p, std::size_t n)
{
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    std::uint64_t l[4] = {1, 2, 3, 4};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            l[k] = rotl((l[k] ^ w) * kMul, 31);
        }
    }
    std::uint64_t tail = 0;
    for (int s = 0; i < n; ++i, s += 8)
        tail ^= std::uint64_t(p[i]) << (s % 64);
    std::uint64_t h = mix(l[0]) ^ rotl(mix(l[1]), 16) ^ rotl(mix(l[2]), 32) ^ rotl(mix(l[3]), 48);
    return mix(h ^ tail ^ n);
}

uchar* tailOf(const cv::Mat& m)
{
    if (!m.data || m.dims != 2 || m.rows <= 0)
        return nullptr;
    // A row range keeps its parent's dataend, so spare parent rows show up as room behind the last
    // row.
    uchar* end = m.data + std::size_t(m.rows) * m.step[0];
    if (m.dataend < end || std::size_t(m.dataend - end) < kTagBytes)
        return nullptr;
    return end;
}

bool readWords(const cv::Mat& m, std::uint64_t (&tag)[3])
{
    const uchar* t = tailOf(m);
    if (!t)
        return false;
    std::memcpy(tag, t, kTagBytes);
    return tag[0] == kMagic;
}

void writeWords(cv::Mat& m, std::uint64_t valid, std::uint64_t fp)
{
    uchar* t = tailOf(m);
    if (!t)
        return;
    const std::uint64_t tag[3] = {kMagic, valid, fp};
    std::memcpy(t, tag, kTagBytes);
}

} // namespace

std::uint64_t combine(std::uint64_t a, std::uint64_t b) { return mix(rotl(a, 17) ^ b ^ 0x6A09E667F3BCC909ULL); }

std::uint64_t fingerprint(const cv::Mat& m)
{
    // Size and type go in first, so equal bytes in another shape hash differently.
    std::uint64_t h = mix(std::uint64_t(m.rows) ^ (std::uint64_t(m.cols) << 24) ^ (std::uint64_t(m.type()) << 48));
    if (m.empty() || m.dims != 2)
        return h;
    const std::size_t rowBytes = std::size_t(m.cols) * m.elemSize();
    std::vector<std::uint64_t> rows(std::size_t(m.rows));
#pragma omp parallel for schedule(static) if (static_cast<long long>(m.rows) * m.cols >= (1 << 16))
    for (int y = 0; y < m.rows; ++y)
        rows[std::size_t(y)] = hashBytes(m.ptr(y), rowBytes);
    // Folding in row order after the parallel loop makes the result independent of the thread
    // count.
    for (std::uint64_t r : rows)
        h = combine(h, r);
    return h;
}

void createTagged(cv::Mat& m, int rows, int cols)
{
    // Only a buffer that already carries our marker is ours to keep: the
    // bytes after the rows of any other plane may belong to someone else.
    std::uint64_t tag[3];
    if (m.dims == 2 && m.rows == rows && m.cols == cols && m.type() == CV_32FC1 && m.isContinuous() &&
        readWords(m, tag))
        return;
    const std::size_t rowBytes = std::max<std::size_t>(1, std::size_t(cols) * sizeof(float));
    // Rounds up to whole rows: 4 columns are 16 bytes, so 24 bytes need 2 extra rows. The minimum
    // of 1 above avoids dividing by zero when there are no columns.
    const int extra = int((kTagBytes + rowBytes - 1) / rowBytes);
    cv::Mat parent;
    prim::createPlane(parent, rows + extra, cols, CV_32FC1);
    m = parent.rowRange(0, rows);
    // Writes the marker with the flag at 0, so a later createTagged keeps this buffer while
    // readTag still returns false.
    clearTag(m);
}

bool readTag(const cv::Mat& m, std::uint64_t& fp)
{
    std::uint64_t tag[3];
    // fp is left untouched when there is no valid tag.
    if (!readWords(m, tag) || tag[1] != 1)
        return false;
    fp = tag[2];
    return true;
}

void writeTag(cv::Mat& m, std::uint64_t fp) { writeWords(m, 1, fp); }

void clearTag(cv::Mat& m) { writeWords(m, 0, 0); }

} // namespace planetag
