#pragma once
#include <sys/types.h>

#include <cstdint>

struct IPCParams2;

// The application as a child process of the editor.
class CKVProcess {
public:
    enum class Outcome { Verdict, Ended, TimedOut };

    CKVProcess() = default;
    ~CKVProcess(); // reaps the child
    CKVProcess(const CKVProcess&) = delete;
    CKVProcess& operator=(const CKVProcess&) = delete;

    // Starts the program at an absolute path. The child only executes it: no
    // copy of the editor's memory is touched, so the editor's pages stay
    // shared (a fork would fault every page written while the child lives).
    bool launch(const char* path, char** argv);

    // Polls the record's status every 100 µs until it leaves 0xFF, the child
    // ends (the status is then read once more) or timeoutSec passes (the
    // child is then terminated).
    Outcome waitForVerdict(const IPCParams2* record, double timeoutSec);

    // Waits up to graceSec for the child to end, then kills it; always reaps.
    void reap(double graceSec = 10.0);

    int32_t pid = -1;
    int32_t status = 0;

private:
    bool waitEnded(double seconds);
    bool m_reaped = true;
};

// The program the plug-in starts: $ORVELLA_APP_PATH, else the built-in path.
// Empty when that path is not an absolute path of an executable file.
const char* applicationPath();

// Seconds a run may take: $ORVELLA_RUN_TIMEOUT, else 12 hours; a value that
// is not a positive number is named in one line on stderr and the default used.
double runTimeoutSeconds();
