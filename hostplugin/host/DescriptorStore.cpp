#include "hostplugin/host/DescriptorStore.h"
#include "app/fileguard/fileguard.h"
#include "app/fileguard/savesignals.h"
#include "hostplugin/text/printable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool parseLine(const std::string& line, DescriptorStore::Entry& e, std::string& why)
{
    std::istringstream in(line);
    std::string key, type, value, extra;
    in >> key >> type >> value;
    if (in >> extra) {
        why = "unexpected text \"" + printable(extra) + "\" after the value";
        return false;
    }
    if (key.size() != 4) {
        why = "key \"" + printable(key) + "\" is not four characters";
        return false;
    }
    e.key = ED_FOUR_CC(key[0], key[1], key[2], key[3]);
    if (value.empty()) {
        why = "missing value";
        return false;
    }
    char* end = nullptr;
    errno = 0;
    if (type == "f") {
        e.type = 'f';
        e.f = std::strtod(value.c_str(), &end);
    } else if (type == "i") {
        e.type = 'i';
        long long v = std::strtoll(value.c_str(), &end, 10);
        if (errno == 0 && (v < INT32_MIN || v > INT32_MAX))
            errno = ERANGE;
        e.i = static_cast<int32_t>(v);
    } else {
        why = "type \"" + printable(type) + "\" is neither f nor i";
        return false;
    }
    // Doubles out of range come as inf or a denormal; the plug-in passes over
    // non-finite values itself. The whole value must be the number: a NUL
    // inside ends the C text early.
    if (!end || end != value.c_str() + value.size() || (e.type == 'i' && errno == ERANGE)) {
        why = "bad value \"" + printable(value) + "\"";
        return false;
    }
    return true;
}

// A recorded descriptor is a few kilobytes; the cap keeps a wrong file
// from taking the memory and time of its size, like the presets' cap.
constexpr int64_t kMaxFileBytes = 1 << 20;

// The file's bytes, at most the cap; false with the cause, the size
// named. A file larger than the cap is refused before anything is read.
bool readCapped(int fd, int64_t size, std::string& text, std::string& cause)
{
    auto tooLarge = [&cause](int64_t bytes) {
        cause = std::to_string(bytes) + " bytes, more than the 1 MiB (" + std::to_string(kMaxFileBytes) +
                " bytes) a parameter file may hold";
        return false;
    };
    if (size > kMaxFileBytes)
        return tooLarge(size);
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            cause = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        text.append(chunk, static_cast<size_t>(n));
        // It grew after the check.
        if (static_cast<int64_t>(text.size()) > kMaxFileBytes)
            return tooLarge(static_cast<int64_t>(text.size()));
    }
}

} // namespace

std::string DescriptorStore::keyText(EdKey key)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((key >> (8 * (3 - i))) & 0xFF);
    return s;
}

bool DescriptorStore::parse(const std::string& text, std::string* why)
{
    std::vector<Entry> parsed;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        Entry e;
        std::string cause;
        if (!parseLine(t, e, cause)) {
            if (why)
                *why = "line " + std::to_string(number) + ": " + cause;
            return false;
        }
        parsed.push_back(e);
    }
    m_entries.swap(parsed);
    return true;
}

std::string DescriptorStore::text() const
{
    std::string out;
    char buf[64];
    for (const Entry& e : m_entries) {
        if (e.type == 'f')
            std::snprintf(buf, sizeof buf, " f %.17g\n", e.f);
        else
            std::snprintf(buf, sizeof buf, " i %" PRId32 "\n", e.i);
        out += keyText(e.key) + buf;
    }
    return out;
}

const DescriptorStore::Entry* DescriptorStore::find(EdKey key) const
{
    for (const Entry& e : m_entries)
        if (e.key == key)
            return &e;
    return nullptr;
}

bool DescriptorStore::load(const std::string& path, std::string* why)
{
    // Opened once and read from that descriptor: a FIFO put under the name
    // would block an open by name.
    const fileguard::Opened in = fileguard::openInput(path.c_str());
    if (in.why == fileguard::Missing) {
        m_entries.clear();
        return true;
    }
    std::string text, cause;
    if (!in.ok()) {
        cause = fileguard::text(in.why);
        if (in.err)
            cause += std::string(": ") + std::strerror(in.err);
    } else {
        readCapped(in.fd, in.st.st_size, text, cause);
        close(in.fd);
    }
    if (cause.empty() && parse(text, &cause))
        return true;
    if (why)
        *why = printable(path) + ": " + cause;
    return false;
}

bool DescriptorStore::save(const std::string& path, std::string* why) const
{
    if (const fileguard::Reason problem = fileguard::targetProblem(path.c_str())) {
        if (why)
            *why = printable(path) + ": " + fileguard::text(problem);
        return false;
    }
    const bool existed = fileguard::targetExists(path.c_str());
    std::string tmp = path + ".tmp-XXXXXX";
    fileguard::SaveInProgress pending;
    int fd = pending.create(tmp);
    if (fd < 0) {
        if (why)
            *why = printable(path) + ": " + std::strerror(errno);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const std::string t = text();
    bool ok = write(fd, t.data(), t.size()) == static_cast<ssize_t>(t.size());
    ok = close(fd) == 0 && ok;
    if (!ok) {
        if (why)
            *why = printable(path) + ": " + std::strerror(errno);
        pending.remove();
        return false;
    }
    // The file may have changed kind while the run went on.
    int err = 0;
    if (const fileguard::Reason problem = fileguard::replaceTarget(tmp.c_str(), path.c_str(), existed, &err)) {
        // Swapped again before the swap-back: what the name holds is not ours.
        const bool removed = pending.remove();
        if (why)
            *why = path + ": " + (problem == fileguard::NotReplaced ? std::strerror(err) : fileguard::text(problem)) +
                   (removed ? "" : "; another file now stands at " + printable(tmp) + " and was left there");
        return false;
    }
    return true;
}
