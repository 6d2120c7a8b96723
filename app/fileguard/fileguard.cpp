#include "app/fileguard/fileguard.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace fileguard {

const char* text(Reason why)
{
    switch (why) {
    case Ok: return "";
    case NoName: return "no file name";
    case Missing: return "does not exist";
    case Unreadable: return "cannot be read";
    case Folder: return "is a folder";
    case NotRegular: return "is not a regular file";
    case Link: return "is a symbolic link";
    case ReadOnly: return "is read-only";
    case FolderReadOnly: return "lies in a folder that cannot be written";
    case NotReplaced: return "cannot be replaced";
    case FolderMissing: return "lies in a folder that does not exist";
    case TooLong: return "has too long a name";
    case UnderAFile: return "lies under a file that is not a folder";
    }
    return "cannot be used";
}

namespace {

Reason kindProblem(mode_t mode)
{
    if (S_ISDIR(mode))
        return Folder;
    return S_ISREG(mode) ? Ok : NotRegular;
}

Opened refused(Reason why, int err = 0)
{
    Opened r;
    r.why = why;
    r.err = err;
    return r;
}

Reason openErrorReason(int err, int flags)
{
    switch (err) {
    case ENOENT: return (flags & O_CREAT) ? Unreadable : Missing;
    case ENOTDIR: return (flags & O_CREAT) ? UnderAFile : Missing;
    case EISDIR: return Folder;
    case ENAMETOOLONG: return TooLong;
    case ELOOP: return (flags & O_NOFOLLOW) ? Link : Unreadable;
    case ENXIO:  // a socket, or a FIFO without a reader opened for writing
    case ENODEV:
    case EOPNOTSUPP: return NotRegular;
    default: return Unreadable;
    }
}

} // namespace

Opened openRegular(const char* path, int flags, mode_t mode)
{
    if (!path || !path[0])
        return refused(NoName);
    // A quick look first, so that a device standing there now is not even
    // opened; the descriptor's own check below is the one that holds.
    struct stat st;
    if (((flags & O_NOFOLLOW) ? lstat(path, &st) : stat(path, &st)) == 0) {
        if (S_ISLNK(st.st_mode))
            return refused(Link);
        if (Reason why = kindProblem(st.st_mode))
            return refused(why);
    }
    Opened r;
    r.fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (r.fd < 0)
        return refused(openErrorReason(errno, flags), errno);
    if (fstat(r.fd, &r.st) != 0 || kindProblem(r.st.st_mode) != Ok) {
        const Reason why = S_ISDIR(r.st.st_mode) ? Folder : NotRegular;
        close(r.fd);
        return refused(why);
    }
    // Regular files never block; later reads should not see EAGAIN either.
    fcntl(r.fd, F_SETFL, fcntl(r.fd, F_GETFL) & ~O_NONBLOCK);
    return r;
}

Opened openInput(const char* path, int options)
{
    return openRegular(path, O_RDONLY | ((options & NoFollow) ? O_NOFOLLOW : 0));
}

Reason inputProblem(const char* path)
{
    struct stat st;
    if (!path || !path[0])
        return NoName;
    if (stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Missing : errno == ENAMETOOLONG ? TooLong : Unreadable;
    return kindProblem(st.st_mode);
}

Reason targetProblem(const char* path)
{
    struct stat st;
    if (!path || !path[0])
        return NoName;
    if (stat(path, &st) != 0)  // a new file: the folder decides
        return errno == ENAMETOOLONG ? TooLong : errno == ENOTDIR ? UnderAFile : Ok;
    if (Reason why = kindProblem(st.st_mode))
        return why;
    // The rename would ignore the file's own mode; root passes access(), so
    // a file without any write bit counts as read-only for root as well.
    if (access(path, W_OK) != 0 || (st.st_mode & 0222) == 0)
        return ReadOnly;
    return Ok;
}

Reason saveProblem(const char* path)
{
    if (Reason why = targetProblem(path))
        return why;
    const std::string p = path;
    const size_t slash = p.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        if (errno == ENOENT)
            return FolderMissing;
        if (errno == ENOTDIR)
            return UnderAFile;
        return errno == ENAMETOOLONG ? TooLong : FolderReadOnly;
    }
    return Ok;
}

bool targetExists(const char* path)
{
    struct stat st;
    return path && lstat(path, &st) == 0;
}

namespace {

void (*g_swapHook)(SwapStep, const char*, const char*) = nullptr;

// The file system cannot do what the flag asks.
bool flagUnsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

Reason renameFailed(int* err)
{
    *err = errno;
    return NotReplaced;
}

// Something took the name of a target that was absent: its kind, or EEXIST.
Reason taken(const char* target, int* err)
{
    if (Reason why = targetProblem(target))
        return why;
    *err = EEXIST;
    return NotReplaced;
}

// A target absent at the check: only a new name is made.
Reason placeNew(const char* temp, const char* target, int* err)
{
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return Ok;
    if (errno == EEXIST)
        return taken(target, err);
    if (!flagUnsupported(errno))
        return renameFailed(err);
    // Without the flag a hard link makes the name only where there is none.
    if (link(temp, target) == 0) {
        unlink(temp);
        return Ok;
    }
    if (errno == EEXIST)
        return taken(target, err);
    if (Reason why = targetProblem(target))
        return why;
    return std::rename(temp, target) == 0 ? Ok : renameFailed(err);
}

} // namespace

void setSwapHook(void (*hook)(SwapStep step, const char* temp, const char* target))
{
    g_swapHook = hook;
}

Reason replaceTarget(const char* temp, const char* target, bool existed, int* err)
{
    *err = 0;
    if (!existed)
        return placeNew(temp, target, err);
    if (g_swapHook)
        g_swapHook(SwapStep::Exchange, temp, target);
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT && !targetExists(target))
            return placeNew(temp, target, err);
        if (!flagUnsupported(errno))
            return renameFailed(err);
        // The last look before the rename is all that is left.
        if (Reason why = targetProblem(target))
            return why;
        return std::rename(temp, target) == 0 ? Ok : renameFailed(err);
    }
    // The temporary name now holds what stood at the target. A link there is
    // replaced, as a rename would, without touching what it points at.
    struct stat st;
    if (lstat(temp, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        const Reason why = S_ISDIR(st.st_mode) ? Folder : NotRegular;
        if (g_swapHook)
            g_swapHook(SwapStep::SwapBack, temp, target);
        if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0)
            *err = errno;
        return why;
    }
    unlink(temp);
    return Ok;
}

} // namespace fileguard
