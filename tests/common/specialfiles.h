#pragma once
// Files of every kind a careless save or read could meet, made by a test in
// its own folder: FIFOs, folders, device nodes (as root only), links to them
// and read-only files. A snapshot tells whether the thing was left as it was.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace specialfiles {

enum class Kind { Fifo, Folder, Device, LinkToFifo, LinkToDevice, ReadOnly, LinkToReadOnly };

inline const char* name(Kind k)
{
    switch (k) {
    case Kind::Fifo: return "fifo";
    case Kind::Folder: return "folder";
    case Kind::Device: return "device";
    case Kind::LinkToFifo: return "link to a fifo";
    case Kind::LinkToDevice: return "link to a device";
    case Kind::ReadOnly: return "read-only file";
    case Kind::LinkToReadOnly: return "link to a read-only file";
    }
    return "?";
}

// Makes `path` (and for links, `path` + ".real") of that kind; false when
// this run cannot (a device node needs root), so the case is skipped.
inline bool make(const std::string& path, Kind k, const std::string& content = "keep me")
{
    const std::string real = path + ".real";
    switch (k) {
    case Kind::Fifo: return mkfifo(path.c_str(), 0644) == 0;
    case Kind::Folder: return mkdir(path.c_str(), 0755) == 0;
    case Kind::Device:
        // The same device as /dev/null, but a node of the test's own.
        return geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Kind::LinkToFifo: return make(real, Kind::Fifo) && symlink(real.c_str(), path.c_str()) == 0;
    case Kind::LinkToDevice: return make(real, Kind::Device) && symlink(real.c_str(), path.c_str()) == 0;
    case Kind::ReadOnly:
        std::ofstream(path, std::ios::binary) << content;
        return chmod(path.c_str(), 0444) == 0;
    case Kind::LinkToReadOnly: return make(real, Kind::ReadOnly, content) && symlink(real.c_str(), path.c_str()) == 0;
    }
    return false;
}

// What a path is (without following a link) and, through links, what it
// points at: type, device, permissions and, for regular files, the bytes.
inline std::string snapshot(const std::string& path)
{
    std::ostringstream s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    s << std::oct << st.st_mode << std::dec << " " << st.st_rdev;
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0)
        s << " -> " << std::oct << st.st_mode << std::dec << " " << st.st_rdev;
    if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        s << " " << in.rdbuf();
    }
    return s.str();
}

} // namespace specialfiles
