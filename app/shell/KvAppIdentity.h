#pragma once
#include <QString>

// Who the application is to Qt: the settings store (an INI file at
// ~/.config/VelmorLabs/velmororvella.conf on Linux, where every value comes
// back as text, so switches are read with toBool) and the version shown in
// the title.
class KvAppIdentity {
public:
    static const char* const kOrganization;
    static const char* const kDomain;
    static const char* const kApplication;
    static const char* const kVersion;
    // Locale under which the update check is left out.
    static const char* const kNoUpdateLocale;

    // Sets organisation, domain, application name and version on the
    // running application; every QSettings() after it uses this store.
    static void apply();
    // The system locale's name, e.g. "ja_JP" (from LC_ALL / LANG on Linux).
    static QString systemLocaleName();
    static bool updateCheckOffered();
};
