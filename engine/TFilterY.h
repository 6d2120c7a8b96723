#pragma once
// Filter base with the "inY"/"outY" port pair (and those of its base).
#include "engine/TFilter.h"

class TInport;
class TOutport;

class TFilterY : public TFilter {
    Q_OBJECT
public:
    TFilterY(const QString& key, QObject* parent);

protected:
    TInport* m_inY_p;
    TOutport* m_outY_p;
};
