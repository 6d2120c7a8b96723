/*
 * Opens a plug-in's shared library, looks up its PluginMain and holds the library open until the
 * object is destroyed, so the entry pointer may be called only during that time.
 */
#include "hostplugin/host/PluginLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

PluginLibrary::~PluginLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

bool PluginLibrary::load(const std::string& path, std::string* why)
{
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        if (why)
            *why = dlerror();
        return false;
    }
    m_entry = reinterpret_cast<EdPluginMainProc>(dlsym(m_handle, "PluginMain"));
    if (!m_entry) {
        if (why)
            *why = path + ": no PluginMain";
        return false;
    }
    return true;
}

std::string PluginLibrary::defaultPath()
{
    char buf[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length n.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "libOrvellaFilter.so";
    std::string exe(buf, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1) + "libOrvellaFilter.so";
}
