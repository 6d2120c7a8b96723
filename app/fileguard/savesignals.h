#pragma once
// Signals that would otherwise leave a save's temporary file behind or kill
// a save without a word. No Qt; async-signal-safe where it runs in a handler.

#include <string>
#include <sys/types.h>

namespace fileguard {

// Called once at the start of each program that saves (application, host):
// SIGXFSZ is ignored, so a write past the file-size limit (ulimit -f) fails
// with EFBIG ("File too large") and is reported like any failed write;
// SIGPIPE too, so a message written to a closed pipe (standard error read
// by `head`) fails instead of killing a save halfway; SIGTERM, SIGINT,
// SIGHUP and SIGQUIT remove the temporary files of the saves in progress
// (see SaveInProgress) and then end the process with that signal's own
// status. A stop signal the program was started with ignored stays ignored.
void prepareSaveSignals();

// Marks the temporary file a save is writing from its creation until it is
// renamed into place or removed; a stop signal meanwhile removes it, but
// only while the name still holds the file created (same device and inode):
// the last step of a save exchanges names, and what another process swaps
// in meanwhile is never removed. A few saves may be marked at once; the
// path is kept in a static buffer (paths longer than PATH_MAX are not
// marked). Each copy of this code (a library loaded at run time carries its
// own) chains its handler in front of the one before it.
class SaveInProgress {
public:
    SaveInProgress();
    ~SaveInProgress();
    SaveInProgress(const SaveInProgress&) = delete;
    SaveInProgress& operator=(const SaveInProgress&) = delete;

    // Creates the temporary file from a mkstemp template ("...XXXXXX", the
    // name is put back into `tmpl`), marked from before it exists: a signal
    // at any moment finds it. The descriptor (close-on-exec), or -1 and errno.
    int create(std::string& tmpl);

    // Removes the temporary name if it still holds the file created, and
    // ends the mark. False when something else stands there now (it is left
    // in place for the caller to name); true when the file was removed or
    // the name is gone.
    bool remove();

    // The file was renamed or removed: nothing to remove any more.
    void done();

    // The name create() made ("" before).
    const std::string& name() const { return m_name; }

private:
    int m_slot = -1;
    std::string m_name;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

} // namespace fileguard
