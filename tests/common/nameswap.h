#pragma once
// A name that keeps changing between a regular file and a FIFO: a thread
// renames hard links of both over it as fast as it can, as someone racing a
// check against an open would. Ends (and leaves the regular file at the
// name) when destroyed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

class NameSwapper {
public:
    // `regular` must exist; the FIFO is made beside the name.
    NameSwapper(const std::string& name, const std::string& regular) : m_name(name), m_regular(regular)
    {
        m_fifo = name + ".swapfifo";
        unlink(m_fifo.c_str());
        mkfifo(m_fifo.c_str(), 0644);
        m_thread = std::thread([this] { run(); });
    }
    ~NameSwapper()
    {
        m_stop = true;
        m_thread.join();
        const std::string tmp = m_name + ".swaptmp";
        link(m_regular.c_str(), tmp.c_str());
        std::rename(tmp.c_str(), m_name.c_str());
        unlink(m_fifo.c_str());
    }
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;

    long swaps() const { return m_swaps; }

private:
    void run()
    {
        const std::string tmp = m_name + ".swaptmp";
        for (long i = 0; !m_stop; ++i) {
            unlink(tmp.c_str());
            if (link((i % 2 ? m_fifo : m_regular).c_str(), tmp.c_str()) == 0 && std::rename(tmp.c_str(), m_name.c_str()) == 0)
                ++m_swaps;
        }
        unlink(tmp.c_str());
    }

    std::string m_name, m_regular, m_fifo;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_swaps{0};
    std::thread m_thread;
};
