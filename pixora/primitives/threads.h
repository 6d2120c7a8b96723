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
#include <atomic>
#include <cmath>
#include <exception>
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

// Wall time each thread woken for a loop adds before it helps, with passive
// waiting (the threads sleep between loops; measured here at about 20 us).
constexpr double kWakeMicros = 20.0;

// Threads worth waking for a loop that takes about `micros` on one thread:
// n threads take about (n - 1) wake-ups plus micros / n, least near
// sqrt(micros / kWakeMicros). One inside a parallel region.
inline int threadsFor(double micros)
{
    const int most = omp_in_parallel() ? 1 : std::max(1, omp_get_max_threads());
    const double n = std::nearbyint(std::sqrt(std::max(0.0, micros) / kWakeMicros));
    return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(most)));
}

// The minRowsPerStrip for parallelRows and parallelStrips that cuts a loop
// over `rows` rows, moving about `bytes` bytes at about `nsPerByte` on one
// thread, into threadsFor(its time) strips. Never below `floorRows`.
inline int rowsPerStrip(int rows, long long bytes, double nsPerByte, int floorRows = 16)
{
    if (rows <= 0 || bytes <= 0)
        return floorRows;
    const int n = threadsFor(static_cast<double>(bytes) * nsPerByte * 1e-3);
    return std::max(floorRows, rows / n);
}

// Chunks each thread of parallelChunks takes on average: enough that a thread
// held up by a busy core leaves its share to the others, few enough that
// handing them out costs nothing.
constexpr int kChunksPerThread = 12;

// Calls f(state, begin, end) on chunks of [0, rows) handed out in order to a
// team of threadsFor(its one-thread time) threads, each taking the next chunk
// when it is done with its last one; each thread makes its own state with
// make() once and hands it to every chunk it takes (a cache keyed by row
// serves chunks that are not contiguous). Unlike even static strips, the loop
// does not wait for one thread that shares its core with another process.
// Without parallelism the whole range runs on the caller's thread in one call.
// An exception thrown by make() or f() on any thread reaches the caller (the
// first one; chunks not yet begun are skipped): one leaving a worker thread
// would end the process.
template <class Make, class F>
void parallelChunksWith(int rows, long long bytes, double nsPerByte, Make&& make, F&& f)
{
    if (rows <= 0)
        return;
    const int threads = std::min(rows, threadsFor(static_cast<double>(std::max(0LL, bytes)) * nsPerByte * 1e-3));
    if (threads <= 1) {
        auto state = make();
        f(state, 0, rows);
        return;
    }
    const int chunkRows = std::max(1, rows / (threads * kChunksPerThread));
    const int chunks = (rows + chunkRows - 1) / chunkRows;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
#pragma omp parallel num_threads(threads)
    {
        try {
            auto state = make();
            for (int c = next++; c < chunks && !failed.load(std::memory_order_relaxed); c = next++)
                f(state, c * chunkRows, std::min(rows, (c + 1) * chunkRows));
        } catch (...) {
#pragma omp critical(prim_parallel_chunks_failure)
            if (!failure)
                failure = std::current_exception();
            failed = true;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The same without a state: f(begin, end). For row loops of a fixed cost per
// row moving about `bytes` bytes at about `nsPerByte` on one thread.
template <class F>
void parallelChunks(int rows, long long bytes, double nsPerByte, F&& f)
{
    parallelChunksWith(rows, bytes, nsPerByte, [] { return 0; }, [&f](int, int b, int e) { f(b, e); });
}

// True when a loop touching about `bytes` bytes is worth waking the team for
// (for use in an OpenMP if clause); smaller loops stay on the caller's thread.
inline bool worthThreads(long long bytes)
{
    return bytes >= (256 << 10);
}

} // namespace prim
