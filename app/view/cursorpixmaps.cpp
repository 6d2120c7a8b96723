/*
 * Draws both cursor shapes around the same centre k = size / 2 + 1, after clearing the pixmap to
 * transparent so that nothing the caller left in it shows through. Lengths and diameters are
 * halved with integer division.
 */
#include "app/view/cursorpixmaps.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace {

void drawCross(QPainter& p, int size, int k, int a)
{
    // With size 32 and a = 5, k is 17 and each line runs from 13 to 21, evenly about the centre.
    p.drawLine(k + 1 - a, k, size - k + 1 + a, k);
    p.drawLine(k, k + 1 - a, k, size - k + 1 + a);
}

QPen cursorPen(const QColor& colour, qreal width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(colour, width, style, Qt::RoundCap, Qt::BevelJoin);
}

} // namespace

int createCursorPixmap(QPixmap* pixmap, int size, int crossLen, int circle, QColor colour)
{
    pixmap->fill(Qt::transparent);
    QPainter p(pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int k = size / 2 + 1, a = crossLen / 2, r = circle / 2;
    p.setPen(cursorPen(colour, 1.0));
    p.setBrush(Qt::NoBrush);
    drawCross(p, size, k, a);
    if (circle > 0)
        p.drawEllipse(QRect(k - r, k - r, circle, circle));
    return 0;
}

int createSmartBrushCursorPixmap(QPixmap* pixmap, int size, int crossLen, int inner, QColor colour)
{
    pixmap->fill(Qt::transparent);
    QPainter p(pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    const int k = size / 2 + 1, a = crossLen / 2;
    const int ri = inner / 2;
    const QRect innerRect(k - ri, k - ri, 2 * ri, 2 * ri);
    // A black figure on a white halo, readable on any picture.
    p.setPen(cursorPen(Qt::white, 3.0));
    // The wide white pass must come first: the thin black one then covers its middle and leaves a
    // white rim.
    drawCross(p, size, k, a);
    if (inner >= 11)
        p.drawEllipse(innerRect);
    p.setPen(cursorPen(Qt::black, 1.0));
    drawCross(p, size, k, a);
    if (inner >= 11)
        p.drawEllipse(innerRect);
    if (size >= 11) {
        // Size 32 gives ro = 15 and a box from 2 to 32.
        const int ro = size / 2 - 1;
        p.setPen(cursorPen(colour, 1.0, Qt::DotLine));
        p.drawEllipse(QRect(k - ro, k - ro, 2 * ro, 2 * ro));
    }
    return 0;
}
