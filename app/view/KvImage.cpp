/*
 * Displays a zoomed, pannable picture and turns mouse input into signals for drawing, painting,
 * picking and selecting. m_orig is the device position of the picture's top left corner and m_zoom
 * the device pixels per image pixel; the transform methods convert with these two. Zooming,
 * panning and resizing end in confineOrig, which emits viewRectChanged, and updateView then
 * supplies the pixels and the place where paintEvent draws them. The mouse handlers switch on
 * m_mouseMode and share m_lastPos in device coordinates and m_lastImagePos in image coordinates.
 * Selection, line ends and position are kept in image coordinates.
 */
#include "app/view/KvImage.h"

#include "app/shell/KvTrace.h"
#include "app/view/cursorpixmaps.h"

#include <QCursor>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const kDefaultSheet =
    "background-color: rgb(128,128,128);border-color: #333333;border-width: 1px;border-style: solid;\t";

// A cursor picture past this side (logical pixels) would cost seconds and
// hundreds of megabytes at the largest brushes: such cursors show the cross only.
const int kMaxCursorSide = 512;

void trace(const char* function, int line)
{
    qDebug().noquote() << QString::fromStdString(KvTrace::traceMsg(function, line, "start"));
}

bool zoomShapesCursor(int mode)
{
    // The range test depends on the order of the enumerators: a mode placed between
    // MM_DRAW_PICKCYCLE and MM_PAINT is treated as having a cursor that grows with the zoom.
    return mode == KvImage::MM_DRAW || (mode >= KvImage::MM_DRAW_PICKCYCLE && mode <= KvImage::MM_PAINT);
}

QColor colourOfValue(int v)
{
    switch (v) {
    case 0:
        return Qt::red;
    case 1:
        return Qt::green;
    case 2:
        return Qt::blue;
    case 3:
    case 8:
        return Qt::black;
    // Values without a colour give an invalid QColor, not black.
    default:
        return QColor();
    }
}

QPoint clampTo(const QPoint& p, int w, int h)
{
    // Both limits are inclusive, so x may equal w, which is one past the last pixel column.
    return QPoint(std::min(std::max(p.x(), 0), w), std::min(std::max(p.y(), 0), h));
}

// The 32-bit layout the view image keeps; other depths are converted.
QImage as32Bit(const QImage& im)
{
    // Only the depth is checked, so 32-bit formats with alpha pass through unchanged;
    // updateRectView needs no more than the four bytes per pixel.
    return im.isNull() || im.depth() == 32 ? im : im.convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The cursor pictures live in this static library's resources, which Qt
// does not register by itself. Outside any namespace, as the macro needs.
static void initViewResources()
{
    // The static initialiser runs the registration once, however many views are created.
    static const bool done = [] {
        Q_INIT_RESOURCE(view);
        return true;
    }();
    (void)done;
}

// The view keeps the caller's image pointer and takes the picture's size from it in imageRect, so
// the image must stay alive as long as it is used here. A null image is allowed and gives an empty
// rectangle. The position marker starts at the middle of the picture.
KvImage::KvImage(QImage* image, QWidget* parent)
    : QFrame(parent),
      m_mouseMode(MM_PAN),
      m_brushMode(0),
      m_lineWidth(0),
      m_tmValue(0),
      m_panning(false),
      m_drawingLine(false),
      m_brushHardness(1.0f),
      m_brushSize(0),
      m_brushStep(0),
      m_showMsg(false),
      m_mouseInside(false),
      m_position(image ? QPoint(image->width() / 2, image->height() / 2) : QPoint()),
      m_zoom(1.0),
      m_viewImage(image ? *image : QImage()),
      m_bgColor("Default"),
      m_image_p(image),
      m_id(0)
{
    initViewResources();
    setStyleSheet(kDefaultSheet);
    setBackgroundRole(QPalette::Light);
    setAutoFillBackground(true);
}

KvImage::~KvImage() = default;

// --- View model ----------------------------------------------------------

QRect KvImage::imageRect() const
{
    return m_image_p ? QRect(0, 0, m_image_p->width(), m_image_p->height()) : QRect();
}

int KvImage::getViewImageDec() const
{
    // Whole number of image pixels per device pixel, rounded down and at least 1: zoom 0.25 gives
    // 4, zoom 0.4 gives 2 and zoom 2 gives 1.
    return std::max(1, (int)(1.0 / m_zoom));
}

QSize KvImage::getViewImageSize() const
{
    const QRect r = imageRect();
    return QSize(qRound(r.width() * m_zoom), qRound(r.height() * m_zoom));
}

QRect KvImage::getViewImageRect() const
{
    const QSize s = getViewImageSize();
    const int ox = m_orig.x(), oy = m_orig.y();
    // lx and ly are where the visible part starts on the canvas, vw and vh how far it reaches. At
    // zoom 0.5 with origin x -100, canvas width 400 and a picture 1000 wide, the scaled width is
    // 500, lx is 0 and vw is 400, so the image x runs from 100 / 0.5 = 200 to 500 / 0.5 = 1000.
    const int lx = std::max(ox, 0), vw = std::min(s.width(), width() - lx);
    const int ly = std::max(oy, 0), vh = std::min(s.height(), height() - ly);
    const QPoint topLeft(qRound((lx - ox) / m_zoom), qRound((ly - oy) / m_zoom));
    const QPoint bottomRight(qRound((lx - ox + vw) / m_zoom), qRound((ly - oy + vh) / m_zoom));
    return QRect(topLeft, bottomRight);
}

double KvImage::getFitZoom() const
{
    // A canvas or picture of no size counts as one pixel: no infinite ratio.
    const double W = std::max(width(), 1), H = std::max(height(), 1);
    const QRect r = imageRect();
    const double w = std::max(r.width(), 1), h = std::max(r.height(), 1);
    // The fit zoom is 1 / n for a whole n and never enlarges. A 2000 x 1000 picture on an 800 x
    // 600 canvas has ratios 0.4 and 0.6; 1 / 0.4 + 0.9999 is 3.4999, so n is 3 and the zoom 1/3.
    // Adding 0.9999 instead of 1 keeps an exact ratio such as 0.5 at n = 2.
    const double m = std::min(1.0, std::min(H / h, W / w));
    const int n = (int)(1.0 / m + 0.9999);
    return 1.0 / n;
}

void KvImage::setZoom(double z)
{
    // NaN and infinity would pass through the arithmetic below into m_orig and m_zoom.
    if (!std::isfinite(z))
        return;
    // Changes of up to 0.001 are ignored, which also spares the listeners a viewRectChanged.
    if (z - 0.001 <= m_zoom && m_zoom <= z + 0.001)
        return;
    // The lower limit is the fit zoom, the upper limit 4.
    const double fit = getFitZoom();
    if (fit >= z)
        z = fit;
    // Must be read before m_zoom changes, as the rectangle depends on it.
    const QRect r = getViewImageRect();
    const QPoint c(qRound((r.left() + r.right()) / 2.0), qRound((r.top() + r.bottom()) / 2.0));
    z = std::min(z, 4.0);
    const double old = m_zoom;
    // Moves the origin so that the image point c at the centre of the view stays in place. With
    // c.x = 200, going from zoom 0.5 to 1 gives d.x = 100 and shifts the origin by 100 - 200 =
    // -100, which offsets the point's move from 100 to 200. confineOrig may still shift the
    // picture afterwards.
    const QPoint d(qRound(c.x() * old), qRound(c.y() * old));
    m_orig += d + QPoint(qRound(-d.x() * z / old), qRound(-d.y() * z / old));
    m_zoom = z;
    confineOrig();
    update();
    // The cursor picture is sized in device pixels, so it has to be rebuilt. setMyCursor also
    // clears the selection.
    if (zoomShapesCursor(m_mouseMode))
        setMyCursor(m_mouseMode, m_lineWidth);
}

void KvImage::confineOrig()
{
    const QSize s = getViewImageSize();
    auto confine = [](int o, int sz, int canvas) {
        // A picture smaller than the canvas is centred. A larger one may not leave a gap at either
        // edge: with size 1000 on a canvas of 400, the origin stays between -600 and 0.
        if (sz < canvas)
            return (canvas - sz) / 2;
        if (o + sz < canvas)
            o = canvas - sz;
        return o > 0 ? 0 : o;
    };
    m_orig = QPoint(confine(m_orig.x(), s.width(), width()), confine(m_orig.y(), s.height(), height()));
    QRect r = getViewImageRect();
    // Emitted on each call, even if the origin did not move, because the zoom or the canvas size
    // may have changed.
    emit viewRectChanged(r, getViewImageDec(), m_id);
}

void KvImage::updateOrigPositionWithOffset(QPoint& offset)
{
    // The offset is in image pixels, hence the scaling to device pixels.
    m_orig += QPoint(qRound(offset.x() * m_zoom), qRound(offset.y() * m_zoom));
    confineOrig();
    update();
}

QPoint KvImage::transformFromImageToDeviceCoordinates(const QPoint& p) const
{
    return QPoint(qRound(p.x() * m_zoom) + m_orig.x(), qRound(p.y() * m_zoom) + m_orig.y());
}

QPoint KvImage::transformFromDeviceToImageCoordinates(const QPoint& p) const
{
    // Rounds to the nearest image pixel and does not clip, so callers must test the result against
    // imageRect where it matters. The QPointF overloads keep the fraction.
    return QPoint(qRound((p.x() - m_orig.x()) / m_zoom), qRound((p.y() - m_orig.y()) / m_zoom));
}

QPointF KvImage::transformFromImageToDeviceCoordinates(const QPointF& p) const
{
    return QPointF(m_orig.x() + p.x() * m_zoom, m_orig.y() + p.y() * m_zoom);
}

QPointF KvImage::transformFromDeviceToImageCoordinates(const QPointF& p) const
{
    return QPointF((p.x() - m_orig.x()) / m_zoom, (p.y() - m_orig.y()) / m_zoom);
}

QRect KvImage::transformFromImageToDeviceCoordinates(const QRect& r) const
{
    // Maps the two corner pixels, not the size. As bottomRight is the last pixel inside, x 0 to 9
    // at zoom 2 becomes 0 to 18.
    return QRect(transformFromImageToDeviceCoordinates(r.topLeft()),
                 transformFromImageToDeviceCoordinates(r.bottomRight()));
}

QRect KvImage::transformFromDeviceToImageCoordinates(const QRect& r) const
{
    return QRect(transformFromDeviceToImageCoordinates(r.topLeft()),
                 transformFromDeviceToImageCoordinates(r.bottomRight()));
}

// --- Display ---------------------------------------------------------------

void KvImage::updateView(QRect& rect, int dec, const QImage& im)
{
    trace("updateView", __LINE__);
    update();
    // The new picture and its place are stored together, since paintEvent stretches one into the
    // other.
    m_viewImage = as32Bit(im);
    dec = std::max(dec, 1);
    const int x = rect.x(), y = rect.y();
    const QPoint topLeft(qRound(x * m_zoom), qRound(y * m_zoom));
    // The corner is in image pixels but the rectangle's size counts pixels of the reduced picture:
    // width 500 with dec 2 covers 1000 image pixels.
    const QPoint bottomRight(qRound((x + rect.width() * dec - 1) * m_zoom),
                             qRound((y + rect.height() * dec - 1) * m_zoom));
    // Worked out with the origin and zoom of this moment. After a pan or zoom the picture keeps
    // its old place on the canvas until this method is called again.
    m_imageDeviceRect = QRect(topLeft + m_orig, bottomRight + m_orig);
    update(m_imageDeviceRect);
}

void KvImage::updateRectView(QRect& rect, int, const QImage& im)
{
    // The patch is clipped to the view image and to im, so a patch that
    // does not fit copies what overlaps instead of writing past the rows.
    const QImage src = as32Bit(im);
    m_viewImage = as32Bit(m_viewImage);
    // The patch is placed in pixels of the view image, not of the full picture, and its height
    // comes from src rather than from rect.
    const QRect target(rect.left(), rect.top(), std::min(rect.width(), src.width()), src.height());
    const QRect clipped = target & m_viewImage.rect();
    if (!clipped.isEmpty()) {
        // Skips the part of the patch cut off on the left and top: a patch starting at x -5 is
        // clipped to 0, so its rows are read from column 5.
        const int sx = clipped.left() - target.left(), sy = clipped.top() - target.top();
        const size_t bytes = size_t(clipped.width()) * 4;
        for (int i = 0; i < clipped.height(); ++i)
            std::memcpy(m_viewImage.scanLine(clipped.top() + i) + size_t(clipped.left()) * 4,
                        src.constScanLine(sy + i) + size_t(sx) * 4, bytes);
    }
    update();
}

void KvImage::showMsg(const QString& msg)
{
    // Neither this nor stopShowMsg asks for a repaint; the change shows with the next one.
    m_msg = msg;
    m_showMsg = true;
}

void KvImage::stopShowMsg()
{
    m_showMsg = false;
}

void KvImage::changeBGColor()
{
    static const struct {
        const char* from;
        const char* sheet;
        const char* to;
    } cycle[] = {
        {"Default", "background-color: rgb(0,0,0);", "Dark"},
        {"Dark", "background-color: rgb(51,51,51);", "Mid"},
        {"Mid", "background-color: rgb(221,221,221);", "Light"},
        {"Light", "background-color: rgb(250,250,250);", "White"},
        {"White", kDefaultSheet, "Default"},
    };
    // Each row leads from the current name to the next, and the last leads back to "Default". A
    // name that is not in the table leaves the background as it is.
    for (const auto& step : cycle) {
        if (m_bgColor == step.from) {
            setStyleSheet(step.sheet);
            m_bgColor = step.to;
            return;
        }
    }
}

void KvImage::setBGColor(QString name)
{
    static const struct {
        const char* name;
        const char* sheet;
    } table[] = {
        {"Dark", "background-color: rgb(0,0,0);"},
        {"Mid", "background-color: rgb(120,120,120);"},
        {"Light", "background-color: rgb(221,221,221);"},
        {"White", "background-color: rgb(250,250,250);"},
        {"Default", "background-color: rgb(51,51,51);border-color: #333333;border-width: 1px;border-style: solid;\t"},
    };
    // The name is stored even if the table lacks it, in which case the sheet stays unchanged. This
    // table is separate from the one in changeBGColor, so editing a shade here does not alter the
    // cycle.
    m_bgColor = name;
    for (const auto& row : table) {
        if (name == row.name) {
            setStyleSheet(row.sheet);
            return;
        }
    }
}

void KvImage::paintEvent(QPaintEvent* e)
{
    trace("paintEvent", __LINE__);
    QFrame::paintEvent(e);
    QPainter p(this);
    const QRect& dr = m_imageDeviceRect;
    if (!m_viewImage.isNull() && dr.width() > 0 && dr.height() > 0)
        p.drawImage(QRect(dr.left(), dr.top(), dr.right() - dr.left() + 1, dr.bottom() - dr.top() + 1), m_viewImage);

    QPen solid(Qt::black, 1);
    QPen dashed(Qt::white, 1);
    // The white dashes go over a solid black line, so that the outline shows on both light and
    // dark pictures.
    dashed.setDashPattern({6, 5});
    // A selection of the whole picture gets no outline.
    if (m_selection.width() >= 4 && m_selection.height() >= 4 && m_selection != imageRect()) {
        const QRect sel = transformFromImageToDeviceCoordinates(m_selection);
        p.setBrush(Qt::NoBrush);
        p.setPen(solid);
        p.drawRect(sel);
        p.setPen(dashed);
        p.drawRect(sel);
    }
    if (m_drawingLine) {
        const QPoint a = transformFromImageToDeviceCoordinates(m_lineStart);
        const QPoint b = transformFromImageToDeviceCoordinates(m_lineEnd);
        p.setPen(solid);
        p.drawLine(a, b);
        p.setPen(dashed);
        p.drawLine(a, b);
    }
    if (m_showMsg) {
        p.setPen(QPen(Qt::white, 4));
        QFont f = font();
        f.setPointSize(16);
        p.setFont(f);
        // The text is placed in the picture's rectangle, so it moves with the picture rather than
        // with the widget.
        p.drawText(m_imageDeviceRect, Qt::AlignTop, m_msg);
    }
    // The point (0, 0) counts as no position and draws no marker. The marker keeps its size of 12
    // device pixels at any zoom.
    if (m_mouseInside && m_position != QPoint(0, 0)) {
        const QPoint c = transformFromImageToDeviceCoordinates(m_position);
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(Qt::green);
        p.drawEllipse(QRect(QPoint(c.x() - 6, c.y() - 6), QPoint(c.x() + 5, c.y() + 5)));
    }
}

void KvImage::resizeEvent(QResizeEvent* e)
{
    const double fit = getFitZoom();
    // A larger canvas can raise the fit zoom above the current one, and the zoom must not stay
    // below it. confineOrig is still needed when the zoom holds, because centring and limits
    // depend on the canvas size.
    if (fit > m_zoom)
        setZoom(fit);
    confineOrig();
    QFrame::resizeEvent(e);
}

void KvImage::enterEvent(QEvent*)
{
    // Only the two position modes show the marker, and the flag limits it to the time the mouse is
    // over the widget.
    if (m_mouseMode == MM_PLACE_POSITION || m_mouseMode == MM_MOVE_POSITION)
        m_mouseInside = true;
    update();
}

void KvImage::leaveEvent(QEvent*)
{
    if (m_mouseMode == MM_PLACE_POSITION || m_mouseMode == MM_MOVE_POSITION)
        m_mouseInside = false;
    update();
}

// --- Input -------------------------------------------------------------------

void KvImage::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->pos();
    QPoint ip = transformFromDeviceToImageCoordinates(p);
    const bool inside = imageRect().contains(ip);
    switch (m_mouseMode) {
    case MM_VIEW:
        // Kept for the release, which compares it with the end point to tell a click from a drag.
        m_pressPos = p;
        emit mousePressedOnImage(true);
        break;
    case MM_DRAW:
    case MM_DRAW_WIDE:
    case MM_DRAW_FILL:
        handleMousePressEventAsDraw(e);
        break;
    case MM_FLOOD:
        if (inside)
            emit drawAlphaFlood(ip, m_tmValue);
        break;
    case MM_SELECT:
        setSelection(QRect());
        break;
    case MM_PAN:
        // Set by the first move, so the release can tell a pan from a plain click.
        m_panning = false;
        emit mousePressedOnImage(true);
        break;
    case MM_PICKCOLOR:
        if (inside)
            emit colorPickedAtPos(ip);
        break;
    case MM_DRAW_PICKCYCLE:
    case MM_DRAW_FG:
    case MM_DRAW_BG:
        // In these modes m_brushMode decides what a press does: 0 draws, 1 picks the foreground
        // colour and 2 the background colour. The release moves on to the next step.
        if (m_brushMode == 0)
            handleMousePressEventAsDraw(e);
        else if (m_brushMode == 1)
            emit pickFgColorAt(ip);
        else if (m_brushMode == 2)
            emit pickBgColorAt(ip);
        break;
    case MM_PAINT:
        handleMousePressEventAsPaint(e);
        break;
    case MM_PLACE_POSITION:
        if (inside) {
            m_position = ip;
            emit positionSelected(ip);
        }
        break;
    case MM_GRADIENT_LINE:
        m_lineStart = m_lineEnd = ip;
        m_lineStart = clampTo(m_lineStart, imageRect().width(), imageRect().height());
        m_drawingLine = true;
        break;
    case MM_LOUPE_SELECT:
        if (m_imageDeviceRect.contains(p))
            selectLoupeAt(ip);
        break;
    case MM_MOVE_POSITION: {
        // The distance is in image pixels and only affects the cursor; a drag moves the position
        // from wherever it starts.
        const float dx = float(ip.x() - m_position.x()), dy = float(ip.y() - m_position.y());
        if (std::sqrt(dx * dx + dy * dy) < 9.0f)
            setCursor(Qt::DragMoveCursor);
        break;
    }
    }
    // The anchor for the moves that follow: panning and drawing advance it, while a selection drag
    // leaves it at the press point.
    m_lastPos = p;
}

void KvImage::handleMousePressEventAsDraw(QMouseEvent* e)
{
    QPoint ip = transformFromDeviceToImageCoordinates(e->pos());
    // With Shift held, a straight line joins the last point of the previous stroke to this one.
    // Otherwise start and end coincide and give a single dot.
    QPoint from = (e->modifiers() & Qt::ShiftModifier) ? m_lastImagePos : ip;
    emit drawAlphaLine(from, ip, m_lineWidth, m_tmValue, m_mouseMode);
    m_lastImagePos = ip;
}

void KvImage::handleMousePressEventAsPaint(QMouseEvent* e)
{
    QPoint ip = transformFromDeviceToImageCoordinates(e->pos());
    // The third argument marks the phase of a stroke: 0 on press, 1 for dabs during the move and 2
    // on release.
    emit paintCircle(ip, m_brushSize / 2, 0, true);
    // Start of the distance that brushStrokeStep measures.
    m_lastImagePos = ip;
}

void KvImage::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    const QPoint p = e->pos();
    QPoint ip = transformFromDeviceToImageCoordinates(p);
    switch (m_mouseMode) {
    case MM_PAN: {
        m_panning = true;
        // The offset covers only the movement since the last event, as m_lastPos advances each
        // time, and is turned into the image pixels that updateOrigPositionWithOffset expects.
        QPoint offset(qRound((p.x() - m_lastPos.x()) / m_zoom), qRound((p.y() - m_lastPos.y()) / m_zoom));
        updateOrigPositionWithOffset(offset);
        m_lastPos = p;
        emit panningStarted();
        break;
    }
    case MM_SELECT:
        // m_lastPos still holds the press point here, so it is the fixed corner of the rectangle.
        setSelection(QRect(m_lastPos, p));
        break;
    case MM_GRADIENT_LINE:
        setEndPoint(p);
        break;
    case MM_MOVE_POSITION:
        if (m_imageDeviceRect.contains(p)) {
            m_position = ip;
            update();
        }
        break;
    case MM_LOUPE_SELECT:
        if (m_imageDeviceRect.contains(p))
            selectLoupeAt(ip);
        break;
    case MM_DRAW:
    case MM_DRAW_PICKCYCLE:
    case MM_DRAW_FG:
    case MM_DRAW_BG:
    case MM_DRAW_WIDE:
    case MM_DRAW_FILL: {
        QPoint a = transformFromDeviceToImageCoordinates(m_lastPos);
        // In the picking steps nothing is drawn, but the positions are still recorded.
        if (m_brushMode == 0)
            emit drawAlphaLine(a, ip, m_lineWidth, m_tmValue, m_mouseMode);
        m_lastPos = p;
        m_lastImagePos = ip;
        break;
    }
    case MM_PAINT:
        brushStrokeStep(p, ip);
        break;
    default:
        break;
    }
}

void KvImage::brushStrokeStep(const QPoint& p, const QPoint& cur)
{
    // Places dabs along the movement at about the brush step. With a step of 10 and a move of 30
    // to the right, n is 3, sx is 10 and the dabs fall 10, 20 and 30 pixels from the last point.
    // The early return leaves both last positions untouched, which is what lets short moves
    // accumulate. A step of 0 or less emits no dabs and only records the position.
    const QPoint last = m_lastImagePos;
    const int dx = cur.x() - last.x(), dy = cur.y() - last.y();
    const float dist = std::sqrt(float(dx) * float(dx) + float(dy) * float(dy));
    const float step = float(m_brushStep);
    if (step > 0.0f) {
        if (dist < step)
            return; // short movements add up until they reach the step
        const int n = (int)(dist / step);
        const float sx = float(dx / n), sy = float(dy / n);
        for (int i = 1; i <= n; ++i) {
            QPoint dab((int)(float(i) * sx + float(last.x())), (int)(float(i) * sy + float(last.y())));
            emit paintCircle(dab, m_brushSize / 2, 1, true);
        }
    }
    m_lastPos = p;
    m_lastImagePos = cur;
}

void KvImage::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint r = e->pos();
    QPoint ir = transformFromDeviceToImageCoordinates(r);
    switch (m_mouseMode) {
    case MM_VIEW:
        // Up to 4 device pixels on each axis still counts as a click.
        if (std::abs(r.x() - m_pressPos.x()) <= 4 && std::abs(r.y() - m_pressPos.y()) <= 4)
            emit smallMouseMovement();
        m_panning = false;
        emit mousePressedOnImage(false);
        break;
    case MM_DRAW:
    case MM_DRAW_WIDE:
        // The release sends a line of no length with -1 in place of the line width.
        emit drawAlphaLine(ir, ir, -1, m_tmValue, m_mouseMode);
        break;
    case MM_PAN:
        if (m_panning) {
            m_panning = false;
            emit panningCompleted();
        } else {
            emit mousePressedOnImage(false);
        }
        break;
    case MM_DRAW_PICKCYCLE:
        // Runs through draw, pick foreground and pick background, then back to draw, one step per
        // release.
        if (m_brushMode == 0) {
            emit drawAlphaLine(ir, ir, -1, m_tmValue, m_mouseMode);
            setBrushMode(1);
        } else if (m_brushMode == 1) {
            setBrushMode(2);
        } else if (m_brushMode == 2) {
            setBrushMode(0);
        }
        break;
    case MM_DRAW_FG:
    case MM_DRAW_BG:
        if (m_brushMode == 0) {
            emit drawAlphaLine(ir, ir, -1, m_tmValue, m_mouseMode);
            // Here only one colour is picked after a stroke, foreground for MM_DRAW_FG and
            // background for MM_DRAW_BG, and then drawing resumes.
            setBrushMode(m_mouseMode == MM_DRAW_FG ? 1 : 2);
        } else if (m_brushMode == 1 || m_brushMode == 2) {
            setBrushMode(0);
        }
        break;
    case MM_DRAW_FILL:
        emit smoothFill(m_lineWidth);
        break;
    case MM_PAINT:
        emit paintCircle(ir, m_brushSize / 2, 2, false);
        break;
    case MM_PLACE_POSITION:
        // MM_VIEW has no cursor of its own in setMyCursor, so this restores the default cursor and
        // clears the selection. The mode then changes, so that later drags move the placed
        // position.
        setMyCursor(MM_VIEW, m_lineWidth);
        m_mouseMode = MM_MOVE_POSITION;
        break;
    case MM_GRADIENT_LINE:
        m_drawingLine = false;
        emit drawGradientLine(m_lineStart, m_lineEnd, m_lineWidth);
        break;
    case MM_LOUPE_SELECT:
        if (m_imageDeviceRect.contains(r)) {
            const QRect lr = loupeRectAt(ir);
            // QRect takes the last pixel inside as its second corner, so an offset of 323 and 242
            // gives a size of 324 x 243.
            emit selectionChanged(QRect(lr.topLeft(), lr.topLeft() + QPoint(323, 242)));
        }
        break;
    case MM_MOVE_POSITION:
        if (imageRect().contains(ir)) {
            m_position = ir;
            emit positionSelected(m_position);
        }
        setMyCursor(MM_VIEW, m_lineWidth);
        break;
    default:
        break;
    }
    m_lastPos = r;
}

void KvImage::setBrushMode(int bm)
{
    // An unchanged mode emits nothing, so listeners hear of real changes only.
    if (bm == m_brushMode)
        return;
    m_brushMode = bm;
    emit brushModeChanged(m_brushMode, m_tmValue);
}

// The loupe rectangle at an image point: 324 x 243 image pixels kept inside
// the picture (its edges go negative on a picture smaller than that).
QRect KvImage::loupeRectAt(const QPoint& q) const
{
    const QRect img = imageRect();
    // Half the size is taken off to centre the rectangle, then it is pushed back inside. On a 1000
    // x 800 picture the point (900, 700) gives 738 and 579, which are cut to 1000 - 324 = 676 and
    // 800 - 243 = 557.
    int left = std::max(q.x() - 162, 0), top = std::max(q.y() - 121, 0);
    left = std::min(left, img.width() - 324);
    top = std::min(top, img.height() - 243);
    return QRect(left, top, 324, 243);
}

void KvImage::selectLoupeAt(const QPoint& q)
{
    const QRect lr = loupeRectAt(q);
    // setSelection expects device coordinates and converts them back itself.
    setSelection(QRect(transformFromImageToDeviceCoordinates(lr.topLeft()),
                       transformFromImageToDeviceCoordinates(lr.topLeft() + QPoint(324, 243))));
}

void KvImage::setEndPoint(QPoint pos)
{
    const QRect img = imageRect();
    // The end is kept within the picture even when the mouse leaves it.
    m_lineEnd = clampTo(transformFromDeviceToImageCoordinates(pos), img.width(), img.height());
    const QRect span = QRect(transformFromImageToDeviceCoordinates(m_lineStart),
                             transformFromImageToDeviceCoordinates(m_lineEnd))
                           .normalized();
    update((span & rect()).adjusted(-4, -4, 4, 4));
}

void KvImage::setSelection(QRect r)
{
    // The repaint covers the old and the new rectangle, or the old outline would stay on screen.
    // The old one must be read before m_selection is replaced.
    QRect region = r;
    if (!m_selection.isNull())
        region |= transformFromImageToDeviceCoordinates(m_selection);
    region = region.normalized().adjusted(-8, -8, 8, 8);

    QRect sel;
    // Takes device coordinates and stores image coordinates, so the selection follows zoom and
    // pan. The intersection also puts the corners in order when the drag went up or to the left. A
    // null rectangle, or one below 4 image pixels on a side, clears the selection, and setRoi is
    // emitted in that case too.
    if (!r.isNull())
        sel = transformFromDeviceToImageCoordinates(r) & imageRect();
    if (sel.width() < 4 || sel.height() < 4)
        sel = QRect();
    m_selection = sel;
    emit setRoi(m_selection);
    update(region);
}

void KvImage::setLineWidth(int width)
{
    // Must be stored before setMyCursor, which ignores its second argument and reads the member.
    m_lineWidth = width;
    if (zoomShapesCursor(m_mouseMode))
        setMyCursor(m_mouseMode, width);
}

// --- Cursors -----------------------------------------------------------------

namespace {

// A transparent cursor picture of side logical pixels, sharp on the screen
// the widget is on.
QPixmap cursorPixmap(int side, qreal dpr)
{
    // The buffer is in physical pixels: side 45 at a ratio of 1.5 needs 67.5, rounded up to 68.
    // With the ratio set, painting on it works in logical pixels.
    QPixmap pm(qCeil(side * dpr), qCeil(side * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
}

} // namespace

void KvImage::setPixmapCursor(const QPixmap& pm, int hotX, int hotY)
{
    setCursor(QCursor(pm, hotX, hotY));
}

void KvImage::setCircleCursor(const QColor& colour)
{
    // The line width acts as a radius around a centre pixel: width 20 at zoom 1 gives 41, a
    // picture of 45 and a hot spot at 22. The value is capped before the cast so that a huge one
    // cannot overflow int.
    const double dd = (2.0 * m_lineWidth + 1) * m_zoom;
    const int d = (int)std::min(dd, double(kMaxCursorSide) + 1);
    int side = 10, circle = 0;
    // Circles under 10 pixels or too large for the limit fall back to a 10-pixel picture with
    // circle size 0.
    if (d >= 10 && d + 4 <= kMaxCursorSide) {
        side = d + 4;
        circle = d;
    }
    QPixmap pm = cursorPixmap(side, devicePixelRatioF());
    createCursorPixmap(&pm, side, 10, circle, colour);
    setPixmapCursor(pm, side / 2, side / 2);
}

void KvImage::setMyCursor(KvImage::MMODE mode, int)
{
    // Starts from a clean state: modes without a case below end with the inherited cursor, and
    // each call drops the selection and emits setRoi, even if only the zoom or width changed.
    unsetCursor();
    setSelection(QRect());
    const qreal dpr = devicePixelRatioF();
    const double lw = m_lineWidth, z = m_zoom;
    switch (mode) {
    case MM_DRAW:
    case MM_DRAW_FILL:
        setCircleCursor(colourOfValue(m_tmValue));
        break;
    case MM_FLOOD: {
        static const char* const fills[3] = {":/resources/fillcursor_red.png", ":/resources/fillcursor_green.png",
                                             ":/resources/fillcursor_blue.png"};
        // Other values have no fill picture and keep the default cursor.
        if (m_tmValue >= 0 && m_tmValue < 3)
            setPixmapCursor(QPixmap(fills[m_tmValue]), 9, 19);
        break;
    }
    case MM_SELECT:
    case MM_PLACE_POSITION:
    case MM_GRADIENT_LINE:
    case MM_MOVE_POSITION:
        setCursor(Qt::CrossCursor);
        break;
    case MM_PAN:
        setCursor(Qt::OpenHandCursor);
        break;
    case MM_PICKCOLOR:
        setPixmapCursor(QPixmap(":resources/color_picker.png"), 2, 19);
        break;
    case MM_DRAW_PICKCYCLE:
    case MM_DRAW_FG:
    case MM_DRAW_BG:
        if (m_brushMode == 0)
            setCircleCursor(mode == MM_DRAW_PICKCYCLE ? QColor(Qt::black)
                                                      : mode == MM_DRAW_FG ? QColor(Qt::green) : QColor(Qt::red));
        else if (m_brushMode == 1)
            setPixmapCursor(QPixmap(":resources/fgcolor_picker.png"), 2, 19);
        else if (m_brushMode == 2)
            setPixmapCursor(QPixmap(":resources/bgcolor_picker.png"), 2, 19);
        break;
    case MM_DRAW_WIDE: {
        // The outer size adds a margin to the stroke that grows from 70 to 125 at line width 64.
        // Width 10 at zoom 1 gives 90 + 4 = 94 outside and 21 inside. Once the capped size plus 4
        // passes the limit, the small picture is used instead.
        int side = std::max((int)std::min((lw >= 64 ? 2 * lw + 125 : 2 * lw + 70) * z, double(kMaxCursorSide)), 0) + 4;
        int inner = (int)std::min((2 * lw + 1) * z, double(kMaxCursorSide));
        if (inner < 10)
            inner = 0;
        if (side > kMaxCursorSide) {
            side = 10;
            inner = 0;
        }
        QPixmap pm = cursorPixmap(side, dpr);
        createSmartBrushCursorPixmap(&pm, side, 10, inner, colourOfValue(m_tmValue));
        setPixmapCursor(pm, side / 2, side / 2);
        break;
    }
    case MM_PAINT: {
        int d = std::max((int)std::min((2 * lw + 1) * z, double(kMaxCursorSide) + 1), 0);
        // The inner circle is the outer one scaled by hardness: line width 20, zoom 1 and hardness
        // 0.5 give 41 outside and 20 inside. An inner circle under 10 pixels is left out.
        int inner = (int)std::min((2 * lw + 1) * m_brushHardness * z, double(kMaxCursorSide));
        if (inner < 10)
            inner = 0;
        if (d + 2 > kMaxCursorSide) {
            d = 10;
            inner = 0;
        }
        QPixmap pm = cursorPixmap(d + 2, dpr);
        createSmartBrushCursorPixmap(&pm, d, 10, inner, Qt::white);
        setPixmapCursor(pm, (d + 2) / 2, (d + 2) / 2);
        break;
    }
    case MM_LOUPE_SELECT: {
        const QRect r = getViewImageRect();
        // Centres the loupe rectangle in the visible part of the picture: a view from x 0 to 1000
        // gives left = (1000 - 323) / 2 = 338. This replaces the selection cleared at the top.
        const int left = r.left() + (r.right() - r.left() - 323) / 2;
        const int top = r.top() + (r.bottom() - r.top() - 242) / 2;
        setSelection(QRect(transformFromImageToDeviceCoordinates(QPoint(left, top)),
                           transformFromImageToDeviceCoordinates(QPoint(left + 324, top + 243))));
        setCursor(Qt::CrossCursor);
        break;
    }
    default:
        break;
    }
}

void KvImage::setBrushCursor(KvImage::MMODE mode, int bm, int size, float hardness)
{
    setSelection(QRect());
    m_brushSize = size;
    // Set before setMyCursor is called, since that reads the members. Half the size is stored
    // because the cursor code treats line width as a radius: size 40 becomes 20, and a later
    // rebuild on zoom draws 41 pixels.
    m_lineWidth = size / 2;
    m_brushHardness = hardness;
    if (mode != MM_PAINT) {
        // No brush picture for the other modes: they keep their own cursor.
        setMyCursor(mode, m_lineWidth);
        return;
    }
    const float z = float(m_zoom);
    // Uses the size itself as the diameter, so size 40 at zoom 1 gives 40 here, in a picture 2
    // pixels larger. Neither m_mouseMode nor m_brushMode is changed; the bm argument only picks
    // the colour.
    int d = std::max((int)std::min(float(size) * z, float(kMaxCursorSide) + 1), 0);
    int inner = (int)std::min(z * hardness * float(size), float(kMaxCursorSide));
    if (inner < 10)
        inner = 0;
    if (d + 2 > kMaxCursorSide) {
        d = 10;
        inner = 0;
    }
    QPixmap pm = cursorPixmap(d + 2, devicePixelRatioF());
    createSmartBrushCursorPixmap(&pm, d, 10, inner, bm == 0 ? QColor(Qt::white) : QColor(Qt::black));
    setPixmapCursor(pm, (d + 2) / 2, (d + 2) / 2);
}
