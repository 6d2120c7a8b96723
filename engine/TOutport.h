#pragma once
// An output port: owns an image its filter rewrites in place, or, once
// connected, presents another port's image.
#include "engine/TPort.h"

class TInport;

class TOutport : public TPort {
    Q_OBJECT
public:
    TOutport(TFilter* filter, const QString& key, TImage::IMTYPE type, bool bOwnImage);
    ~TOutport() override;

    bool bOwnImage() const { return m_bOwnImage; }
    // The owned image, to be rewritten by the filter; null when not owning.
    TImage* ownImage() { return m_bOwnImage ? const_cast<TImage*>(m_image_p) : nullptr; }

public slots:
    bool connectTo(TInport* inport);
    bool connectTo(const TOutport* outport);

private:
    void dropOwnImage();

    bool m_bOwnImage;
};
