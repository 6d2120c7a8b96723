#include "engine/TInport.h"

#include "engine/TOutport.h"
#include "engine/trace.h"

#include <cstdlib>

TInport::TInport(TFilter* filter, const QString& key, TImage::IMTYPE type, bool bOptional, const TImage* image)
    : TPort(filter, key, type)
    , m_bOptional(bOptional)
    , m_seen{std::rand(), 0, 0, 0, 0}
{
    TPort::setImage(image);
}

TInport::~TInport()
{
    m_followers.clear();
}

bool TInport::setImage(const TImage* image)
{
    if (!TPort::setImage(image))
        return false;
    // Copy first: a follower's hand-over may not change this list, but a
    // deleted follower drops out of it.
    const QList<QPointer<TPort>> followers = m_followers;
    for (const QPointer<TPort>& f : followers) {
        if (f)
            f->setImage(image);
    }
    return true;
}

bool TInport::changed() const
{
    if (!m_image_p)
        return false;
    if (!m_bMarked)
        return true;
    if (m_image_p->m_stamp != m_seen[0])
        return true;
    for (int i = 0; i < 4; ++i) {
        if (m_image_p->m_versionExtra[i] != m_seen[i + 1])
            return true;
    }
    return false;
}

void TInport::setChanged()
{
    if (!m_image_p)
        return;
    m_seen[0] = m_image_p->m_stamp;
    for (int i = 0; i < 4; ++i)
        m_seen[i + 1] = m_image_p->m_versionExtra[i];
    m_bMarked = true;
}

bool TInport::reaches(const TPort* port) const
{
    if (port == this)
        return true;
    for (const QPointer<TPort>& f : m_followers) {
        if (!f)
            continue;
        if (f == port)
            return true;
        const TInport* in = qobject_cast<const TInport*>(f.data());
        if (in && in->reaches(port))
            return true;
    }
    return false;
}

bool TInport::addFollower(TPort* port)
{
    // port already hands on to this one when it is an input port this one
    // is reachable from: following would make the hand-over recurse forever.
    const TInport* in = qobject_cast<const TInport*>(port);
    if (port == this || (in && in->reaches(this))) {
        FX_TRACE("refused: cycle").quote() << objectName() << port->objectName();
        return false;
    }
    m_followers.append(QPointer<TPort>(port));
    return true;
}

bool TInport::connectTo(const TOutport* outport_p)
{
    if (!outport_p)
        return false;
    return setImage(outport_p->imagePtr());
}

bool TInport::connectTo(TInport* inport_p)
{
    // Ports of different kinds can never carry one image.
    if (!inport_p || inport_p->type() != m_type)
        return false;
    const TImage* image = inport_p->imagePtr();
    if (!inport_p->addFollower(this))
        return false;
    return setImage(image);
}
