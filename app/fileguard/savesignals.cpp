#include "app/fileguard/savesignals.h"

#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fileguard {

namespace {

constexpr int kSlots = 8;
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int kStopCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Written before a slot is marked used, read by the handler only while it is.
char g_paths[kSlots][PATH_MAX];
std::atomic<bool> g_used[kSlots];
// The created file's identity, once known (written before `g_known`).
dev_t g_dev[kSlots];
ino_t g_ino[kSlots];
std::atomic<bool> g_known[kSlots];
struct sigaction g_previous[kStopCount];
std::once_flag g_installed;

static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the marks");

// Whether `path` holds the file of that identity (links not followed).
bool holds(const char* path, dev_t dev, ino_t ino)
{
    struct stat st;
    return lstat(path, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

void onStop(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    for (int i = 0; i < kSlots; ++i) {
        if (!g_used[i].load(std::memory_order_acquire))
            continue;
        // Until the identity is known the name is mkostemp's own, just made.
        if (!g_known[i].load(std::memory_order_acquire) || holds(g_paths[i], g_dev[i], g_ino[i]))
            unlink(g_paths[i]);
    }
    for (int k = 0; k < kStopCount; ++k) {
        if (kStopSignals[k] != sig)
            continue;
        const struct sigaction& prev = g_previous[k];
        // Another copy's handler (a loaded library's or the program's) does
        // its own removal and ends the process.
        if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
            break;
        }
        if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
            break;
        }
        // Ends with the signal's own status once the handler returns (the
        // signal is blocked until then).
        signal(sig, SIG_DFL);
        raise(sig);
        break;
    }
    errno = savedErrno;
}

void installStopHandlers()
{
    std::call_once(g_installed, [] {
        struct sigaction act;
        std::memset(&act, 0, sizeof act);
        act.sa_sigaction = onStop;
        act.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&act.sa_mask);
        for (int sig : kStopSignals)
            sigaddset(&act.sa_mask, sig);
        for (int k = 0; k < kStopCount; ++k) {
            sigaction(kStopSignals[k], nullptr, &g_previous[k]);
            if (g_previous[k].sa_handler != SIG_IGN || (g_previous[k].sa_flags & SA_SIGINFO))
                sigaction(kStopSignals[k], &act, nullptr);
        }
    });
}

} // namespace

void prepareSaveSignals()
{
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    installStopHandlers();
}

SaveInProgress::SaveInProgress()
{
    installStopHandlers();
}

int SaveInProgress::create(std::string& tmpl)
{
    done();
    if (tmpl.size() < PATH_MAX) {
        static std::mutex claim;
        std::lock_guard<std::mutex> lock(claim);
        for (int i = 0; i < kSlots && m_slot < 0; ++i) {
            if (g_used[i].load(std::memory_order_relaxed))
                continue;
            g_known[i].store(false, std::memory_order_relaxed);
            std::memcpy(g_paths[i], tmpl.c_str(), tmpl.size() + 1);
            g_used[i].store(true, std::memory_order_release);
            m_slot = i;
        }
    }
    // The name is made in the marked buffer itself. A handler that runs
    // while it is being filled in removes a name that does not exist.
    char* name = m_slot < 0 ? &tmpl[0] : g_paths[m_slot];
    const int fd = mkostemp(name, O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int err = errno;
        if (fd >= 0) {
            unlink(name);
            close(fd);
        }
        done();
        errno = err;
        return -1;
    }
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    if (m_slot >= 0) {
        g_dev[m_slot] = m_dev;
        g_ino[m_slot] = m_ino;
        g_known[m_slot].store(true, std::memory_order_release);
        tmpl = name;
    }
    m_name = tmpl;
    return fd;
}

SaveInProgress::~SaveInProgress()
{
    done();
}

bool SaveInProgress::remove()
{
    bool left = false;
    if (!m_name.empty()) {
        struct stat st;
        if (lstat(m_name.c_str(), &st) == 0) {
            if (st.st_dev == m_dev && st.st_ino == m_ino)
                unlink(m_name.c_str());
            else
                left = true;
        }
    }
    done();
    return !left;
}

void SaveInProgress::done()
{
    if (m_slot >= 0)
        g_used[m_slot].store(false, std::memory_order_release);
    m_slot = -1;
    m_name.clear();
}

} // namespace fileguard
