/*
 * Holds a filter's link to an image of one fixed type: setImage asks bCompatible first and keeps
 * the former pointer when the types differ.
 */
#include "engine/TPort.h"

#include "engine/TFilter.h"

TPort::TPort(TFilter* filter, const QString& key, TImage::IMTYPE type)
    : TScriptGuard(filter)
    , m_type(type)
{
    setObjectName(key);
}

TPort::~TPort()
{
    m_image_p = nullptr;
}

bool TPort::setImage(const TImage* image)
{
    if (!bCompatible(image))
        return false;
    m_image_p = image;
    return true;
}

bool TPort::bCompatible(const TImage* image) const
{
    // Null fits every type, so setImage(nullptr) succeeds and clears the link.
    return !image || image->type() == m_type;
}

bool TPort::typeFromString(const QString& s, TImage::IMTYPE& type)
{
    static const struct {
        const char* name;
        TImage::IMTYPE type;
    } kinds[] = {{"Y", TImage::Y},
                 {"C", TImage::C},
                 {"M", TImage::M},
                 {"RGBA8U", TImage::RGBA8U},
                 {"RGBA16U", TImage::RGBA16U}};
    for (const auto& k : kinds) {
        // The match is exact, so "y" fails, and type is written only on success.
        if (s == QLatin1String(k.name)) {
            type = k.type;
            return true;
        }
    }
    return false;
}
