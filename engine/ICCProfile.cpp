/*
 * Each call opens a fresh Little CMS handle; nothing is cached.
 */
#include "engine/ICCProfile.h"

#include <QByteArray>
#include <QFile>

#include <lcms2.h>

void* ICCProfile::createICCProfile(ICCProfile::type t)
{
    switch (t) {
    case sRGB:
        return cmsCreate_sRGBProfile();
    case ProPhoto: {
        QFile f(QStringLiteral(":/iccprofiles/ProPhoto.icc"));
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        // Little CMS copies the memory it opens, so these bytes may go on return.
        const QByteArray bytes = f.readAll();
        return cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size()));
    }
    }
    throw "unsupport type";
}
