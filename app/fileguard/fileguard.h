#pragma once
// The files a run reads and replaces, shared by both roads (application,
// image library, host stand-in). No Qt.
//
// Reading an input (photo, preset, parameter file): open it once with
// openInput() and read from the descriptor it returns. Never check a name
// and open it again by name: the entry may be swapped for a FIFO or a device
// in between, and the open would hang.
//
//     const fileguard::Opened in = fileguard::openInput(path);
//     if (!in.ok())
//         fail(path + " " + fileguard::text(in.why));   // "photo.png is a folder"
//     // read from in.fd: fdopen(in.fd, "rb"), QFile::open(in.fd, mode,
//     // QFileDevice::AutoCloseHandle), TIFFFdOpen, read(); the caller closes it.
//
// Reasons are values of one enum: compare them, and put text(reason) after
// the file's name in a message.

#include <sys/stat.h>

namespace fileguard {

enum Reason : int {
    Ok = 0,
    NoName,          // "no file name"
    Missing,         // "does not exist"
    Unreadable,      // "cannot be read" (the open's errno is in Opened::err)
    Folder,          // "is a folder"
    NotRegular,      // "is not a regular file"
    Link,            // "is a symbolic link" (only with NoFollow)
    ReadOnly,        // "is read-only"
    FolderReadOnly,  // "lies in a folder that cannot be written"
    NotReplaced,     // "cannot be replaced" (the rename's errno comes with it)
    FolderMissing,   // "lies in a folder that does not exist"
    TooLong,         // "has too long a name"
    UnderAFile,      // "lies under a file that is not a folder"
};

// The words for a reason, to follow the file's name; "" for Ok.
const char* text(Reason why);

// An open regular file, or why there is none. The caller owns fd.
struct Opened {
    int fd = -1;
    Reason why = Ok;
    int err = 0;       // errno of a failed open (Unreadable), else 0
    struct stat st {};  // the descriptor's, when ok()

    bool ok() const { return fd >= 0; }
};

// openInput's options.
enum OpenOption : int {
    NoFollow = 1,  // a symbolic link at the name itself is refused (Link)
};

// Opens an input for reading, once: without blocking on a FIFO, without
// taking a terminal as controlling one, closed on exec. Anything but a
// regular file (checked on the descriptor) is refused, a folder as Folder.
// The descriptor is blocking again when returned.
Opened openInput(const char* path, int options = 0);

// The same for other open flags (O_WRONLY | O_CREAT | O_APPEND ...);
// O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added.
Opened openRegular(const char* path, int flags, mode_t mode = 0);

// Checks by name, for refusing early before any work; an input is then
// still opened with openInput().

// An input must be a regular file once links are followed.
Reason inputProblem(const char* path);

// A save may create a missing file or replace a regular one the user may
// write; a folder, device, FIFO or socket (links followed) and a read-only
// file are refused before anything is written.
Reason targetProblem(const char* path);

// The same, and the folder must take the temporary file a save writes first.
Reason saveProblem(const char* path);

// Whether anything stands at a save's target now (links not followed).
bool targetExists(const char* path);

// Puts a finished temporary file (in the target's folder) in the target's
// place, the last step of a save. A target that was absent when the save
// began (`existed` false) is never replaced: whatever appeared there
// meanwhile stays. One that existed is exchanged with the temporary file
// and the old entry checked: had it turned into a FIFO, device, socket or
// folder, it is put back and the save refused (a link is replaced, as a
// rename would, leaving what it points at alone). On success the
// temporary name is gone; on failure the caller removes it with
// SaveInProgress::remove(): another process may have swapped the target's
// name again before the swap-back, and the temporary name then holds its
// file, perhaps the original. `*err` gets the errno of a failed rename.
Reason replaceTarget(const char* temp, const char* target, bool existed, int* err);

// For tests: where replaceTarget() lets a racing process act on the names,
// before the exchange and between the exchange that found the target
// changed and the swap-back. Null (the default): nothing is called.
enum class SwapStep { Exchange, SwapBack };
void setSwapHook(void (*hook)(SwapStep step, const char* temp, const char* target));

} // namespace fileguard
