/*
 * Builds the paths of the exchange segments and creates, checks and removes the files behind them.
 * Each path is derived afresh from the environment and the user name, so two processes meet only
 * if both see the same values. prepareDirs() has to succeed before createFile(), which makes no
 * folders itself. Failures come back as a code or false, with the reason written when the caller
 * passes a string.
 */
#include "app/exchange/SegmentFiles.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ipcfiles {
namespace {

const char* const kOwnPrefix = "__velmorOrvella_";

std::string userName()
{
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[1024];
    // A lookup that fails, for instance because the entry does not fit in buf, falls back to the
    // number: user id 1000 gives "uid1000".
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name[0])
        return found->pw_name;
    return "uid" + std::to_string(getuid());
}

void setWhy(std::string* why, const std::string& what, int err)
{
    if (why)
        *why = what + ": " + std::strerror(err);
}

bool ensureDir(const std::string& path, std::string* why)
{
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST) {
        setWhy(why, path, errno);
        return false;
    }
    struct stat st;
    // lstat() does not follow links, so a symbolic link to a folder is refused by the S_ISDIR test
    // below.
    if (lstat(path.c_str(), &st) != 0) {
        setWhy(why, path, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        if (why)
            *why = path + ": not a directory of ours";
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && chmod(path.c_str(), 0700) != 0) {
        setWhy(why, path, errno);
        return false;
    }
    return true;
}

void pruneOwnNames(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, kOwnPrefix, std::strlen(kOwnPrefix)) != 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == geteuid())
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

} // namespace

std::string baseDir()
{
    const char* base = std::getenv("ORVELLA_IPC_BASE");
    return base && base[0] ? base : "/tmp";
}

std::string userDir()
{
    return baseDir() + "/boost_interprocess_" + userName();
}

std::string segmentDir()
{
    return userDir() + "/Velmor_IPC";
}

std::string segmentPath(const char* name)
{
    return segmentDir() + "/" + name;
}

bool prepareDirs(std::string* why)
{
    const std::string user = userDir();
    if (!ensureDir(user, why) || !ensureDir(user + "/Velmor_IPC", why))
        return false;
    // Looks only in the per-user folder; the live segments and the run lock share the prefix but
    // lie one level deeper and stay.
    pruneOwnNames(user);
    return true;
}

void removeName(const char* name)
{
    unlink(segmentPath(name).c_str());
}

int createFile(const char* name, uint64_t size, std::string* why)
{
    const std::string path = segmentPath(name);
    // O_EXCL makes a leftover of the same name fail with -1006 until removeName() has taken it
    // away.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        setWhy(why, path, errno);
        return -1006;
    }
    int rc = 0;
    if (size > static_cast<uint64_t>(INT64_MAX)) {
        if (why)
            *why = path + ": size out of range";
        rc = -1000;
    } else if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        setWhy(why, path, errno);
        rc = -1000;
    } else if (size > 0) {
        // Reserve the blocks now: a mapped file without them dies of SIGBUS
        // when the disk fills up, where this gives ENOSPC.
        int err = posix_fallocate(fd, 0, static_cast<off_t>(size));
        // posix_fallocate() returns its error instead of setting errno.
        if (err != 0) {
            setWhy(why, path, err);
            rc = -1000;
        }
    }
    close(fd);
    // A file left half made would block the next exclusive create.
    if (rc != 0)
        unlink(path.c_str());
    return rc;
}

void prefaultForWrite(void* data, uint64_t bytes)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Widens the range to whole pages, as madvise() needs an aligned start: with 4096-byte pages,
    // 0x1000 bytes at 0x1100 become 0x1000 to 0x3000, two pages.
    const uintptr_t b = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t e = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    if (data && e > b)
        (void)madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE);
}

bool checkFile(const char* name, std::string* why)
{
    const std::string path = segmentPath(name);
    // Without O_CREAT a missing segment is reported, not made.
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setWhy(why, path, errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    close(fd);
    if (!ok && why)
        *why = path + ": not a segment file of ours";
    return ok;
}

} // namespace ipcfiles
