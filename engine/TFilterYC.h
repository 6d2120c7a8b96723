#pragma once
// Filter base with the "inC"/"outC" port pair (and those of its base).
#include "engine/TFilterY.h"

class TInport;
class TOutport;

class TFilterYC : public TFilterY {
    Q_OBJECT
public:
    TFilterYC(const QString& key, QObject* parent);

protected:
    TInport* m_inC_p;
    TOutport* m_outC_p;
};
