/*
 * Keeps the ports and child filters of one graph node as QObject children and finds them by object
 * name, so all kinds share one key space. Creating a port or filter fails for an empty or used
 * key, and the typed lookups cast what child() finds, giving null for a key of another kind.
 * Images are reached through the ports, and new child filters come from the factory of the nearest
 * context above. The cancel flag, region and preview switches are only stored here, open to
 * subclasses.
 */
#include "engine/TFilter.h"

#include "engine/TFilterContext.h"
#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "engine/TPluginFactory.h"
#include "engine/trace.h"

TFilter::TFilter(const QString& key, QObject* context)
    : TScriptGuard(context)
    , m_dec(1)
    , m_bCancel(false)
    , m_context_p(context)
{
    // The cast makes the thrown type char*, which handlers for char* and for const char* both
    // catch; a plain literal would miss the former.
    if (!context)
        throw const_cast<char*>("TFilter::TFilter - !m_context_p");
    setObjectName(key);
    for (int i = 0; i < kPreviews; ++i) {
        m_updateView[i] = false;
        m_updateViewPrev[i] = false;
    }
}

TFilter::~TFilter() = default;

void TFilter::init()
{
    // The region set by setProcROI() is left as it was.
    m_bCancel = false;
    m_dec = 1;
    for (int i = 0; i < kPreviews; ++i) {
        m_updateView[i] = false;
        m_updateViewPrev[i] = false;
    }
}

TFilterContext* TFilter::context() const
{
    // A child filter's parent is a filter: the context is further up.
    for (QObject* o = m_context_p; o; o = o->parent()) {
        if (TFilterContext* c = qobject_cast<TFilterContext*>(o))
            return c;
    }
    return nullptr;
}

// Looks at direct children only and gives the first match, so a key must be unique across ports
// and filters; the create methods refuse duplicates for that reason.
QObject* TFilter::child(const QString& key) const
{
    for (QObject* o : children()) {
        if (o->objectName() == key)
            return o;
    }
    return nullptr;
}

QStringList TFilter::childKeys() const
{
    QStringList keys;
    for (QObject* o : children())
        keys << o->objectName();
    return keys;
}

TFilter* TFilter::filterPtr(const QString& key)
{
    TFilter* f = qobject_cast<TFilter*>(child(key));
    if (!f)
        FX_TRACE("failed").quote() << key << objectName();
    return f;
}

TInport* TFilter::inportPtr(const QString& key) const
{
    TInport* p = qobject_cast<TInport*>(child(key));
    if (!p)
        FX_TRACE("ptr=null").quote() << key << objectName();
    return p;
}

// Overload resolution picks this one on a non-const filter, and then a missing port leaves no
// trace; the const one traces it.
TInport* TFilter::inportPtr(const QString& key)
{
    return qobject_cast<TInport*>(child(key));
}

TOutport* TFilter::outportPtr(const QString& key) const
{
    TOutport* p = qobject_cast<TOutport*>(child(key));
    if (!p)
        FX_TRACE("failed").quote() << key << objectName();
    return p;
}

TOutport* TFilter::outportPtr(const QString& key)
{
    return qobject_cast<TOutport*>(child(key));
}

QObject* TFilter::paramPtr(const QString& key)
{
    return child(key);
}

const TImage* TFilter::inImagePtr(const QString& key) const
{
    const TInport* p = inportPtr(key);
    return p ? p->imagePtr() : nullptr;
}

const TImage* TFilter::outImagePtr(const QString& key) const
{
    const TOutport* p = outportPtr(key);
    return p ? p->imagePtr() : nullptr;
}

TImage* TFilter::outImagePtr(const QString& key)
{
    TOutport* p = outportPtr(key);
    return p ? const_cast<TImage*>(p->imagePtr()) : nullptr;
}

bool TFilter::bCompatible(const QString& key, const TImage* image) const
{
    const TImage* mine = inImagePtr(key);
    // Only the type is compared, so images of different sizes still match; a missing port or image
    // on either side gives false.
    return mine && image && mine->type() == image->type();
}

bool TFilter::setInImage(const QString& key, const TImage* image)
{
    TInport* p = inportPtr(key);
    return p ? p->setImage(image) : false;
}

void TFilter::freeOutImages()
{
    for (QObject* o : children()) {
        TOutport* p = qobject_cast<TOutport*>(o);
        // Images the port does not own are left alone; owned ones shrink to 0 x 0 while the port
        // itself stays.
        if (p && p->bOwnImage())
            p->ownImage()->resize(TSize{0, 0});
    }
}

bool TFilter::setProcROI(int dec, const QRect& roi)
{
    m_dec = dec;
    m_roi = roi;
    return true;
}

void TFilter::enableUpdateView(int previewId, bool bOn)
{
    if (previewId < 0 || previewId >= kPreviews)
        return;
    // The previous value moves only on a real change: from off, switching on twice leaves previous
    // off and current on, where an unguarded copy would make both on.
    if (m_updateView[previewId] != bOn) {
        m_updateViewPrev[previewId] = m_updateView[previewId];
        m_updateView[previewId] = bOn;
    }
}

void TFilter::cancelProc()
{
    // Stops nothing by itself: a running proc() has to look at the flag, which init() lowers
    // again.
    m_bCancel = true;
}

bool TFilter::createFilter(const QString& accKey, const QString& filterTpe)
{
    if (accKey.isEmpty() || filterPtr(accKey) || child(accKey))
        return false;
    if (!parent())
        return false;
    TFilterContext* c = context();
    if (!c || !c->pluginFactory())
        return false;
    // The factory is given this filter so that the result joins its children, where filterPtr()
    // finds it by accKey.
    return c->pluginFactory()->createTFilter(filterTpe, accKey, this) != nullptr;
}

QStringList TFilter::filters() const
{
    return childKeys();
}

void TFilter::setProccessed()
{
    for (QObject* o : children()) {
        TInport* p = qobject_cast<TInport*>(o);
        if (p && p->imagePtr())
            p->setChanged();
    }
}

bool TFilter::createGUI(const QString&)
{
    return true;
}

QStringList TFilter::guis() const
{
    return QStringList();
}

bool TFilter::kickProgress()
{
    if (TFilterContext* c = context())
        c->progressAndCheckCancel(this);
    return false;
}

bool TFilter::procOK(const QString& rc) const
{
    return rc.isEmpty();
}

// A cancel text is not OK either: an empty text passes procOK(), "UC1" only this test, and
// "failed" neither, which leaves a plain error.
bool TFilter::procUserCancel(const QString& rc) const
{
    return rc.startsWith(QLatin1String("UC"));
}

bool TFilter::createInport(const QString& accKey, const QString& type, bool bOptional)
{
    TImage::IMTYPE kind;
    // typeFromString() comes last and fills kind, so kind is read only after it has succeeded.
    if (accKey.isEmpty() || child(accKey) || !TPort::typeFromString(type, kind)) {
        FX_TRACE("failed").quote() << accKey << type;
        return false;
    }
    // The pointer is not kept: the port lives on as a child of this filter, which deletes it.
    new TInport(this, accKey, kind, bOptional, nullptr);
    return true;
}

bool TFilter::createInport(const QString& accKey, const QString& type)
{
    return createInport(accKey, type, false);
}

QStringList TFilter::inports() const
{
    return childKeys();
}

bool TFilter::bInsChanged() const
{
    for (QObject* o : children()) {
        const TInport* p = qobject_cast<const TInport*>(o);
        if (p && p->changed())
            return true;
    }
    return false;
}

bool TFilter::createOutport(const QString& accKey, const QString& type)
{
    TImage::IMTYPE kind;
    if (accKey.isEmpty() || child(accKey) || !TPort::typeFromString(type, kind))
        return false;
    new TOutport(this, accKey, kind, true);
    qDebug() << "TFilter::createOutport(" << accKey << ") success - type" << type;
    return true;
}

QStringList TFilter::outports() const
{
    return childKeys();
}

bool TFilter::createParam(const QString&, const QString&, const QString&, const QString&)
{
    return true;
}

QStringList TFilter::params() const
{
    return childKeys();
}

bool TFilter::bParamsChanged() const
{
    return !children().isEmpty();
}
