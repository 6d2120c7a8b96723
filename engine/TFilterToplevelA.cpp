/*
 * Wires a source, a mask filter and a sink into a fixed graph and passes calls on to them. Luma
 * and chroma go from source to sink directly, so the middle filter contributes the mask alone. The
 * calls belong in the order setImage, proc, getImage, since each step reads what the one before
 * produced.
 */
#include "engine/TFilterToplevelA.h"

#include "engine/TFilterSink.h"
#include "engine/TFilterSrc.h"
#include "engine/TInport.h"
#include "engine/trace.h"

TFilterToplevelA::TFilterToplevelA(const QString& key, QObject* parent)
    : TFilter(key, parent)
    , m_src_p(new TFilterSrc(QStringLiteral("inputimage"), this))
    , m_sink_p(new TFilterSink(QStringLiteral("outputimage"), this))
{
    createFilter(QStringLiteral("toplevel"), QStringLiteral("TFDrawMask"));
    TFilter* top = filterPtr(QStringLiteral("toplevel"));
    const TFilter* src = m_src_p;
    // Without a provider of "TFDrawMask" the graph stays without its middle;
    // proc() then reports it.
    if (top) {
        top->setInImage(QStringLiteral("inY"), src->outImagePtr(QStringLiteral("outY")));
        top->setInImage(QStringLiteral("inC"), src->outImagePtr(QStringLiteral("outC")));
        top->setInImage(QStringLiteral("inM"), src->outImagePtr(QStringLiteral("outM")));
    }
    m_sink_p->setInImage(QStringLiteral("inY"), src->outImagePtr(QStringLiteral("outY")));
    m_sink_p->setInImage(QStringLiteral("inC"), src->outImagePtr(QStringLiteral("outC")));
    // Without this link the sink has no mask, and its proc answers with an error text instead of
    // converting.
    if (top) {
        const TFilter* ctop = top;
        m_sink_p->setInImage(QStringLiteral("inM"), ctop->outImagePtr(QStringLiteral("outM")));
    }
}

QString TFilterToplevelA::proc()
{
    FX_TRACE("enter");
    TFilter* top = filterPtr(QStringLiteral("toplevel"));
    const QString rc = top ? top->proc() : QStringLiteral("ERROR - TFilterToplevelA::proc - no \"toplevel\" filter");
    FX_TRACE("return").quote() << rc;
    return rc;
}

bool TFilterToplevelA::setImage(QImage qim)
{
    return m_src_p->setImage(qim);
}

// The sink's error text is dropped here; the picture itself is read through sink().
void TFilterToplevelA::getImage()
{
    m_sink_p->proc();
}

TFilter* TFilterToplevelA::toplevelFilterPtr()
{
    return filterPtr(QStringLiteral("toplevel"));
}
