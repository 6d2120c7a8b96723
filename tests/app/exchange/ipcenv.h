#pragma once
// A private rendezvous base per test program: parallel programs never meet
// in the fixed segment names or the trace file.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

class IpcBaseEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvella_ipc_XXXXXX";
        base = mkdtemp(tmpl);
        setenv("ORVELLA_IPC_BASE", base.c_str(), 1);
        unsetenv("KVTRACE");
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + base + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", base.c_str());
    }
    std::string base;
};

inline long long fileSize(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Registered once for the whole program.
inline IpcBaseEnv* const g_env = static_cast<IpcBaseEnv*>(::testing::AddGlobalTestEnvironment(new IpcBaseEnv));
