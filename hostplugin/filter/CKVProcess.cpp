/*
 * Starts the application as a child, polls the record for its verdict and sees that the child is
 * waited for. launch() sets pid and clears m_reaped; waitForVerdict(), waitEnded() and reap() set
 * m_reaped as soon as the child has been collected. Once it is true nothing signals or waits on
 * pid again, because the system may give that number to another process.
 */
#include "hostplugin/filter/CKVProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/exchange/IPCParams2.h"
#include "app/exchange/TraceFile.h"

#ifndef ORVELLA_APP_PATH
#define ORVELLA_APP_PATH ""
#endif

extern char** environ;

namespace {

// The monotonic clock ignores changes of the wall clock, so deadlines built on it neither jump nor
// stall.
double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool executableFile(const char* path)
{
    struct stat st;
    // S_ISREG is needed because a directory can pass the X_OK test too.
    return path && path[0] == '/' && stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

} // namespace

const char* applicationPath()
{
    const char* env = std::getenv("ORVELLA_APP_PATH");
    // An empty variable counts as unset. One that is set but unusable gives "", not the built-in
    // path.
    const char* path = (env && env[0]) ? env : ORVELLA_APP_PATH;
    return executableFile(path) ? path : "";
}

double runTimeoutSeconds()
{
    const double fallback = 12.0 * 3600.0;
    const char* env = std::getenv("ORVELLA_RUN_TIMEOUT");
    if (!env || !env[0])
        return fallback;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(env, &end);
    // The end checks refuse text without a number and trailing characters, so "90" gives 90 but
    // "30s" gives the default; strtod also accepts "inf" and "nan", which isfinite refuses.
    if (end && end != env && *end == 0 && errno != ERANGE && std::isfinite(v) && v > 0)
        return v;
    // A limit that silently falls back would hide a typing error for hours.
    std::fprintf(stderr, "OrvellaFilter: ORVELLA_RUN_TIMEOUT=\"%s\" is not a positive number of seconds; "
                         "using the default of %.0f s\n", env, fallback);
    return fallback;
}

CKVProcess::~CKVProcess()
{
    // May block for the default grace of 10 s before the child is killed.
    reap();
}

bool CKVProcess::launch(const char* path, char** argv)
{
    if (!executableFile(path))
        return false;
    // The editor may block or catch signals; the application starts clean.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Signals ignored by the editor would stay ignored across the exec, so they are reset to
    // default here.
    for (int s : {SIGCHLD, SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    // posix_spawn returns its error code instead of setting errno; child counts only when rc is 0.
    int rc = posix_spawn(&child, path, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    pid = rc == 0 ? child : -1;
    KVTRACE("KA-launch(), fork()", static_cast<int>(pid));
    // After a failed launch there is nothing to wait for, so the destructor returns at once.
    m_reaped = pid <= 0;
    return pid > 0;
}

CKVProcess::Outcome CKVProcess::waitForVerdict(const IPCParams2* record, double timeoutSec)
{
    const double deadline = now() + timeoutSec;
    for (;;) {
        usleep(100);
        if (ipcReadStatus(record) != kIpcStatusPending)
            return Outcome::Verdict;
        if (m_reaped)
            return Outcome::Ended;
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        // An error other than EINTR, such as ECHILD, also counts as the end; st is then still 0.
        // EINTR is retried on the next round.
        if (r == pid || (r < 0 && errno != EINTR)) {
            m_reaped = true;
            status = st;
            // A verdict written just before the end counts.
            return ipcReadStatus(record) != kIpcStatusPending ? Outcome::Verdict : Outcome::Ended;
        }
        if (now() >= deadline) {
            // The child gets 5 s to react to SIGTERM; reap(0.0) then checks once more and sends
            // SIGKILL.
            kill(pid, SIGTERM);
            if (!waitEnded(5.0))
                reap(0.0);
            return Outcome::TimedOut;
        }
    }
}

bool CKVProcess::waitEnded(double seconds)
{
    if (m_reaped)
        return true;
    const double deadline = now() + seconds;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            m_reaped = true;
            status = st;
            return true;
        }
        if (now() >= deadline)
            return false;
        usleep(1000);
    }
}

void CKVProcess::reap(double graceSec)
{
    if (m_reaped || waitEnded(graceSec))
        return;
    kill(pid, SIGKILL);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    status = st;
    m_reaped = true;
}
