#pragma once
// Runs a built program as a user's shell would: every signal at its default
// action and none blocked (a harness that ignored SIGXFSZ or SIGTERM would
// hide a program killed by it), optionally under a file-size limit
// (ulimit -f). Standard error goes to a file, or to a pipe nobody reads (as
// `2>&1 | head -0` leaves it); the caller may signal the child while it
// runs. No core files are written (ulimit -c 0, as a shell starts).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace childrun {

// In a freshly forked child: what an interactive shell hands a command.
inline void defaultSignals()
{
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct Options {
    std::vector<std::string> env;  // NAME=VALUE added to (or replacing in) the environment; NAME removes it
    rlim_t fileSizeLimit = 0;      // bytes; 0: no limit
    std::string errFile;           // standard error ("" : /dev/null)
    bool errClosedPipe = false;    // standard error a pipe whose reader is gone
};

class Child {
public:
    Child(const std::vector<std::string>& argv, const Options& o)
    {
        // Built before the fork: the child of a process with threads may
        // not allocate.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& mine : o.env) {
                const std::string name = mine.substr(0, mine.find('='));
                replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
            }
            if (!replaced)
                env.push_back(entry);
        }
        for (const std::string& mine : o.env)
            if (mine.find('=') != std::string::npos)
                env.push_back(mine);
        std::vector<char*> envp, args;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int pipeFds[2] = {-1, -1};
        if (o.errClosedPipe && pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid != 0) {
            // The only reader goes: the child's copy closes on exec.
            if (pipeFds[0] >= 0) {
                close(pipeFds[0]);
                close(pipeFds[1]);
            }
            return;
        }
        defaultSignals();
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (o.fileSizeLimit) {
            struct rlimit lim;
            getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = o.fileSizeLimit;
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        const int null = open("/dev/null", O_RDWR);
        const int err = o.errClosedPipe ? pipeFds[1]
                        : o.errFile.empty() ? null : open(o.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    ~Child()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    // Never a process group or every process: only a child still running.
    void signal(int sig)
    {
        if (m_pid > 0 && !m_reaped)
            kill(m_pid, sig);
    }
    bool running()
    {
        if (m_reaped || m_pid <= 0)
            return false;
        if (waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_reaped = true;
        return !m_reaped;
    }
    // The wait status, or -1 when it was still running after `ms` (then killed).
    int wait(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (m_pid <= 0)
            return -1;
        while (running()) {
            if (std::chrono::steady_clock::now() > end) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_reaped = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
};

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace childrun
