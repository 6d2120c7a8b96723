#include "app/fileguard/fileguard.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fileguard {

const char kNoName[] = "no file name";
const char kMissing[] = "does not exist";
const char kUnreadable[] = "cannot be read";
const char kFolder[] = "is a folder";
const char kNotRegular[] = "is not a regular file";
const char kReadOnly[] = "is read-only";
const char kFolderReadOnly[] = "lies in a folder that cannot be written";

const char* inputProblem(const char* path)
{
    struct stat st;
    if (!path || !path[0])
        return kNoName;
    if (stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kMissing : kUnreadable;
    if (S_ISDIR(st.st_mode))
        return kFolder;
    if (!S_ISREG(st.st_mode))
        return kNotRegular;
    return nullptr;
}

const char* targetProblem(const char* path)
{
    struct stat st;
    if (!path || !path[0])
        return kNoName;
    if (stat(path, &st) != 0)
        return nullptr;  // a new file: the folder decides
    if (S_ISDIR(st.st_mode))
        return kFolder;
    if (!S_ISREG(st.st_mode))
        return kNotRegular;
    // The rename would ignore the file's own mode; root passes access(), so
    // a file without any write bit counts as read-only for root as well.
    if (access(path, W_OK) != 0 || (st.st_mode & 0222) == 0)
        return kReadOnly;
    return nullptr;
}

const char* saveProblem(const char* path)
{
    if (const char* why = targetProblem(path))
        return why;
    const std::string p = path;
    const size_t slash = p.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return kFolderReadOnly;
    return nullptr;
}

} // namespace fileguard
