#pragma once
// Ours and a peer timed in the same benchmark, one call of each per iteration
// (the order swapped every iteration), so a busy shared machine slows both
// alike. Reports the median of each in milliseconds and their ratio
// (ours / peer, below 1 is faster) as counters; the iteration time is the pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
    return v[mid];
}

// Busy waiting on the calling thread, so its core stays awake.
inline void spinFor(double micros)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double, std::micro>(micros);
    while (Clock::now() < end) {
    }
}

// settleMicros > 0: the calling thread waits that long (untimed, busy) before
// each timed call, so the threads of the pool that ran last have gone back to
// sleep and each call starts with both pools asleep. Without it a call shares
// the cores with threads the other side left spinning: OpenCV's pool (TBB
// here) keeps its workers spinning for up to about 2 ms after each call, while
// our OpenMP team with passive waiting sleeps at once.
template <class Ours, class Peer>
void interleaved(benchmark::State& st, Ours&& ours, Peer&& peer, double settleMicros = 0.0)
{
    using Clock = std::chrono::steady_clock;
    auto timed = [settleMicros](auto& f) {
        if (settleMicros > 0.0)
            spinFor(settleMicros);
        const auto t0 = Clock::now();
        f();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    // One untimed call each: every output page touched, every pool awake once.
    ours();
    peer();
    std::vector<double> a, b;
    bool oursFirst = true;
    for (auto _ : st) {
        double ta, tb;
        if (oursFirst) {
            ta = timed(ours);
            tb = timed(peer);
        } else {
            tb = timed(peer);
            ta = timed(ours);
        }
        oursFirst = !oursFirst;
        a.push_back(ta);
        b.push_back(tb);
        st.SetIterationTime(ta + tb);
    }
    const double ma = median(a), mb = median(b);
    st.counters["ours_ms"] = ma * 1e3;
    st.counters["peer_ms"] = mb * 1e3;
    st.counters["ratio"] = mb > 0.0 ? ma / mb : 0.0;
}

} // namespace bench
