#pragma once
// Peak resident memory for the benchmarks: this process's high-water mark
// (reset before a measured region) and that of the children it has waited for.
#include <sys/resource.h>

#include <fstream>
#include <string>

namespace peakmemory {

// Resets this process's high-water mark to what it holds now.
inline void reset()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The value of one "VmXXX:" line of /proc/self/status, in MiB.
inline double statusMiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string name;
    while (in >> name) {
        if (name == key) {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        std::getline(in, name);
    }
    return 0;
}

inline double selfPeakMiB() { return statusMiB("VmHWM:"); }
inline double selfNowMiB() { return statusMiB("VmRSS:"); }

// The largest peak of any child waited for so far, in MiB.
inline double childrenPeakMiB()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_maxrss / 1024.0;
}

} // namespace peakmemory
