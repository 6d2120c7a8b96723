#include "app/shell/DisplayProfile.h"

#include <climits>
#include <mutex>
#include <set>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>

namespace {

// Profiles larger than this are not display profiles.
const long kMaxProfileBytes = 16L << 20;

std::mutex g_mutex;

Display* display()
{
    // One connection for the process; none when there is no X server.
    static Display* dpy = XOpenDisplay(nullptr);
    return dpy;
}

// Xinerama screen number under the point, or -1 when no screen holds it.
int screenAt(Display* dpy, int x, int y)
{
    if (XineramaIsActive(dpy)) {
        int count = 0;
        XineramaScreenInfo* screens = XineramaQueryScreens(dpy, &count);
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i) {
            const XineramaScreenInfo& s = screens[i];
            if (x >= s.x_org && y >= s.y_org && x < s.x_org + s.width && y < s.y_org + s.height)
                found = s.screen_number;
        }
        if (screens)
            XFree(screens);
        return found;
    }
    const int scr = DefaultScreen(dpy);
    return x >= 0 && y >= 0 && x < DisplayWidth(dpy, scr) && y < DisplayHeight(dpy, scr) ? 0 : -1;
}

bool readProperty(Display* dpy, int screen, std::string* bytes)
{
    const std::string name = screen == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(screen);
    const Atom atom = XInternAtom(dpy, name.c_str(), True);
    if (atom == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, kMaxProfileBytes / 4, False,
                                      AnyPropertyType, &type, &format, &items, &after, &data);
    const bool ok = rc == Success && data && format == 8 && items > 0 && after == 0;
    if (ok)
        bytes->assign(reinterpret_cast<const char*>(data), items);
    if (data)
        XFree(data);
    return ok;
}

} // namespace

int kvGetMonitorIccProfile(const unsigned char** profile, int x, int y)
{
    *profile = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    Display* dpy = display();
    if (!dpy)
        return 0;
    const int screen = screenAt(dpy, x, y);
    std::string bytes;
    if (screen < 0 || !readProperty(dpy, screen, &bytes) || bytes.size() > size_t(INT_MAX))
        return 0;
    // One copy per distinct profile, kept for the process: callers hold on
    // to the bytes and ask again on every refresh.
    static std::set<std::string> kept;
    const std::string& copy = *kept.insert(std::move(bytes)).first;
    *profile = reinterpret_cast<const unsigned char*>(copy.data());
    return static_cast<int>(copy.size());
}
