#include "app/fileguard/savesignals.h"

#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace fileguard {

namespace {

constexpr int kSlots = 8;
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kStopCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Written before a slot is marked used, read by the handler only while it is.
char g_paths[kSlots][PATH_MAX];
std::atomic<bool> g_used[kSlots];
struct sigaction g_previous[kStopCount];
std::once_flag g_installed;

static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the marks");

void onStop(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i].load(std::memory_order_acquire))
            unlink(g_paths[i]);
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
            std::memcpy(g_paths[i], tmpl.c_str(), tmpl.size() + 1);
            g_used[i].store(true, std::memory_order_release);
            m_slot = i;
        }
    }
    if (m_slot < 0)
        return mkostemp(&tmpl[0], O_CLOEXEC);
    // The name is made in the marked buffer itself. A handler that runs
    // while it is being filled in removes a name that does not exist.
    char* name = g_paths[m_slot];
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        done();
        errno = err;
        return -1;
    }
    tmpl = name;
    return fd;
}

SaveInProgress::~SaveInProgress()
{
    done();
}

void SaveInProgress::done()
{
    if (m_slot >= 0)
        g_used[m_slot].store(false, std::memory_order_release);
    m_slot = -1;
}

} // namespace fileguard
