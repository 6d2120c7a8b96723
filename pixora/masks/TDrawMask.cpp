/*
 * Keeps an 8-bit mask at half the picture's resolution and edits it through a queue of commands.
 * The cmd writers only append; proc() runs what lies past m_lastCmd, in order, and getMaskRoi()
 * hands out a copy of the result. Dabs and gradients go into m_strokeMask, which is rendered over
 * m_baseMask into m_mask within m_renderRect. Colour ranges and the post filter instead leave a
 * provisional m_resultMask, which commit() moves into m_mask. The planes must be sized by
 * setInImage() or copyShownMask() before proc() does anything. A separate ring of slots holds
 * whole masks for undo and redo.
 */
#include "pixora/masks/TDrawMask.h"

#include "pixora/image/TPImage.h"
#include "pixora/image/resampling.h"
#include "pixora/masks/colorrange.h"
#include "pixora/masks/dabs.h"
#include "pixora/masks/falloff.h"
#include "pixora/masks/gradients.h"
#include "pixora/masks/render.h"
#include "pixora/primitives/bitwise.h"
#include "pixora/primitives/border.h"
#include "pixora/primitives/boxfilter.h"
#include "pixora/primitives/fill.h"
#include "pixora/smoothing/BilateralFilter.h"
#include "pixora/smoothing/TGFilter.h"
#include "pixora/smoothing/guidedfilter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>

namespace {

// These are thrown as plain character pointers, so a handler has to catch const char*; catching
// std::exception misses them.
const char* const kFillError = "Error - TFDrawMask::resetMask - ippStsError";
const char* const kInvertError = "Error - TFDrawMask::invertMask - ippStsError";

// Full-resolution point to half resolution: nearest, ties to even.
cv::Point halved(const cv::Point& p)
{
    // With the default rounding mode 5 gives 2.5 and so 2, while 7 gives 3.5 and so 4.
    return cv::Point(static_cast<int>(std::lrint(static_cast<float>(p.x) * 0.5f)),
                     static_cast<int>(std::lrint(static_cast<float>(p.y) * 0.5f)));
}

float clampf(float v, float lo, float hi)
{
    if (!(v > lo)) // NaN gives lo
        return lo;
    return std::min(v, hi);
}

// Radii are halved by integer division, unlike the point: 5 becomes 2 and 1 becomes 0. The caller
// owns the returned object until it passes it to queue().
TMaskParam* dabParam(const cv::Point& pos, unsigned char value, int radius, int inRadius, float flow)
{
    TMaskParam* p = new TMaskParam;
    p->m_pt = halved(pos);
    p->m_value = value;
    p->m_radius = radius / 2;
    p->m_radiusIn = inRadius / 2;
    p->m_flow = flow;
    return p;
}

// An empty plane passes: the operation then has nothing to write.
void requirePlane8u(const cv::Mat& plane, const char* error)
{
    if (!plane.empty() && (plane.type() != CV_8UC1 || plane.dims != 2))
        throw error;
}

} // namespace

TDrawMask::TDrawMask() : m_gFilter_p(new TGFilter) {}

TDrawMask::~TDrawMask()
{
    emptyCmdStack();
}

// ---------------------------------------------------------------- queue writers

void TDrawMask::queue(int code, TMaskParam* param)
{
    std::unique_ptr<TMaskParam> owned(param);
    std::unique_ptr<TMaskCmd> cmd(new TMaskCmd(code, owned.release()));
    // The list holds raw pointers, so cmd stays the owner until push_back has succeeded; releasing
    // it earlier would leak the command if push_back threw.
    m_cmds.push_back(cmd.get());
    cmd.release();
}

void TDrawMask::cmdSetValue(unsigned char value)
{
    TMaskParam* p = new TMaskParam;
    p->m_value = value;
    queue(CMD_SET_VALUE, p);
}

void TDrawMask::cmdInvert()
{
    queue(CMD_INVERT, nullptr);
}

void TDrawMask::cmdSetColorPicker(const cv::Point& p)
{
    TMaskParam* param = new TMaskParam;
    param->m_pt = halved(p);
    queue(CMD_SET_COLOR_PICKER, param);
}

void TDrawMask::cmdDrawStart()
{
    queue(CMD_DRAW_START, nullptr);
}

// Equal radii are one condition for the hard-edged path in drawStrokeDot(); the other is that
// m_bColorSens is false.
void TDrawMask::cmdDrawADot(const cv::Point& pos, unsigned char maskValue, int radius)
{
    queue(CMD_DRAW_A_DOT, dabParam(pos, maskValue, radius, radius, 1.0f));
}

void TDrawMask::cmdDrawADot(const cv::Point& pos, unsigned char maskValue, int radius, int inRadius, float flow,
                            bool bColorSensEnabled, bool bColorPickerEnabled)
{
    TMaskParam* p = dabParam(pos, maskValue, radius, inRadius, flow);
    p->m_bColorSens = bColorSensEnabled;
    p->m_bColorPicker = bColorPickerEnabled;
    queue(CMD_DRAW_A_DOT, p);
}

void TDrawMask::cmdDrawEnd()
{
    queue(CMD_DRAW_END, nullptr);
}

// The unnamed arguments are dropped here. Size and colour awareness are stored as given and
// clamped to 0..1 only when execColorRange() runs.
void TDrawMask::cmdDrawSuperMask(const cv::Point& centerPos, float size, float, float, float colorAware, bool)
{
    TMaskParam* p = new TMaskParam;
    p->m_pt = halved(centerPos);
    p->m_size = size;
    p->m_colorAware = colorAware;
    queue(CMD_DRAW_SUPER_MASK, p);
}

void TDrawMask::cmdDrawGradientMask(const cv::Point& p1, const cv::Point& p2, int type)
{
    TMaskParam* p = new TMaskParam;
    p->m_pt = halved(p1);
    p->m_pt2 = halved(p2);
    p->m_gradientType = type;
    queue(CMD_DRAW_GRADIENT_MASK, p);
}

void TDrawMask::cmdPostFilter(float featherRadius, float featherEps, float featherContrast, float featherStrength)
{
    TMaskParam* p = new TMaskParam;
    p->m_featherRadius = featherRadius;
    p->m_featherEps = featherEps;
    p->m_featherContrast = featherContrast;
    p->m_featherStrength = featherStrength;
    queue(CMD_POST_FILTER, p);
}

// The choice travels with its own command: a later click before the next pass
// must not overrule this one.
void TDrawMask::applyButtonClicked(bool bApply)
{
    m_bApply = bApply;
    TMaskParam* p = new TMaskParam;
    p->m_bApply = bApply;
    queue(CMD_APPLY_BUTTON, p);
}

// Only the pointer is queued. src must still exist when proc() reaches the command, and its mask
// is read as it is at that moment, not as it was at the call.
void TDrawMask::cmdCopyMaskFrom(TDrawMask* src)
{
    TMaskParam* p = new TMaskParam;
    p->m_src_p = src;
    queue(CMD_COPY_MASK_FROM, p);
}

// ---------------------------------------------------------------- binding

bool TDrawMask::isSized() const
{
    // The product is formed in 64 bits so that large sides cannot overflow int.
    return static_cast<int64_t>(m_imgWidth) * m_imgHeight > 0 && !m_strokeMask.empty();
}

// p must already be in half-resolution coordinates, because it is tested against the mask's own
// size.
bool TDrawMask::isInside(const cv::Point& p) const
{
    return p.x >= 0 && p.y >= 0 && p.x < m_strokeMask.cols && p.y < m_strokeMask.rows;
}

void TDrawMask::setInImage(TPImage* image, bool bResize)
{
    if (!image)
        return;
    // The picture is not owned: it must outlive its use here, since the guide and the colour
    // planes are read from it later. The pointer is replaced even when the planes stay as they
    // are.
    m_image_p = image;
    const int W = image->m_Y.cols, H = image->m_Y.rows;
    // Pictures whose half-size mask would have at most one pixel are not sized: 2 x 2 gives 1 x 1
    // and stops here, 3 x 1 gives 2 x 1 and goes on.
    if (static_cast<int64_t>((W + 1) / 2) * ((H + 1) / 2) <= 1)
        return;
    const bool sized = isSized();
    const bool otherSize = sized && (W != m_imgWidth || H != m_imgHeight);
    // At an unchanged size the mask, queue and ring are left alone unless bResize asks for new
    // planes; a different size is taken in either case.
    if (sized && !bResize && !otherSize)
        return;
    sizePlanes(W, H, sized);
    if (otherSize)
        restart();
}

void TDrawMask::sizePlanes(int W, int H, bool freshRing)
{
    // Odd sides round up, so a width of 5 gives 3 columns and the last picture column still has a
    // mask column.
    const int w2 = (W + 1) / 2, h2 = (H + 1) / 2;
    m_minHalfSide = static_cast<int>(std::min(static_cast<float>(h2), static_cast<float>(w2)));
    m_strokeMask.create(h2, w2, CV_8UC1);
    resetMask(m_strokeMask, 0);

    // Made from the picture when a brush or the feather first needs it: a
    // float plane per effect that most renders never read.
    m_guideY.release();

    // The valid area has inclusive ends, hence the minus one below; checkBoundary() clips each dab
    // to it.
    m_validX0 = m_validY0 = 0;
    m_validX1 = w2 - 1;
    m_validY1 = h2 - 1;
    m_imgWidth = W;
    m_imgHeight = H;
    m_mask.create(h2, w2, CV_8UC1);
    resetMask(m_mask, 255);
    // A base or result of another size can never be rendered or shown.
    if (m_baseMask.size() != m_mask.size() || m_baseMask.type() != CV_8UC1)
        m_mask.copyTo(m_baseMask);
    if (m_resultMask.size() != m_mask.size()) {
        m_resultMask.release();
        m_bResultPending = false;
    }
    // The row step is a multiple of 4 and one to four bytes wider than the mask: 10 columns give
    // 12, 12 columns give 16. A full mask row therefore fits in a slot row.
    m_histStep = (w2 / 4) * 4 + 4;
    // Order matters: allocRing() computes its slot size from m_imgHeight and m_histStep, set
    // above, and copyInHist() writes to the current slot, which clearMaskHist() has to choose
    // first.
    allocRing(freshRing);
    clearMaskHist();
    copyInHist(m_mask);
    markAllDirty();
}

void TDrawMask::buildGuide()
{
    cv::Mat half(m_strokeMask.rows, m_strokeMask.cols, CV_16UC1);
    downSize2X(m_image_p->m_Y, half, 4);
    m_guideY.create(half.rows, half.cols, CV_32FC1);
    // The factor is about 1 / 65535, so the 16-bit values 0..65535 become floats in 0..1.
    half.convertTo(m_guideY, CV_32F, static_cast<double>(1.52590218967e-05f));
}

// The guide is made at the first brush, colour range or feather that needs
// it (after a sizing, or a mask copied from another).
const cv::Mat& TDrawMask::guide()
{
    // A released guide has size 0 x 0 and so fails the comparison, which is how sizePlanes() and
    // copyShownMask() request a rebuild. With no picture the result can be empty; colorPlanesOf()
    // throws in that case.
    if (m_image_p && !m_strokeMask.empty() && m_guideY.size() != m_strokeMask.size())
        buildGuide();
    return m_guideY;
}

// A picture of another size: every plane was sized anew; the queued commands
// refer to the old geometry, so they go as with reset.
void TDrawMask::restart()
{
    // sizePlanes() has just filled m_mask with 255, so the base takes that too, and reset() then
    // drops the queue.
    m_mask.copyTo(m_baseMask);
    m_resultMask.release();
    reset();
}

void TDrawMask::allocRing(bool releaseAll)
{
    const size_t bytes = static_cast<size_t>(ringRows()) * static_cast<size_t>(m_histStep);
    if (releaseAll)
        for (auto& slot : m_hist_p)
            slot.reset();
    // Only empty slots are allocated, so buffers of an old size survive unless releaseAll cleared
    // them first. The bounds are held to the 32 slots, and new memory is left unfilled until a
    // mask is stored.
    for (int i = std::max(m_histMin, 0); i <= std::min(m_histMax, 31); ++i)
        if (!m_hist_p[i])
            m_hist_p[i].reset(new unsigned char[bytes]);
}

// ---------------------------------------------------------------- execution

bool TDrawMask::bNeedUpdate() const
{
    // The size is cast before subtracting: an empty queue gives -1 < -1, false, where an unsigned
    // 0 - 1 would wrap to a huge value.
    return m_lastCmd < static_cast<int>(m_cmds.size()) - 1;
}

void TDrawMask::startAfresh()
{
    resetMask(m_mask, 255);
    m_mask.copyTo(m_baseMask);
    resetMask(m_strokeMask, 0);
    m_bChanged = true;
    m_bStrokePending = true;
    m_bResultPending = false;
    m_renderRect = cv::Rect(); // an empty stroke over the base is the mask
}

// A failing command is passed over so that the rest of the queue still runs;
// the first failure is rethrown once the queue is done.
bool TDrawMask::proc()
{
    // Each normal path returns true; failure is reported only by the exception at the end.
    if (!isSized())
        return true;
    const int n = static_cast<int>(m_cmds.size());
    if (m_lastCmd >= n - 1)
        return true;
    // m_lastCmd is -1 only until the first command of a queue has run, so a new queue starts from
    // a mask of 255 while later passes build on what is there.
    if (m_lastCmd < 0)
        startAfresh();
    std::exception_ptr failure;
    for (int i = m_lastCmd + 1; i < n; ++i) {
        try {
            execute(*m_cmds[static_cast<size_t>(i)]);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        // Advanced even after a failure, so a command that threw is not tried again on the next
        // pass. With five commands and m_lastCmd at 2, this pass runs 3 and 4.
        m_lastCmd = i;
    }
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

void TDrawMask::execute(const TMaskCmd& cmd)
{
    const TMaskParam* p = cmd.m_param_p;
    switch (cmd.m_code) {
    case CMD_SET_VALUE:
        execFill();
        break;
    case CMD_INVERT:
        execInvert();
        break;
    case CMD_SET_COLOR_PICKER:
        // The point is kept for dabs that run later in the queue; dabs already painted keep the
        // reference colour they were painted with.
        if (p)
            m_pickerPt = p->m_pt;
        break;
    case CMD_DRAW_START:
        execDrawStart();
        break;
    case CMD_DRAW_A_DOT:
        if (p)
            execDab(*p);
        break;
    case CMD_DRAW_SUPER_MASK:
        if (p)
            execColorRange(*p);
        break;
    case CMD_DRAW_GRADIENT_MASK:
        if (p)
            execGradient(*p);
        break;
    case CMD_POST_FILTER:
        if (p)
            execPostFilter(*p);
        break;
    case CMD_APPLY_BUTTON:
        execApply(p);
        break;
    case CMD_COPY_MASK_FROM:
        if (p)
            copyMaskFrom(p->m_src_p);
        break;
    default: // draw end, 8 and unknown codes do nothing
        break;
    }
}

void TDrawMask::commit()
{
    if (!m_bResultPending)
        return;
    // copyTo duplicates the pixels, so the next filter can write to m_resultMask without
    // disturbing m_mask.
    m_resultMask.copyTo(m_mask);
    m_bResultPending = false;
    markAllDirty();
}

void TDrawMask::execFill()
{
    // The fill is the complement of the blend value: a blend value of 255 fills with 0, and 0
    // fills with 255.
    resetMask(m_mask, static_cast<unsigned char>(255 - m_maskBlendValue));
    m_mask.copyTo(m_baseMask);
    m_bChanged = true;
    m_bResultPending = false;
    m_bStrokePending = false;
    markAllDirty();
}

void TDrawMask::execInvert()
{
    // Committing first makes the inversion act on a provisional result, if there is one, rather
    // than on the mask beneath it.
    commit();
    invertMask(m_mask);
    m_mask.copyTo(m_baseMask);
    m_bChanged = true;
    m_bResultPending = false;
    m_bStrokePending = false;
    markAllDirty();
}

void TDrawMask::execDrawStart()
{
    // A provisional result becomes part of the base on which the new stroke is painted.
    commit();
    m_mask.copyTo(m_baseMask);
    resetMask(m_strokeMask, 0);
    m_renderRect = cv::Rect(); // an empty stroke over the base is the mask
}

void TDrawMask::execDab(const TMaskParam& p)
{
    // A local copy is needed because drawStrokeDot() takes a non-const pointer. Only m_strokeMask
    // changes here, so many dabs can share a single render.
    TMaskParam dab = p;
    drawStrokeDot(false, &dab);
    m_bChanged = true;
    m_bStrokePending = true;
}

void TDrawMask::execColorRange(const TMaskParam& p)
{
    // m_strokeMask is about to be drawn into for the colour range, so a waiting stroke has to
    // reach m_mask before that.
    renderPendingStroke();
    // A centre outside the mask is replaced by the middle of the plane.
    m_superPt = isInside(p.m_pt) ? p.m_pt : cv::Point(m_strokeMask.cols / 2, m_strokeMask.rows / 2);
    drawSuperMask(m_strokeMask, m_superPt, clampf(p.m_size, 0.0f, 1.0f), 1.0f, 0.5f,
                  clampf(p.m_colorAware, 0.0f, 1.0f));
    markAllDirty();
    if (m_resultMask.size() != m_mask.size() || m_resultMask.type() != m_mask.type())
        m_resultMask.create(m_mask.size(), m_mask.type());
    // The output goes to m_resultMask and m_mask is only read, which lets execApply() drop the
    // result without having to restore anything.
    renderMask(m_resultMask, m_strokeMask, m_mask, m_maskBlendValue, 0);
    m_bChanged = true;
    m_bResultPending = true;
}

void TDrawMask::execGradient(const TMaskParam& p)
{
    commit();
    m_mask.copyTo(m_baseMask);
    // A gradient can touch the whole plane and does not pass through noteStrokeWindow(), so the
    // full rectangle is marked here.
    markAllDirty();
    const int w2 = m_strokeMask.cols, h2 = m_strokeMask.rows;
    m_gradientType = std::min(std::max(p.m_gradientType, 0), 4);
    // An end outside the mask falls back to a quarter or three quarters of each side: for 100
    // columns, x = 25 for the start and 75 for the end.
    m_gradientStart = isInside(p.m_pt) ? p.m_pt
                                       : cv::Point(static_cast<int>(w2 * 0.25f), static_cast<int>(h2 * 0.25f));
    m_gradientEnd = isInside(p.m_pt2) ? p.m_pt2
                                      : cv::Point(static_cast<int>(w2 * 0.75f), static_cast<int>(h2 * 0.75f));
    // Coinciding ends give no direction, so nothing is drawn and no stroke is made pending.
    if (m_gradientStart == m_gradientEnd)
        return;
    drawGradientMask(m_strokeMask, m_gradientType, m_gradientStart, m_gradientEnd);
    m_bChanged = true;
    m_bStrokePending = true;
}

void TDrawMask::execPostFilter(const TMaskParam& p)
{
    m_featherEps = clampf(p.m_featherEps, 0.0f, 1.0f);
    m_maskContrast = clampf(p.m_featherContrast, 0.0f, 1.0f);
    m_maskOffset = clampf(p.m_featherStrength, -1.0f, 1.0f);
    // The radius scales with the shorter mask side: a side of 900 and a setting of 0.2 give 900 *
    // 0.2 / 9 = 20.
    float r = static_cast<float>(m_minHalfSide) * p.m_featherRadius / 9.0f;
    // fmin and fmax prefer a number over NaN, so NaN ends as 500 and the cast to int stays within
    // range.
    r = std::fmax(std::fmin(r, 500.0f), 1.0f);
    m_featherRadius = static_cast<int>(r);
    // The filter reads m_mask, so a waiting stroke must be rendered into it first.
    renderPendingStroke();
    // The input is m_mask and not the previous result, so running the feather again with other
    // settings replaces the effect instead of adding to it.
    postFilter(m_resultMask, m_mask, m_featherRadius, m_featherEps);
    m_bChanged = true;
    m_bResultPending = true;
}

void TDrawMask::execApply(const TMaskParam* p)
{
    const bool apply = p ? p->m_bApply : m_bApply;
    // Refusing only drops the flag, because the provisional result never reached m_mask. The
    // picture shown does change, hence m_bChanged.
    if (!apply) {
        m_bResultPending = false;
        m_bChanged = true;
        return;
    }
    if (!m_bResultPending)
        return;
    commit();
    // A stroke still marked pending would be rendered from m_baseMask over the mask just
    // committed. m_bChanged stays as it is, since getMaskRoi() was already showing this result.
    m_bStrokePending = false;
}

void TDrawMask::markAllDirty()
{
    m_renderRect = cv::Rect(0, 0, m_strokeMask.cols, m_strokeMask.rows);
}

// Grows the area to render by the last dab's window, so checkBoundary() must have run for that
// dab. Windows at (10,10) and (30,12), both 5 x 5, join into a box at (10,10) of 25 x 7.
void TDrawMask::noteStrokeWindow()
{
    const cv::Rect w(m_dabX, m_dabY, m_dabCol1 - m_dabCol0, m_dabRow1 - m_dabRow0);
    // A dab wholly outside the valid area has no width or height and must not widen the box.
    if (w.width <= 0 || w.height <= 0)
        return;
    m_renderRect = m_renderRect.empty() ? w : (m_renderRect | w);
}

void TDrawMask::renderPendingStroke()
{
    if (!m_bStrokePending)
        return;
    // The intersection keeps the sub-matrices below inside the planes, since cv::Mat rejects a
    // rectangle that reaches outside.
    const cv::Rect r = m_renderRect & cv::Rect(0, 0, m_strokeMask.cols, m_strokeMask.rows);
    if (!r.empty()) {
        // out is a view that shares m_mask's pixels, so rendering into it changes the mask itself.
        // Reading from m_baseMask each time keeps repeated renders of one stroke from building up.
        cv::Mat out = m_mask(r);
        maskops::renderStroke(out, m_strokeMask(r), m_baseMask(r), m_maskBlendValue, 0);
    }
    m_renderRect = cv::Rect();
    m_bStrokePending = false;
}

cv::Mat TDrawMask::getMaskRoi(const cv::Rect& roi, int dec)
{
    if (m_strokeMask.empty())
        return cv::Mat();
    // While a provisional result is shown the stroke stays pending, as m_mask is not what is
    // returned.
    if (!m_bResultPending)
        renderPendingStroke();
    const cv::Mat& src = m_bResultPending ? m_resultMask : m_mask;
    // Below 1, dec selects a copy of the whole half-resolution plane and roi is ignored.
    cv::Mat out = dec < 1 ? src.clone()
                          : TPImage::MatRoi(src, roi.x, roi.y, roi.width, roi.height, dec, true, false);
    // Fetching acknowledges the change, so the flag then tells whether something happened since
    // the last fetch.
    m_bChanged = false;
    return out;
}

void TDrawMask::reset()
{
    if (!m_strokeMask.empty())
        resetMask(m_strokeMask, 0);
    m_bChanged = true;
    m_bStrokePending = true;
    m_bResultPending = false;
    // This also sets m_lastCmd to -1, so the next queued command is preceded by startAfresh().
    emptyCmdStack();
    markAllDirty();
    if (!ringExists())
        return;
    clearMaskHist();
    // The first state is the mask as the next fresh start fills it.
    cv::Mat full(ringRows(), m_histStep, CV_8UC1, cv::Scalar(255));
    copyInHist(full);
}

// ---------------------------------------------------------------- acting at once

void TDrawMask::setMaskBlendValue(unsigned char v)
{
    // Strokes rendered earlier used the former value, so the next stroke render has to cover the
    // whole plane and not just new dabs.
    if (v != m_maskBlendValue)
        markAllDirty();
    m_maskBlendValue = v;
}

void TDrawMask::setMaskBlendMode(int)
{
}

// Only a mask of the same size fits the planes and the ring.
void TDrawMask::copyMaskFrom(TDrawMask* src)
{
    if (!src || m_mask.empty() || src->m_mask.size() != m_mask.size() || src->m_mask.type() != m_mask.type())
        return;
    // Takes src's m_mask as it stands; unlike copyShownMask(), it leaves out a stroke or result
    // still pending there.
    src->m_mask.copyTo(m_mask);
    m_bChanged = true;
    m_bResultPending = false;
    m_bStrokePending = false;
    markAllDirty();
}

// Builds what getMaskRoi() would show, but in a separate plane, so the object's pending flags and
// dirty rectangle stay untouched and src can be const in copyShownMask().
void TDrawMask::shownMask(cv::Mat& out) const
{
    if (m_bResultPending) {
        m_resultMask.copyTo(out);
        return;
    }
    m_mask.copyTo(out);
    if (!m_bStrokePending)
        return;
    const cv::Rect r = m_renderRect & cv::Rect(0, 0, m_strokeMask.cols, m_strokeMask.rows);
    if (!r.empty()) {
        cv::Mat part = out(r);
        maskops::renderStroke(part, m_strokeMask(r), m_baseMask(r), m_maskBlendValue, 0);
    }
}

bool TDrawMask::copyShownMask(const TDrawMask& src)
{
    if (&src == this)
        return isSized();
    if (!src.isSized())
        return false;
    // Must be decided before the copy below, which gives this object the other's mask and later
    // its dimensions.
    const bool samePicture = isSized() && m_imgWidth == src.m_imgWidth && m_imgHeight == src.m_imgHeight;
    src.shownMask(m_mask);
    m_image_p = src.m_image_p;
    if (!samePicture) {
        m_imgWidth = src.m_imgWidth;
        m_imgHeight = src.m_imgHeight;
        m_minHalfSide = src.m_minHalfSide;
        m_validX0 = src.m_validX0;
        m_validY0 = src.m_validY0;
        m_validX1 = src.m_validX1;
        m_validY1 = src.m_validY1;
        m_strokeMask.create(m_mask.size(), CV_8UC1);
        resetMask(m_strokeMask, 0);
        m_guideY.release();
        m_resultMask.release();
        // The ring's slots were sized for the former picture.
        for (auto& slot : m_hist_p)
            slot.reset();
        // With the indices at -1 ringExists() is false and histStatus() returns 0, so snapshots,
        // undo and redo do nothing until sizePlanes() builds the ring again.
        m_histOldest = m_histCurrent = m_histNewest = -1;
        m_histStep = (m_mask.cols / 4) * 4 + 4;
    }
    m_mask.copyTo(m_baseMask);
    m_bResultPending = false;
    m_bStrokePending = false;
    m_bChanged = true;
    markAllDirty();
    // Commands queued here are older than the copy. The copy stands for one
    // command already run, so later ones paint over it instead of starting
    // afresh.
    emptyCmdStack();
    // execute() does nothing for this code, so marking it as already run loses no work; it only
    // takes m_lastCmd off -1.
    queue(CMD_DRAW_END, nullptr);
    m_lastCmd = 0;
    // At the same size the copy becomes a new undo step; otherwise the ring has just been
    // released.
    if (samePicture)
        addHist(m_mask);
    return true;
}

// ---------------------------------------------------------------- undo ring

int TDrawMask::ringRows() const
{
    return (m_imgHeight + 1) / 2;
}

bool TDrawMask::ringExists() const
{
    return m_histOldest >= 0 && m_histMin >= 0 && m_histMin < 32 && m_hist_p[m_histMin] != nullptr;
}

// Slots form a closed loop from m_histMin to m_histMax, both included: with bounds 0 and 3, the
// slot after 3 is 0 and the one before 0 is 3.
int TDrawMask::nextSlot(int i) const
{
    return i + 1 > m_histMax ? m_histMin : i + 1;
}

int TDrawMask::previousSlot(int i) const
{
    return i - 1 < m_histMin ? m_histMax : i - 1;
}

bool TDrawMask::usableSlot(int i) const
{
    return i >= m_histMin && i <= m_histMax && i >= 0 && i < 32 && m_hist_p[i] != nullptr;
}

// The caller must have checked the slot with usableSlot(), as its buffer is used without a test.
void TDrawMask::copyToSlot(const cv::Mat& plane, int slot)
{
    requirePlane8u(plane, "Error - TFDrawMask::copyInHist - the plane must be 8-bit");
    const int rows = std::min(plane.rows, ringRows());
    const size_t cols = static_cast<size_t>(std::min(plane.cols, m_histStep));
    unsigned char* base = m_hist_p[slot].get();
#pragma omp parallel for schedule(static)
    // Rows are copied one by one because the plane's row step and the slot's can differ. A smaller
    // plane leaves the rest of the slot as it was.
    for (int y = 0; y < rows; ++y)
        std::memcpy(base + static_cast<size_t>(y) * m_histStep, plane.ptr<uchar>(y), cols);
}

void TDrawMask::copyFromSlot(cv::Mat& plane, int slot)
{
    requirePlane8u(plane, "Error - TFDrawMask::copyOutHist - the plane must be 8-bit");
    const int rows = std::min(plane.rows, ringRows());
    const size_t cols = static_cast<size_t>(std::min(plane.cols, m_histStep));
    const unsigned char* base = m_hist_p[slot].get();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y)
        std::memcpy(plane.ptr<uchar>(y), base + static_cast<size_t>(y) * m_histStep, cols);
}

void TDrawMask::snapshot()
{
    // A provisional result is stored in preference to m_mask because it is what getMaskRoi()
    // shows.
    addHist(m_bResultPending ? m_resultMask : m_mask);
}

void TDrawMask::undo()
{
    const bool stepped = undoMask(m_mask);
    if (stepped)
        markAllDirty();
    // The or keeps an earlier change alive that getMaskRoi() has not yet collected, even if no
    // step was possible.
    m_bChanged |= stepped;
}

void TDrawMask::redo()
{
    const bool stepped = redoMask(m_mask);
    if (stepped)
        markAllDirty();
    m_bChanged |= stepped;
}

void TDrawMask::addHist(cv::Mat& plane)
{
    if (!ringExists())
        return;
    m_histCurrent = nextSlot(m_histCurrent);
    // A full ring gives up its oldest state. With slots 0 to 3, oldest 0 and current 3, the new
    // state goes to slot 0 and the oldest becomes 1.
    if (m_histCurrent == m_histOldest)
        m_histOldest = nextSlot(m_histOldest);
    // Storing a state after an undo makes it the newest, so the states that could have been redone
    // are out of reach.
    m_histNewest = m_histCurrent;
    if (usableSlot(m_histCurrent))
        copyToSlot(plane, m_histCurrent);
}

bool TDrawMask::undoMask(cv::Mat& plane)
{
    if (!(histStatus() & 1))
        return false;
    // The present plane is not saved before it is overwritten: edits made since the last stored
    // state cannot be brought back by redo. m_histNewest stays put, which is what makes a redo
    // possible.
    m_histCurrent = previousSlot(m_histCurrent);
    if (usableSlot(m_histCurrent))
        copyFromSlot(plane, m_histCurrent);
    return true;
}

bool TDrawMask::redoMask(cv::Mat& plane)
{
    if (!(histStatus() & 2))
        return false;
    m_histCurrent = nextSlot(m_histCurrent);
    if (usableSlot(m_histCurrent))
        copyFromSlot(plane, m_histCurrent);
    return true;
}

void TDrawMask::clearRedos()
{
    // With newest equal to current, histStatus() no longer reports a redo; the buffers themselves
    // are untouched.
    m_histNewest = std::max(m_histCurrent, 0);
}

int TDrawMask::histStatus()
{
    if (m_histOldest < 0)
        return 0;
    // Bit 1 means an older state exists and bit 2 a newer one, so 3 allows both undo and redo.
    // undoMask() and redoMask() test these bits before moving.
    return (m_histCurrent != m_histNewest) * 2 + (m_histCurrent != m_histOldest);
}

void TDrawMask::clearMaskHist()
{
    // This leaves a single current state in slot 0 without writing its pixels; callers follow with
    // copyInHist() to fill it.
    m_histOldest = m_histCurrent = m_histNewest = 0;
}

void TDrawMask::copyInHist(cv::Mat& plane)
{
    // Overwrites the current state in place, whereas addHist() moves on to a new slot.
    if (usableSlot(m_histCurrent))
        copyToSlot(plane, m_histCurrent);
}

void TDrawMask::copyOutHist(cv::Mat& plane)
{
    if (usableSlot(m_histCurrent))
        copyFromSlot(plane, m_histCurrent);
}

// ---------------------------------------------------------------- plane operations

bool TDrawMask::renderMask(cv::Mat& out, cv::Mat& stroke, cv::Mat& base, unsigned char value, int mode)
{
    maskops::renderStroke(out, stroke, base, value, mode);
    return true;
}

void TDrawMask::postFilter(cv::Mat& out, cv::Mat& in, int radius, float eps)
{
    // A small eps gives a plain blur of three box passes; from 0.01 upwards the smoothing is
    // guided by the picture's luma plane.
    if (eps < 0.01f)
        boxFilterSmooth(out, in, radius, 3);
    else
        filterGuidedByY(out, in, guide(), radius, maskops::featherEpsilon(eps), m_gFilter_p.get(), 1);
    cv::Mat none;
    // The order is fixed: setMaskContrast() replaces both levels, and setMaskOffset() then derives
    // its own from those. execPostFilter() must have stored the contrast and offset beforehand.
    setMaskContrast(m_maskContrast);
    scaleAlpha(out, none);
    setMaskOffset(m_maskOffset);
    scaleAlpha(out, none);
    // A smoothing call that returns without allocating out leaves it empty, and the input then
    // serves as the result.
    if (out.empty())
        in.copyTo(out);
}

bool TDrawMask::boxFilterSmooth(cv::Mat& out, cv::Mat& in, int radius, int passes)
{
    if (radius < 1 || passes < 1)
        return false;
    out.create(in.rows, in.cols, in.type());
    const int type = in.type();
    if (in.empty() || (type != CV_8UC1 && type != CV_16UC1 && type != CV_32FC1))
        return true;
    // The window is centred on its pixel and has an odd side: a radius of 2 gives 5 x 5.
    const cv::Size k(2 * radius + 1, 2 * radius + 1);
    const cv::Point anchor(radius, radius);
    prim::copyReplicateBorder(in, m_boxWork, radius, radius, radius, radius);
    // interior is a view into m_boxWork with the replicated border around it, so windows at the
    // mask's edge read valid pixels.
    cv::Mat interior = m_boxWork(cv::Rect(radius, radius, in.cols, in.rows));
    // All passes but the last work in place. Each one alters the interior, so the border must be
    // replicated again before the next; three passes mean two here and the final one into out.
    for (int pass = 1; pass < passes; ++pass) {
        prim::boxMean(interior, interior, k, anchor);
        prim::copyReplicateBorder(interior, m_boxWork, radius, radius, radius, radius);
    }
    prim::boxMean(interior, out, k, anchor);
    return true;
}

bool TDrawMask::scaleAlpha(cv::Mat& a, cv::Mat& b)
{
    // A larger b is accepted and an empty one skips the check.
    if (!b.empty() && (b.rows < a.rows || b.cols < a.cols))
        throw "Error - TFDrawMask::scaleAlpha - the source is smaller than the target";
    maskops::Levels levels;
    levels.low = m_levelLow;
    levels.high = m_levelHigh;
    maskops::stretchLevels(a, b, levels);
    return true;
}

void TDrawMask::setMaskContrast(float contrast)
{
    const maskops::Levels l = maskops::contrastLevels(contrast);
    m_levelLow = l.low;
    m_levelHigh = l.high;
}

// Starts from the levels held now, so the outcome depends on earlier contrast and offset calls.
// Set the contrast first for a known starting point.
void TDrawMask::setMaskOffset(float offset)
{
    maskops::Levels l;
    l.low = m_levelLow;
    l.high = m_levelHigh;
    l = maskops::offsetLevels(l, offset);
    m_levelLow = l.low;
    m_levelHigh = l.high;
}

bool TDrawMask::contrastMask(float contrast, cv::Mat& a, cv::Mat& b)
{
    setMaskContrast(contrast);
    return scaleAlpha(a, b);
}

bool TDrawMask::offsetMask(float offset, cv::Mat& a, cv::Mat& b)
{
    setMaskOffset(offset);
    return scaleAlpha(a, b);
}

bool TDrawMask::resetMask(cv::Mat& plane, unsigned char value)
{
    if (!prim::set8u(plane, value))
        throw kFillError;
    return true;
}

bool TDrawMask::invertMask(cv::Mat& plane)
{
    // For a byte, exclusive or with 255 equals 255 - v, so 200 becomes 55 and a second call
    // restores the plane.
    if (!prim::xorC8u(plane, 255))
        throw kInvertError;
    return true;
}

bool TDrawMask::bilateralSmooth(cv::Mat& guide, cv::Mat& inOut, int spatialSampling, int rangeSampling)
{
    BilateralFilter filter;
    filter.proc(guide, inOut, spatialSampling, rangeSampling, nullptr);
    filter.dealloc();
    return true;
}

void TDrawMask::setPointInsideMat(cv::Point& out, cv::Point& p, cv::Mat& plane, cv::Point& fallback)
{
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < plane.cols && p.y < plane.rows;
    out = inside ? p : fallback;
}

void TDrawMask::emptyCmdStack()
{
    while (!m_cmds.empty()) {
        // The queue owns its commands through raw pointers, so each is deleted before its entry is
        // removed.
        delete m_cmds.back();
        m_cmds.pop_back();
    }
    m_lastCmd = -1;
}

// ---------------------------------------------------------------- dabs

void TDrawMask::drawStrokeDot(bool, TMaskParam* param)
{
    if (!param)
        return;
    const int radius = std::max(param->m_radius, 0);
    const int radiusIn = std::max(param->m_radiusIn, 0);
    // The hard dab has no falloff and takes no colour reference, so it serves only when the radii
    // match and colour sensing is off.
    if (!param->m_bColorSens && radius == radiusIn) {
        brushDumbDot(param->m_value, param->m_flow, param->m_pt, radius);
        return;
    }
    // Has to come before the soft brush, which reads the table and throws if none was built. It
    // also throws when the inner radius exceeds the outer.
    updateLUT(radius, radiusIn);
    brushMaskDotLUT(param->m_value, param->m_flow, param->m_pt, radius, param->m_bColorSens,
                    param->m_bColorPicker);
}

// Leaves the clipped window in member fields, which the brushes read back through windowOf() and
// noteStrokeWindow() uses for the dirty area. Each dab must therefore call it anew before
// painting.
void TDrawMask::checkBoundary(cv::Point_<int>& pt, int radius)
{
    const maskops::DabWindow w = maskops::dabWindow(pt, radius, m_validX0, m_validY0, m_validX1, m_validY1);
    m_dabCol0 = w.col0;
    m_dabCol1 = w.col1;
    m_dabRow0 = w.row0;
    m_dabRow1 = w.row1;
    m_dabX = w.x;
    m_dabY = w.y;
}

namespace {

maskops::DabWindow windowOf(int col0, int col1, int row0, int row1, int x, int y)
{
    maskops::DabWindow w;
    w.col0 = col0;
    w.col1 = col1;
    w.row0 = row0;
    w.row1 = row1;
    w.x = x;
    w.y = y;
    return w;
}

} // namespace

void TDrawMask::brushDumbDot(unsigned char value, float flow, cv::Point_<int> pt, int radius)
{
    radius = std::max(radius, 0);
    checkBoundary(pt, radius);
    const auto w = windowOf(m_dabCol0, m_dabCol1, m_dabRow0, m_dabRow1, m_dabX, m_dabY);
    maskops::hardDab(m_strokeMask, w, pt, radius, maskops::dabValue(value, flow));
    noteStrokeWindow();
}

namespace {

maskops::ColorPlanes colorPlanesOf(const TPImage* image, const cv::Mat& guideY, const cv::Mat& plane)
{
    if (!image)
        throw "Error - TFDrawMask::colorPlanes - no picture bound";
    maskops::ColorPlanes c;
    // Assigning a cv::Mat copies only its header, so these planes share pixels with the picture
    // and the guide.
    c.y = guideY;
    c.dr = image->m_Dr;
    c.db = image->m_Db;
    const auto covers = [&](const cv::Mat& m, int type) {
        return m.type() == type && m.rows >= plane.rows && m.cols >= plane.cols;
    };
    // The colour planes are indexed with mask coordinates, so each must be at least as large as
    // the mask or reads would run past its end.
    if (!covers(c.y, CV_32FC1) || !covers(c.dr, CV_16UC1) || !covers(c.db, CV_16UC1) || plane.empty())
        throw "Error - TFDrawMask::colorPlanes - the picture's planes do not cover the mask";
    return c;
}

} // namespace

void TDrawMask::brushMaskDotLUT(unsigned char value, float flow, cv::Point_<int> pt, int radius, bool bColorSens,
                                bool bColorPicker)
{
    if (!m_falloffLUT_p)
        throw "Error - TFDrawMask::brushMaskDotLUT - the falloff table is not built";
    radius = std::max(radius, 0);
    checkBoundary(pt, radius);
    const auto w = windowOf(m_dabCol0, m_dabCol1, m_dabRow0, m_dabRow1, m_dabX, m_dabY);
    const uchar v = maskops::dabValue(value, flow);
    if (!bColorSens) {
        maskops::softDab(m_strokeMask, w, pt, v, m_falloffLUT_p.get(), nullptr, maskops::ColorRef());
    } else {
        const maskops::ColorPlanes c = colorPlanesOf(m_image_p, guide(), m_strokeMask);
        // The reference colour comes from the picked point if that is enabled, otherwise from the
        // dab's own centre.
        const maskops::ColorRef ref = maskops::colorAt(c, bColorPicker ? m_pickerPt : pt);
        maskops::softDab(m_strokeMask, w, pt, v, m_falloffLUT_p.get(), &c, ref);
    }
    noteStrokeWindow();
}

void TDrawMask::updateLUT(int radius, int radiusIn)
{
    if (!m_falloffLUT_p) {
        m_falloffLUT_p.reset(new float[maskops::kFalloffSize]);
        // Radii of -1 match no valid request, so the new, still unfilled table cannot be taken for
        // a finished one.
        m_lutRadius = m_lutRadiusIn = -1;
    }
    // A stroke repeats the same radii for many dabs, so the table is rebuilt only when one of them
    // changes.
    if (radius == m_lutRadius && radiusIn == m_lutRadiusIn && radius >= 0)
        return;
    // Tested before the radii are recorded; otherwise a repeat of the rejected call would match
    // them and use a table built for others.
    if (radiusIn > radius)
        throw "ERROR -- TDrawMask::updateLUT - Inner circle is larger than outter circle.";
    m_lutRadius = radius;
    m_lutRadiusIn = radiusIn;
    maskops::buildFalloffTable(m_falloffLUT_p.get(), radius, radiusIn);
}

// Works from the two radii directly and needs no falloff table, so updateLUT() need not be called
// first. Otherwise it follows the same steps as brushMaskDotLUT().
void TDrawMask::brushMaskDot(unsigned char value, float flow, cv::Point_<int> pt, int radius, int radiusIn,
                             bool bColorSens, bool bColorPicker)
{
    radius = std::max(radius, 0);
    radiusIn = std::max(radiusIn, 0);
    checkBoundary(pt, radius);
    const auto w = windowOf(m_dabCol0, m_dabCol1, m_dabRow0, m_dabRow1, m_dabX, m_dabY);
    const uchar v = maskops::dabValue(value, flow);
    if (!bColorSens) {
        maskops::softDabDirect(m_strokeMask, w, pt, radius, radiusIn, v, nullptr, maskops::ColorRef());
    } else {
        const maskops::ColorPlanes c = colorPlanesOf(m_image_p, guide(), m_strokeMask);
        const maskops::ColorRef ref = maskops::colorAt(c, bColorPicker ? m_pickerPt : pt);
        maskops::softDabDirect(m_strokeMask, w, pt, radius, radiusIn, v, &c, ref);
    }
    noteStrokeWindow();
}

// ---------------------------------------------------------------- gradients and colour ranges

void TDrawMask::drawGradientMask(cv::Mat& plane, int type, cv::Point_<int>& sP, cv::Point_<int>& eP)
{
    requirePlane8u(plane, "Error - TFDrawMask::drawGradientMask - the plane must be 8-bit");
    if (!maskops::drawGradient(plane, type, sP, eP, m_blendMode))
        throw kFillError;
}

void TDrawMask::drawSuperMask(cv::Mat& plane, cv::Point_<int>& center, float size, float, float, float colorAware)
{
    requirePlane8u(plane, "Error - TFDrawMask::drawSuperMask - the plane must be 8-bit");
    const maskops::ColorPlanes c = colorPlanesOf(m_image_p, guide(), plane);
    maskops::drawColorRange(plane, c, center, size, colorAware, m_blendMode);
    // The drawn range is then smoothed in place at radius 1, with the luma plane as guide.
    filterGuidedByY(plane, plane, guide(), 1, 0.0001f, m_gFilter_p.get(), 1);
}

void TDrawMask::comSinCosLUT()
{
    if (m_sinLUT_p && m_cosLUT_p)
        return;
    m_sinLUT_p.reset(new float[3600]);
    m_cosLUT_p.reset(new float[3600]);
    float* s = m_sinLUT_p.get();
    float* c = m_cosLUT_p.get();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 3600; ++i) {
        // The factor is pi / 1800, so each entry is a tenth of a degree and entry 900 is 90
        // degrees, with a sine of 1.
        const float a = static_cast<float>(i * 0.0017453292519943296);
        s[i] = std::sin(a);
        c[i] = std::cos(a);
    }
}

namespace {

// Keeps far-off outline points representable; cv::line clips them.
int outlineCoord(float v)
{
    // The negated test also catches NaN. Converting a float outside int's range would be undefined
    // behaviour, hence fixed limits on both sides.
    if (!(v > -1e7f))
        return -10000000;
    return v < 1e7f ? static_cast<int>(v) : 10000000;
}

} // namespace

void TDrawMask::drawSuperShapeLUT(cv::Mat& plane, int value, int cx, int cy, int a, int b, float n1, float n2,
                                  float n3)
{
    comSinCosLUT();
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    const float e = -1.0f / n1;
    const auto pointAt = [&](int i) {
        const float si = m_sinLUT_p[static_cast<size_t>(i)], ci = m_cosLUT_p[static_cast<size_t>(i)];
        // With a = b = 50 and all exponents 2, the sum is 1 / 2500 and its power -1/2 gives r = 50
        // at each angle, a circle.
        const float r = std::pow(std::pow(std::fabs(ci / fa), n2) + std::pow(std::fabs(si / fb), n3), e);
        // Entry 0 lies at (cx, cy + r) and entry 900 at (cx - r, cy), so a governs the vertical
        // extent and b the horizontal one.
        return cv::Point(outlineCoord(static_cast<float>(cx) - si * r), outlineCoord(static_cast<float>(cy) + ci * r));
    };
    // Starting from the last point makes the first segment close the outline.
    cv::Point prev = pointAt(3599);
    for (int i = 0; i < 3600; ++i) {
        const cv::Point p = pointAt(i);
        cv::line(plane, p, prev, cv::Scalar(value), 1, cv::LINE_8, 0);
        prev = p;
    }
}
