#pragma once
// A YCM filter with a "layerblend" child of type "TLayerModes" (null when no
// provider makes that type).
#include "engine/TFilterYCM.h"

class TFilterFX : public TFilterYCM {
    Q_OBJECT
public:
    TFilterFX(const QString& key, QObject* parent);

protected:
    TFilter* m_layerblend_p;
};
