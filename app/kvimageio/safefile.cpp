#include "app/kvimageio/safefile.h"
#include "app/fileguard/fileguard.h"

#include "app/kvimageio/failuretext.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dirOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a link points at is the one replaced, not the link.
std::string realTarget(const char* path)
{
    char buf[PATH_MAX];
    if (realpath(path, buf))
        return buf;
    return path;
}

const char* refusal(fileguard::Reason why)
{
    if (why == fileguard::ReadOnly)
        return "kvImageSave: the file is read-only";
    if (why == fileguard::Folder)
        return "kvImageSave: the target is a folder";
    return "kvImageSave: the target is not a regular file";
}

[[noreturn]] void refuseTarget(fileguard::Reason why)
{
    throw refusal(why);
}

// Only a missing file or a writable regular one is replaced.
void checkTarget(const std::string& path)
{
    if (const fileguard::Reason why = fileguard::targetProblem(path.c_str()))
        refuseTarget(why);
}

} // namespace

SafeFile::SafeFile(const char* target) : m_target(realTarget(target))
{
    checkTarget(m_target);
    m_existed = fileguard::targetExists(m_target.c_str());
    std::string tmpl = dirOf(m_target) + "/." + baseOf(m_target) + ".kvsaveXXXXXX";
    m_fd = m_pending.create(tmpl);
    if (m_fd < 0)
        throw ioFailure("kvImageSave: cannot write into the folder of the file", errno);
    m_temp = tmpl;
    // Keep the original's permissions; a new file gets the usual ones.
    struct stat st;
    mode_t mode;
    if (stat(m_target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(m_fd, mode);
}

SafeFile::~SafeFile()
{
    if (m_fd >= 0)
        close(m_fd);
    if (!m_done)
        m_pending.remove();
}

void SafeFile::commit()
{
    if (m_fd >= 0) {
        int err = fsync(m_fd) == 0 ? 0 : errno;
        if (close(m_fd) != 0 && err == 0)
            err = errno;
        m_fd = -1;
        if (err != 0)
            throw ioFailure("kvImageSave: writing the file failed", err);
    }
    // The target may have changed kind while the picture was written.
    int err = 0;
    const fileguard::Reason why = fileguard::replaceTarget(m_temp.c_str(), m_target.c_str(), m_existed, &err);
    if (why == fileguard::NotReplaced)
        throw ioFailure("kvImageSave: cannot replace the file", err);
    // The name was swapped again before the swap-back: what it holds now is
    // not ours, perhaps the original, and stays.
    if (why && !m_pending.remove())
        throw lastingText(std::string(refusal(why)) + "; another file now stands at " + m_temp +
                          " and was left there");
    if (why)
        refuseTarget(why);
    m_done = true;
    m_pending.done();
}
