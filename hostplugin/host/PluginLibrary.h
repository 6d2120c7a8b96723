#pragma once
#include <string>

#include "hostplugin/api/EditorPluginAPI.h"

// A filter plug-in loaded from its shared library.
class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // False with the loader's reason when the library or its PluginMain is missing.
    bool load(const std::string& path, std::string* why);
    EdPluginMainProc entry() const { return m_entry; }

    // libOrvellaFilter.so beside the running program.
    static std::string defaultPath();

private:
    void* m_handle = nullptr;
    EdPluginMainProc m_entry = nullptr;
};
