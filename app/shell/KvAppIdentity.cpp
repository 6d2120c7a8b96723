/*
 * Holds the strings that identify the application, hands them to QCoreApplication in one call, and
 * decides from the system locale whether an update check is offered.
 */
#include "app/shell/KvAppIdentity.h"

#include <QCoreApplication>
#include <QLocale>

const char* const KvAppIdentity::kOrganization = "VelmorLabs";
const char* const KvAppIdentity::kDomain = "velmorlabs.com";
const char* const KvAppIdentity::kApplication = "velmororvella";
const char* const KvAppIdentity::kVersion = "1.0.0";
const char* const KvAppIdentity::kNoUpdateLocale = "ja_JP";

void KvAppIdentity::apply()
{
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kDomain));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganization));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplication));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
}

QString KvAppIdentity::systemLocaleName()
{
    return QLocale::system().name();
}

bool KvAppIdentity::updateCheckOffered()
{
    // The whole name has to match: "ja_JP" gives false, while "en_US" gives true.
    return systemLocaleName() != QLatin1String(kNoUpdateLocale);
}
