#pragma once

// The ICC profile of the display under a point in global screen
// coordinates, or 0 with a null pointer when there is none. On X11 it is the
// root window's "_ICC_PROFILE" property ("_ICC_PROFILE_<n>" for Xinerama
// screen n > 0). The bytes stay valid for the rest of the process and must
// not be freed; a profile seen again returns the same copy.
int kvGetMonitorIccProfile(const unsigned char** profile, int x, int y);

inline int kvGetMonitorIccProfile(unsigned char** profile, int x, int y)
{
    return kvGetMonitorIccProfile(const_cast<const unsigned char**>(profile), x, y);
}
