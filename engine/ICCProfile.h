#pragma once
// The engine's built-in colour profiles as Little CMS profile handles
// (cmsHPROFILE); the caller closes them.

class ICCProfile {
public:
    enum type { sRGB = 0, ProPhoto = 1 };

    // sRGB from Little CMS; ProPhoto from the resource
    // ":/iccprofiles/ProPhoto.icc", null when it cannot be read. Throws
    // "unsupport type" for any other type.
    static void* createICCProfile(ICCProfile::type t);
};
