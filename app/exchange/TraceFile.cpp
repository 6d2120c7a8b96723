#include "app/exchange/TraceFile.h"
#include "app/fileguard/fileguard.h"

#include <mutex>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

bool traceOn()
{
    return std::getenv("KVTRACE") != nullptr;
}

template <typename... Args>
std::string format(const char* fmt, Args... args);

// Said once for each thing found at the name, not on every line.
void warnTraceOff(const std::string& path)
{
    struct stat st;
    std::memset(&st, 0, sizeof st);
    lstat(path.c_str(), &st);
    const std::string seen = format("%llu %llu %o %lld %ld", (unsigned long long)st.st_dev,
                                    (unsigned long long)st.st_ino, unsigned(st.st_mode),
                                    (long long)st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    static std::mutex lock;
    static std::string said;
    std::lock_guard<std::mutex> guard(lock);
    if (seen == said)
        return;
    said = seen;
    std::fprintf(stderr, "kvtrace: %s is not a regular file of ours with a single link; trace off\n",
                     path.c_str());
}

// Opens for appending without following links; only a regular file owned by
// us and linked from nowhere else is written to (emptying a hard link would
// empty the other name's file). Whatever keeps the file from being opened
// (another user's device, socket or file among them) turns the trace off
// with the one line.
int openTrace()
{
    const std::string path = kvTraceFilePath();
    const fileguard::Opened f =
        fileguard::openRegular(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    if (f.ok() && f.st.st_uid == geteuid() && f.st.st_nlink == 1)
        return f.fd;
    if (f.ok())
        close(f.fd);
    warnTraceOff(path);
    return -1;
}

void appendLine(const std::string& line)
{
    int fd = openTrace();
    if (fd < 0)
        return;
    // One write per line: O_APPEND keeps the two processes' lines whole.
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

template <typename... Args>
std::string format(const char* fmt, Args... args)
{
    int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n < 0)
        return std::string();
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&s[0], s.size(), fmt, args...);
    s.resize(static_cast<size_t>(n));
    return s;
}

// First value of a "key : value" line of a /proc file, or "".
std::string procValue(const char* file, const char* key)
{
    std::ifstream in(file);
    std::string line;
    const size_t keyLen = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, keyLen, key) != 0)
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return std::string();
}

std::string systemBlock()
{
    struct utsname u;
    if (uname(&u) != 0)
        std::memset(&u, 0, sizeof u);
    const long long page = sysconf(_SC_PAGESIZE);
    const long long physical = page * sysconf(_SC_PHYS_PAGES);
    // Memory the kernel does not hold for itself: what is still available.
    long long user = std::atoll(procValue("/proc/meminfo", "MemAvailable").c_str()) * 1024;
    if (user <= 0)
        user = page * sysconf(_SC_AVPHYS_PAGES);
    const long long hz = static_cast<long long>(std::atof(procValue("/proc/cpuinfo", "cpu MHz").c_str()) * 1e6);

    std::string s = "System Information\n";
    s += "==================\n";
    s += format("Processor Architecture: %s\n", u.machine);
    s += format("Model: %s\n", procValue("/proc/cpuinfo", "model name").c_str());
    s += format("OS Release: %s\n", u.release);
    s += format("Number of CPUs: %d\n", static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    s += format("CPU Frequency: %lld\n", hz);
    s += format("Physical Memory: %lld\n", physical);
    s += format("User Memory: %lld\n", user);
    s += "==================\n";
    return s;
}

} // namespace

std::string kvTraceFilePath()
{
    const char* base = std::getenv("ORVELLA_IPC_BASE");
    return std::string(base && base[0] ? base : "/tmp") + "/kvtrace.txt";
}

void KVTRACE_INIT(const char* label)
{
    if (!traceOn())
        return;
    int fd = openTrace();
    if (fd < 0)
        return;
    // Emptied only after the file proved to be ours.
    if (ftruncate(fd, 0) == 0) {
        const std::string block = format("%s new session\n", label ? label : "") + systemBlock();
        ssize_t n = write(fd, block.data(), block.size());
        (void)n;
    }
    close(fd);
}

void KVTRACE(const char* label, const void* value)
{
    if (traceOn())
        appendLine(format("%s - %p\n", label ? label : "", value));
}

void KVTRACE(const char* label, double value)
{
    if (traceOn())
        appendLine(format("%s - %e\n", label ? label : "", value));
}

void KVTRACE(const char* label, const char* value)
{
    if (traceOn())
        appendLine(format("%s - %s\n", label ? label : "", value ? value : "(null)"));
}

void KVTRACE(const char* label, int value)
{
    if (traceOn())
        appendLine(format("%s - %d\n", label ? label : "", value));
}
