#pragma once
// The library's one thread policy.
//
// OpenMP is the only pool that runs the library's work. OpenCV's own pool is
// switched off when the library loads, so an OpenCV call made inside one of our
// OpenMP row loops never starts a second team of threads on top of ours; a
// whole-plane OpenCV call that is worth spreading is cut into row strips with
// parallelRows. Set-ups that need a different OpenMP team (at most N threads,
// nesting) call setThreadPolicy.
#include <algorithm>
#include <omp.h>

namespace prim {

// OpenMP team: min(processors, maxThreads) threads (all processors when
// maxThreads <= 0), nested levels on or off, dynamic adjustment off.
// OpenCV's pool stays at one thread.
void setThreadPolicy(int maxThreads, bool nested);

// Applied once when the library loads: OpenCV's pool off, dynamic off.
void applyDefaultThreadPolicy();

// Number of strips parallelRows and parallelStrips cut [0, rows) into: one per
// thread, at least minRowsPerStrip rows each, one strip inside a parallel region.
inline int rowStrips(int rows, int minRowsPerStrip = 16)
{
    if (rows <= 0)
        return 0;
    const int maxStrips = std::max(1, rows / std::max(1, minRowsPerStrip));
    return std::min(omp_in_parallel() ? 1 : omp_get_max_threads(), maxStrips);
}

// Calls f(strip, begin, end) on the rowStrips(rows, minRowsPerStrip) contiguous
// strips of [0, rows), static schedule; the strip index lets a caller hand each
// strip its own slice of a buffer. One strip runs on the caller's thread.
template <class F>
void parallelStrips(int rows, F&& f, int minRowsPerStrip = 16)
{
    const int strips = rowStrips(rows, minRowsPerStrip);
    if (strips <= 0)
        return;
    if (strips == 1) {
        f(0, 0, rows);
        return;
    }
#pragma omp parallel for schedule(static) num_threads(strips)
    for (int s = 0; s < strips; ++s) {
        const int b = static_cast<int>(static_cast<long long>(rows) * s / strips);
        const int e = static_cast<int>(static_cast<long long>(rows) * (s + 1) / strips);
        f(s, b, e);
    }
}

// Calls f(begin, end) on contiguous row strips of [0, rows), one strip per
// thread, static schedule. Small ranges run on the caller's thread.
template <class F>
void parallelRows(int rows, F&& f, int minRowsPerStrip = 16)
{
    parallelStrips(rows, [&](int, int b, int e) { f(b, e); }, minRowsPerStrip);
}

// The minRowsPerStrip for parallelRows and parallelStrips that gives each
// strip of a loop touching about `bytes` bytes over `rows` rows at least
// kStripBytes of them: waking a thread costs more than a smaller share saves,
// most of all on a busy machine. Never below `floorRows`.
constexpr long long kStripBytes = 1LL << 20;
inline int rowsPerStrip(int rows, long long bytes, int floorRows = 16)
{
    if (rows <= 0 || bytes <= 0)
        return floorRows;
    const long long r = (static_cast<long long>(rows) * kStripBytes + bytes - 1) / bytes;
    return static_cast<int>(std::max<long long>(floorRows, std::min<long long>(r, rows)));
}

// True when a loop touching about `bytes` bytes is worth waking the team for
// (for use in an OpenMP if clause); smaller loops stay on the caller's thread.
inline bool worthThreads(long long bytes)
{
    return bytes >= (256 << 10);
}

} // namespace prim
