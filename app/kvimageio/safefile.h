#pragma once
#include <string>

#include "app/fileguard/savesignals.h"

// Saving in place without risking the original: the new file is written to
// a temporary beside the real target (links resolved) and renamed over it
// only once it is complete and on disk.
class SafeFile {
public:
    // Creates the temporary; throws a text when the folder is not writable or
    // the target is not a regular file the user may write (links resolved).
    explicit SafeFile(const char* target);
    // Removes the temporary unless committed.
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& tempPath() const { return m_temp; }
    // The descriptor now belongs to someone who closes it.
    void releaseFd() { m_fd = -1; }
    // Renames the temporary over the target; throws a text on failure. A
    // target that was absent at the start is never replaced, and one that
    // turned into a FIFO, device or folder meanwhile stays as it is.
    void commit();

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_existed = false;
    bool m_done = false;
    // Removed by a stop signal while the save runs.
    fileguard::SaveInProgress m_pending;
};
