#include "app/shell/DisplayProfile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A private X server.
class DisplayProfileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        s_pid = fork();
        if (s_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: the root's properties outlive the test's own connections.
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                  "320x240x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and the newline separately: read up to
        // the newline, or it fails writing to a closed pipe and exits.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            struct pollfd ready = {fds[0], POLLIN, 0};
            const int r = poll(&ready, 1, int(left));
            if (r < 0 && errno == EINTR)
                continue;
            if (r != 1)
                break;
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        // A server that never comes up skips the tests instead of hanging.
        if (number.find('\n') == std::string::npos)
            return;
        s_display = ":" + number.substr(0, number.find('\n'));
        setenv("DISPLAY", s_display.c_str(), 1);
    }
    // The server stays until the program ends (it dies with it): the profile
    // reader keeps its connection for the process.
    void SetUp() override
    {
        if (s_display.empty())
            GTEST_SKIP() << "no Xvfb";
    }

    static void setProfile(const char* name, const std::string& bytes)
    {
        Display* dpy = XOpenDisplay(s_display.c_str());
        ASSERT_NE(dpy, nullptr);
        XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False), XA_CARDINAL, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        XSync(dpy, False);
        XCloseDisplay(dpy);
    }

    static pid_t s_pid;
    static std::string s_display;
};

pid_t DisplayProfileTest::s_pid = -1;
std::string DisplayProfileTest::s_display;

std::string profileBytes(char seed, size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(seed + i * 7);
    return s;
}

std::string got(const unsigned char* p, int n)
{
    return p && n > 0 ? std::string(reinterpret_cast<const char*>(p), size_t(n)) : std::string();
}

} // namespace

TEST_F(DisplayProfileTest, ProfileOfTheScreenUnderThePoint)
{
    const std::string first = profileBytes('a', 3000);
    setProfile("_ICC_PROFILE", first);

    const unsigned char* p = reinterpret_cast<const unsigned char*>(1);
    int n = kvGetMonitorIccProfile(&p, 10, 10);
    EXPECT_TRUE(got(p, n) == first) << n;
    const unsigned char* firstCopy = p;
    n = kvGetMonitorIccProfile(&p, 5000, 5000);  // on no screen
    EXPECT_EQ(n, 0);
    EXPECT_EQ(p, nullptr);

    // Asked again, the same profile is the same copy.
    n = kvGetMonitorIccProfile(&p, 319, 239);
    EXPECT_EQ(p, firstCopy);
    // A changed profile is a new copy; the old bytes stay valid.
    const std::string changed = profileBytes('q', 640);
    setProfile("_ICC_PROFILE", changed);
    unsigned char* q = nullptr;
    n = kvGetMonitorIccProfile(&q, 1, 1);
    EXPECT_TRUE(got(q, n) == changed) << n;
    EXPECT_TRUE(got(firstCopy, 3000) == first);
}

TEST_F(DisplayProfileTest, ScreenWithoutAProfile)
{
    Display* dpy = XOpenDisplay(s_display.c_str());
    ASSERT_NE(dpy, nullptr);
    XDeleteProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_ICC_PROFILE", False));
    XSync(dpy, False);
    XCloseDisplay(dpy);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(1);
    EXPECT_EQ(kvGetMonitorIccProfile(&p, 20, 20), 0);
    EXPECT_EQ(p, nullptr);
}
