#pragma once
// Signals that would otherwise leave a save's temporary file behind or kill
// a save without a word. No Qt; async-signal-safe where it runs in a handler.

#include <string>

namespace fileguard {

// Called once at the start of each program that saves (application, host):
// SIGXFSZ is ignored, so a write past the file-size limit (ulimit -f) fails
// with EFBIG ("File too large") and is reported like any failed write;
// SIGTERM, SIGINT and SIGHUP remove the temporary files of the saves in
// progress (see SaveInProgress) and then end the process with that signal's
// own status. A stop signal the program was started with ignored stays
// ignored.
void prepareSaveSignals();

// Marks the temporary file a save is writing from its creation until it is
// renamed into place or removed; a stop signal meanwhile removes it. A few
// saves may be marked at once; the path is kept in a static buffer (paths
// longer than PATH_MAX are not marked). Each copy of this code (a library
// loaded at run time carries its own) chains its handler in front of the
// one before it.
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

    // The file was renamed or removed: nothing to remove any more.
    void done();

private:
    int m_slot = -1;
};

} // namespace fileguard
