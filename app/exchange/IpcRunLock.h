#pragma once
#include <string>

// The creator's claim on the rendezvous directory for one run. The segment
// names are fixed, so two concurrent runs would mix two documents; a second
// run is refused while the first holds the lock. The lock file stays in the
// segment folder (removing it while held would let a third run in); the
// lock dies with its holder's process.
class IpcRunLock {
public:
    IpcRunLock() = default;
    ~IpcRunLock();
    IpcRunLock(const IpcRunLock&) = delete;
    IpcRunLock& operator=(const IpcRunLock&) = delete;

    // Takes the lock without waiting: 0, or -1006 (held by another run, or
    // the directory or the lock file is unusable) with the reason.
    int acquire(std::string* why);
    void release();
    bool held() const { return m_fd >= 0; }

    static const char* fileName();

private:
    int m_fd = -1;
};
