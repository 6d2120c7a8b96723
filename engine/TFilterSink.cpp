/*
 * Converts the connected images into one ARGB picture on demand. The constructor makes the three
 * input ports, proc finds them by name and fills m_image, and setProccessed is called only after a
 * conversion that succeeded.
 */
#include "engine/TFilterSink.h"

#include "engine/TInport.h"

TFilterSink::TFilterSink(const QString& key, QObject* parent)
    : TFilter(key, parent)
{
    new TInport(this, QStringLiteral("inY"), TImage::Y, false, nullptr);
    new TInport(this, QStringLiteral("inC"), TImage::C, false, nullptr);
    new TInport(this, QStringLiteral("inM"), TImage::M, false, nullptr);
}

QString TFilterSink::proc()
{
    const TFilter* self = this;
    const TImage* y = self->inImagePtr(QStringLiteral("inY"));
    const TImage* c = self->inImagePtr(QStringLiteral("inC"));
    const TImage* m = self->inImagePtr(QStringLiteral("inM"));
    if (!y || !c || !m)
        return QStringLiteral("Inport all need to be connected");
    // An empty input is not an error: the previous picture stays as it was.
    for (const TImage* im : {y, c, m}) {
        if (im->size().width < 1 || im->size().height < 1)
            return QString();
    }
    if (!bInsChanged())
        return QString();
    if (m_image.width() != y->size().width || m_image.height() != y->size().height)
        m_image = QImage(y->size().width, y->size().height, QImage::Format_ARGB32);
    try {
        // bits() detaches m_image while a copy from image() is still held, so the holder keeps its
        // old picture.
        TImage::timageToBgra8u(*y, *c, *m, m_image.bits(), static_cast<int>(m_image.bytesPerLine()));
    } catch (const char* text) {
        // A thrown char* lands here as well.
        return QString::fromLatin1(text);
    } catch (...) {
        return QStringLiteral("ERROR - TFilterSink::proc - conversion failed");
    }
    setProccessed();
    return QString();
}
