/*
 * Claims the exchange by holding a non-blocking flock on a file in the segment folder, with the
 * open descriptor as the only state. acquire() prepares the folders, checks the opened file and
 * keeps the descriptor only once the lock is won; release() or the destructor gives it up.
 */
#include "app/exchange/IpcRunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/exchange/SegmentFiles.h"

IpcRunLock::~IpcRunLock()
{
    release();
}

const char* IpcRunLock::fileName()
{
    return "__velmorOrvella_runLock";
}

int IpcRunLock::acquire(std::string* why)
{
    // Repeated calls are not counted: one release() drops the lock however often this succeeded.
    if (m_fd >= 0)
        return 0;
    if (!ipcfiles::prepareDirs(why))
        return -1006;
    const std::string path = ipcfiles::segmentPath(fileName());
    // Close-on-exec: the application must not inherit (and keep) the lock.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (why)
            *why = path + ": " + std::strerror(errno);
        return -1006;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        if (why)
            *why = path + ": not a lock file of ours";
        return -1006;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, since close() may overwrite errno and the message depends on it.
        int err = errno;
        close(fd);
        if (why)
            *why = err == EWOULDBLOCK ? path + ": another run holds the exchange" : path + ": " + std::strerror(err);
        return -1006;
    }
    m_fd = fd;
    return 0;
}

void IpcRunLock::release()
{
    if (m_fd < 0)
        return;
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}
