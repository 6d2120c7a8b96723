#pragma once
// Filter base with the "inM"/"outM" port pair (and those of its base).
#include "engine/TFilterYC.h"

class TInport;
class TOutport;

class TFilterYCM : public TFilterYC {
    Q_OBJECT
public:
    TFilterYCM(const QString& key, QObject* parent);

protected:
    TInport* m_inM_p;
    TOutport* m_outM_p;
};
