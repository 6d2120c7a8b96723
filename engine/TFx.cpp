/*
 * Holds an effect's input images and treats its child objects as its parameters. No separate
 * parameter list is kept, so lookups, counts and resets walk the children, and indices follow
 * their order. A changed input image pointer triggers setOutImageDepends, while the common data is
 * one static pointer shared by all effects.
 */
#include "engine/TFx.h"

#include "engine/TParam.h"
#include "engine/TParamGroup.h"
#include "engine/trace.h"

TFxCommonData* TFx::m_commonData_p = nullptr;

namespace {

// Types that travel through queued connections and queued invocations.
void registerMetaTypes()
{
    static const bool done = [] {
        qRegisterMetaType<TIm::CImId>("TIm::CImId");
        qRegisterMetaType<QSet<TIm::CImId>>("QSet<TIm::CImId>");
        qRegisterMetaType<const TIm*>("const TIm*");
        qRegisterMetaType<TFx::InportId>("TFx::InportId");
        return true;
    }();
    (void)done;
}

// QObject can leave null entries in its child list while children are being deleted, so they are
// filtered out before anything is indexed.
QList<QObject*> nonNullChildren(const QObject* o)
{
    QList<QObject*> list;
    for (QObject* c : o->children()) {
        if (c)
            list.append(c);
    }
    return list;
}

} // namespace

TFx::TFx(const QString& name, QObject* parent)
    : QObject(parent), m_inIm_p(nullptr), m_mixIm_p(nullptr), m_bBusy(false)
{
    registerMetaTypes();
    setObjectName(name);
}

TFx::~TFx() = default;

// Compares addresses only: new content behind the same pointer does not reach setOutImageDepends.
void TFx::setInImage(const TIm* inIm_p)
{
    if (inIm_p == m_inIm_p)
        return;
    m_inIm_p = inIm_p;
    setOutImageDepends();
}

void TFx::setMixImage(const TIm* mixIm_p)
{
    if (mixIm_p == m_mixIm_p)
        return;
    m_mixIm_p = mixIm_p;
    setOutImageDepends();
}

void TFx::setCommonData(TFxCommonData* cd)
{
    m_commonData_p = cd;
}

int TFx::numParams() const
{
    return nonNullChildren(this).size();
}

// Each non-null child takes up an index, so a valid one still gives null when its child is not a
// TParam; paramsReset and bParamsDefault skip those.
TParam* TFx::paramPtr(int i)
{
    const QList<QObject*> list = nonNullChildren(this);
    if (i < 0 || i >= list.size()) {
        qDebug() << "USAGE - TFx::params() - param not found:" << i;
        return nullptr;
    }
    return qobject_cast<TParam*>(list.at(i));
}

const TParam* TFx::paramPtr(int i) const
{
    return const_cast<TFx*>(this)->paramPtr(i);
}

// Searches in child order and looks inside a group when it meets one, so with duplicate keys the
// first match wins.
TParam* TFx::paramPtr(const QString& key) const
{
    for (QObject* c : nonNullChildren(this)) {
        if (c->objectName() == key) {
            if (TParam* p = qobject_cast<TParam*>(c))
                return p;
        }
        if (TParamGroup* g = qobject_cast<TParamGroup*>(c)) {
            if (TParam* p = g->paramPtr(key))
                return p;
        }
    }
    qDebug() << "USAGE - TFx::params() - param key not exist:" << key;
    return nullptr;
}

void TFx::paramsReset()
{
    const int n = numParams();
    for (int i = 0; i < n; ++i) {
        if (TParam* p = paramPtr(i))
            p->reset();
    }
}

bool TFx::bParamsDefault() const
{
    bool all = true;
    const int n = numParams();
    for (int i = 0; i < n; ++i) {
        const TParam* p = paramPtr(i);
        if (p && !p->bDefault())
            all = false;
    }
    FX_TRACE("-") << (all ? "true" : "false");
    return all;
}
