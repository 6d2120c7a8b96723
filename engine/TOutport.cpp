/*
 * Moves a port from the image it allocated to one borrowed from another port, with the ownership
 * flag deciding what gets deleted.
 */
#include "engine/TOutport.h"

#include "engine/TInport.h"

TOutport::TOutport(TFilter* filter, const QString& key, TImage::IMTYPE type, bool bOwnImage)
    : TPort(filter, key, type)
    , m_bOwnImage(bOwnImage)
{
    if (bOwnImage)
        m_image_p = new TImage(type, TSize{0, 0});
}

TOutport::~TOutport()
{
    dropOwnImage();
}

void TOutport::dropOwnImage()
{
    if (m_bOwnImage)
        delete m_image_p;
    // Cleared so that the destructor cannot delete an image borrowed later.
    m_bOwnImage = false;
    m_image_p = nullptr;
}

bool TOutport::connectTo(TInport* inport)
{
    // Ports of different kinds can never carry one image.
    if (!inport || inport->type() != m_type)
        return false;
    const TImage* image = inport->imagePtr();
    if (!inport->addFollower(this))
        return false;
    // Only after the inport accepts: a refused connection keeps the current image.
    dropOwnImage();
    return TPort::setImage(image);
}

bool TOutport::connectTo(const TOutport* outport)
{
    // Connecting to itself would delete the very image it then presents.
    if (!outport || outport == this || outport->type() != m_type)
        return false;
    const TImage* image = outport->imagePtr();
    dropOwnImage();
    return TPort::setImage(image);
}
