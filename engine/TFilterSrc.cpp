/*
 * Splits a given picture into three images for the filters connected to it. The constructor makes
 * the output ports, and setImage looks them up by name, fills their images and then calls
 * setProccessed; a refusal or failure returns false before that.
 */
#include "engine/TFilterSrc.h"

#include "engine/TOutport.h"

TFilterSrc::TFilterSrc(const QString& key, QObject* parent)
    : TFilter(key, parent)
{
    new TOutport(this, QStringLiteral("outY"), TImage::Y, true);
    new TOutport(this, QStringLiteral("outC"), TImage::C, true);
    new TOutport(this, QStringLiteral("outM"), TImage::M, true);
}

bool TFilterSrc::setImage(const QImage& qim)
{
    if (qim.width() < 1 || qim.height() < 1)
        return false;
    TImage* y = outImagePtr(QStringLiteral("outY"));
    TImage* c = outImagePtr(QStringLiteral("outC"));
    TImage* m = outImagePtr(QStringLiteral("outM"));
    // A script may have connected the ports away from their own images.
    TOutport* py = outportPtr(QStringLiteral("outY"));
    TOutport* pc = outportPtr(QStringLiteral("outC"));
    TOutport* pm = outportPtr(QStringLiteral("outM"));
    if (!y || !c || !m || !py->bOwnImage() || !pc->bOwnImage() || !pm->bOwnImage())
        return false;
    // The conversion takes a writable ARGB32 buffer, so it works on a copy and the caller's
    // picture stays untouched.
    QImage copy = qim.format() == QImage::Format_ARGB32 ? qim.copy() : qim.convertToFormat(QImage::Format_ARGB32);
    try {
        TImage::bgra8uToTImage(copy.bits(), static_cast<int>(copy.bytesPerLine()), copy.width(), copy.height(), *y,
                               *c, *m);
    } catch (...) {
        return false;
    }
    setProccessed();
    return true;
}

// Changes no image, yet marks the filter as a successful load does.
bool TFilterSrc::setImage(const QString&)
{
    setProccessed();
    return true;
}
