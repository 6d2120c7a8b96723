/*
 * Gives a test an isolated place to run in and the means to judge the result. TempDir and
 * ScopedEnv undo themselves on destruction, so a test that returns early at a failed assertion
 * still removes its folder and restores its variables. The document and profile makers supply
 * input, and the readers inspect what a run left behind, answering empty or -1 when the file or
 * folder is absent.
 */
#pragma once
// Shared fixtures of the host plug-in tests: a private rendezvous base per
// test (the segment names are fixed), environment switches, documents and
// the stand-in application's record of what it saw.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include <lcms2.h>

#include "app/exchange/IpcRunLock.h"
#include "app/exchange/SegmentFiles.h"
#include "hostplugin/host/EditorDocument.h"

namespace hosttest {

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/orvella-hosttest-XXXXXX";
        const char* made = mkdtemp(tmpl);
        m_path = made ? made : "";
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets a variable, or unsets it when value is null, and puts the earlier state back at scope end.
// Nested guards on one name unwind in reverse order, so an inner one gives back the outer one's
// value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

// Key/value lines of the stand-in's record.
inline std::map<std::string, std::string> readLog(const std::string& path)
{
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first space only, so "ip1 1 1 0" gives key "ip1" and value "1 1 0". A line
        // without a space is skipped and a repeated key keeps its last value.
        size_t sp = line.find(' ');
        if (sp != std::string::npos)
            out[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return out;
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Segment files left in the segment folder (the run lock is no segment).
inline std::vector<std::string> segmentFilesLeft()
{
    std::vector<std::string> left;
    DIR* d = opendir(ipcfiles::segmentDir().c_str());
    if (!d)
        return left;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != IpcRunLock::fileName())
            left.push_back(n);
    }
    closedir(d);
    return left;
}

inline int modeOf(const std::string& path)
{
    // lstat judges a link itself rather than its target, so a folder replaced by a link does not
    // pass for one.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A document with a distinct value in every sample.
inline EditorDocument patternDocument(int w, int h, int planes, int depth)
{
    EditorDocument doc;
    doc.allocate(w, h, planes, depth);
    for (int p = 0; p < planes; ++p)
        for (int i = 0; i < w * h; ++i) {
            // 16-bit values stay within 0 to 32768, while 8-bit ones wrap at 256: sample 37 of
            // plane 0 is 259 - 256 = 3.
            if (depth == 16)
                reinterpret_cast<uint16_t*>(doc.plane[p].data())[i] = static_cast<uint16_t>((i * 977 + p * 4099) % 32769);
            else
                doc.plane[p][i] = static_cast<uint8_t>(i * 7 + p * 85);
        }
    return doc;
}

inline uint16_t sample16(const EditorDocument& doc, int p, int i)
{
    return reinterpret_cast<const uint16_t*>(doc.plane[p].data())[i];
}

// A real profile: PNG files take only well-formed ones.
inline std::vector<uint8_t> iccProfileBytes(bool grey = false)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = grey ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : cmsCreate_sRGBProfile();
    cmsFreeToneCurve(curve);
    // The save with a null buffer only reports the size, which the second save then fills.
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> bytes(n);
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    return bytes;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace hosttest
