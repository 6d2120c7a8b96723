#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hostplugin/api/EditorPluginAPI.h"

// The editor's recorded scripting parameters as a small text file, one value
// a line: "<key> f <double>" or "<key> i <int32>", key four characters
// ("kc00 f 0.25", "gp13 i 1"). Blank lines and lines starting with '#' are
// skipped. The same text travels in the descriptor handles.
class DescriptorStore {
public:
    struct Entry {
        EdKey key = 0;
        char type = 'f'; // 'f' double, 'i' int32
        double f = 0.0;
        int32_t i = 0;
    };

    // Parses the text; false with "line N: cause" in *why.
    bool parse(const std::string& text, std::string* why);
    std::string text() const;

    // Reads the file through one descriptor. A missing file reads as an
    // empty store; one larger than 1 MiB is refused before it is read.
    // Messages show control bytes of the path and the text escaped.
    bool load(const std::string& path, std::string* why);
    // Replaces the file as a whole (temporary file and rename).
    bool save(const std::string& path, std::string* why) const;

    const std::vector<Entry>& entries() const { return m_entries; }
    void add(const Entry& e) { m_entries.push_back(e); }
    void clear() { m_entries.clear(); }
    const Entry* find(EdKey key) const;

    static std::string keyText(EdKey key);

private:
    std::vector<Entry> m_entries;
};
