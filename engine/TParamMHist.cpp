/*
 * Owns a histogram for the parameter's lifetime and refills it from text; dirty answers true for
 * any id, and clean leaves that unchanged.
 */
#include "engine/TParamMHist.h"

#include "pixora/masks/MHist.h"

TParamMHist::TParamMHist(QObject* parent, const QString& key, const QString& name, const QString& desc,
                         const QString& type)
    : TParam(parent, key, name, desc, type), m_hist_p(new MHist())
{
}

TParamMHist::~TParamMHist()
{
    delete m_hist_p;
}

bool TParamMHist::dirty(int) const
{
    return true;
}

void TParamMHist::clean(int)
{
}

bool TParamMHist::setValue(std::string buf)
{
    m_hist_p->load(buf);
    return true;
}
