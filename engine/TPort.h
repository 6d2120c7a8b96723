#pragma once
// A typed image connector of the filter graph. A port points at an image it
// does not own (an owning output port is the one exception).
#include "engine/TScriptGuard.h"
#include "pixora/image/TImage.h"

#include <QObject>
#include <QString>

class TFilter;

class TPort : public TScriptGuard {
    Q_OBJECT
public:
    TPort(TFilter* filter, const QString& key, TImage::IMTYPE type);
    ~TPort() override;

    virtual bool setImage(const TImage* image);
    bool bCompatible(const TImage* image) const;
    const TImage* imagePtr() const { return m_image_p; }
    TImage::IMTYPE type() const { return m_type; }

    // Maps the graph's type strings ("Y", "C", "M", "RGBA8U", "RGBA16U");
    // false for any other text.
    static bool typeFromString(const QString& s, TImage::IMTYPE& type);

protected:
    TImage::IMTYPE m_type;
    const TImage* m_image_p = nullptr;
};
