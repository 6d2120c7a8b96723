/*
 * Passes mask commands on to an attached engine, converting Qt points to OpenCV points on the way.
 * The parameter itself keeps no mask: getMask fetches a crop from the engine and turns it into a
 * picture, and hasQueuedCommands asks the engine whether work is waiting. The engine pointer may
 * be null, so it is tested before each use. brushStep is plain arithmetic and needs no engine.
 */
#include "engine/TParamDrawMask.h"

#include "engine/TRoi.h"
#include "pixora/masks/TDrawMask.h"
#include "pixora/masks/blend.h"

#include <algorithm>

namespace {

cv::Point toPoint(const QPoint& p)
{
    return cv::Point(p.x(), p.y());
}

} // namespace

// The engine is kept as a bare pointer and not deleted here, so it has to outlive the calls made
// through this object.
TParamDrawMask::TParamDrawMask(QObject* parent, const QString& key, const QString& name, const QString& desc,
                               const QString& type, TDrawMask* drawMask)
    : TParam(parent, key, name, desc, type), m_drawMask_p(drawMask)
{
}

void TParamDrawMask::setValue(unsigned char maskValue)
{
    if (m_drawMask_p)
        m_drawMask_p->cmdSetValue(maskValue);
}

void TParamDrawMask::invert()
{
    if (m_drawMask_p)
        m_drawMask_p->cmdInvert();
}

void TParamDrawMask::undo()
{
    if (m_drawMask_p)
        m_drawMask_p->undo();
}

void TParamDrawMask::redo()
{
    if (m_drawMask_p)
        m_drawMask_p->redo();
}

void TParamDrawMask::snapshot()
{
    if (m_drawMask_p)
        m_drawMask_p->snapshot();
}

void TParamDrawMask::setMaskBlendValue(uchar maskVal)
{
    if (m_drawMask_p)
        m_drawMask_p->setMaskBlendValue(maskVal);
}

void TParamDrawMask::setColorPicker(QPoint sP)
{
    if (m_drawMask_p)
        m_drawMask_p->cmdSetColorPicker(toPoint(sP));
}

void TParamDrawMask::setBlendMode(int)
{
}

void TParamDrawMask::setMaskBlendMode(int mode)
{
    if (m_drawMask_p)
        m_drawMask_p->setMaskBlendMode(mode);
}

void TParamDrawMask::drawGradientMask(QPoint sP, QPoint eP, int type)
{
    if (m_drawMask_p)
        m_drawMask_p->cmdDrawGradientMask(toPoint(sP), toPoint(eP), type);
}

void TParamDrawMask::drawVignetteMask(QPoint, float, float, float)
{
}

void TParamDrawMask::drawStart()
{
    if (m_drawMask_p)
        m_drawMask_p->cmdDrawStart();
}

void TParamDrawMask::drawADot(QPoint pos, unsigned char maskValue, int radius)
{
    if (m_drawMask_p)
        m_drawMask_p->cmdDrawADot(toPoint(pos), maskValue, radius);
}

void TParamDrawMask::drawADot(QPoint pos, unsigned char maskValue, int radius, int inRadius, float flow,
                              bool bColorSensEnabled, bool bColorPickerEnabled)
{
    if (m_drawMask_p)
        m_drawMask_p->cmdDrawADot(toPoint(pos), maskValue, radius, inRadius, flow, bColorSensEnabled,
                                  bColorPickerEnabled);
}

void TParamDrawMask::drawEnd()
{
    if (m_drawMask_p)
        m_drawMask_p->cmdDrawEnd();
}

void TParamDrawMask::drawSuperMask(QPoint centerPos, float size, float hardness, float featherSize, float colorAware,
                                   bool bInverted)
{
    if (m_drawMask_p)
        m_drawMask_p->cmdDrawSuperMask(toPoint(centerPos), size, hardness, featherSize, colorAware, bInverted);
}

void TParamDrawMask::postFilter(float featherRadius, float featherEps, float featherContrast, float featherStrength)
{
    if (m_drawMask_p)
        m_drawMask_p->cmdPostFilter(featherRadius, featherEps, featherContrast, featherStrength);
}

void TParamDrawMask::applyButtonClicked(bool bApply)
{
    if (m_drawMask_p)
        m_drawMask_p->applyButtonClicked(bApply);
}

// Replaces the base version, which would apply preset 0; there are no presets here, so the engine
// does the reset.
void TParamDrawMask::reset()
{
    if (m_drawMask_p)
        m_drawMask_p->reset();
}

int TParamDrawMask::brushStep(uint size, uint sizeIn)
{
    // Taking the larger size keeps the difference below from going negative when sizeIn exceeds
    // size: 10 and 20 give s = 20 and a step of 8.
    const uint s = std::max(size, sizeIn);
    // The step grows with both sizes: size 50 with sizeIn 20 gives 0.2 * 30 + 0.4 * 20 = 14.
    const int t = static_cast<int>(0.2 * (static_cast<double>(s) - sizeIn) + 0.4 * sizeIn);
    const int r = std::min(static_cast<int>(s / 2), t);
    // Small brushes round down to 0, as size 4 with sizeIn 0 does; a step of at least 1 lets a
    // stroke advance.
    return std::max(r, 1);
}

bool TParamDrawMask::copyMaskFrom(const TParamDrawMask& from)
{
    if (!m_drawMask_p || !from.m_drawMask_p)
        return false;
    return m_drawMask_p->copyShownMask(*from.m_drawMask_p);
}

bool TParamDrawMask::hasQueuedCommands() const
{
    return m_drawMask_p && m_drawMask_p->bNeedUpdate();
}

QImage TParamDrawMask::getMask(const TRoi& roi, float opacity)
{
    if (!m_drawMask_p)
        return QImage();
    // Works on a copy, since the region is fitted to the engine's image size and the caller's must
    // stay as it is.
    TRoi r = roi;
    r.makeInside(m_drawMask_p->m_imgWidth, m_drawMask_p->m_imgHeight);
    const cv::Mat crop = m_drawMask_p->getMaskRoi(cv::Rect(r.x, r.y, r.w, r.h), r.dec);
    if (crop.empty())
        return QImage();
    QImage im(crop.cols, crop.rows, QImage::Format_Indexed8);
    // Both row lengths are passed because they can differ: QImage pads rows to four bytes, so a
    // picture 5 pixels wide has 8 bytes per line.
    blendC(crop.data, static_cast<int>(crop.step), im.scanLine(0), im.bytesPerLine(), crop.cols, crop.rows, opacity);
    return im;
}
