/*
 * Runs the hue effect on the regions the view widgets ask for and hands the converted results back
 * to them. A canvas reports its visible rectangle, which is merely stored; requestPreview() later
 * turns it into a region, computes it and delivers it. The end of a pan or stroke and a parameter
 * change call it themselves, but after a zoom the caller has to. The last result is kept with its
 * place, so a release after viewing the original needs no computing. Callers must check ready()
 * before using anything else.
 */
#pragma once
// A small stand-in for the main window and its engine bridge, over the real
// engine and the real HSL plug-in: it wires the canvases, the navigator and
// the panels as the window does and computes what they ask for.
#include "app/view/ImageView.h"
#include "app/view/KVVisualFeedbackFrame.h"
#include "app/view/KvHistView.h"
#include "app/view/KvLoupeView.h"
#include "app/view/NavView.h"

#include "engine/TCMS.h"
#include "engine/TFxCommonData.h"
#include "engine/TIm.h"
#include "engine/TParamDrawMask.h"
#include "engine/TParamFloat.h"
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "engine/histogram.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace canvas {

// The built HSL plug-in in a "filters" folder beside this program, where
// the engine's factory looks for it.
inline bool installHueShift()
{
#ifdef ORVELLA_HUESHIFT_PLUGIN
    // The path comes from the running program itself, so the working directory does not matter.
    // /proc makes this Linux only.
    const QString dir = QDir(QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath()).filePath("filters");
    QDir().mkpath(dir);
    const QString target = QDir(dir).filePath("libhueshift.so");
    // QFile::copy() refuses to overwrite, so a copy from an earlier run has to go first. The
    // result is ignored because there may be none.
    QFile::remove(target);
    return QFile::copy(ORVELLA_HUESHIFT_PLUGIN, target);
#else
    // Without a plug-in path from the build, the bridge never becomes ready.
    return false;
#endif
}

// A colour chart of 6 x 4 patches: reds on top, other colours, a grey
// spacer row, then greys.
const int kChartCols = 6;
const int kChartRows = 4;
// Patches are numbered row by row from the top left: row 1, column 2 is patch 1 * 6 + 2 = 8, the
// blue one. The index must be from 0 to 23.
inline QRgb chartColour(int patch)
{
    static const QRgb colours[kChartCols * kChartRows] = {
        qRgb(218, 23, 19),   qRgb(202, 31, 78),   qRgb(156, 47, 54),   qRgb(187, 117, 78),  qRgb(233, 117, 136),
        qRgb(226, 78, 31),   qRgb(35, 195, 47),   qRgb(31, 202, 195),  qRgb(27, 35, 218),   qRgb(39, 156, 117),
        qRgb(117, 218, 117), qRgb(78, 39, 195),   qRgb(117, 117, 117), qRgb(117, 117, 117), qRgb(117, 117, 117),
        qRgb(117, 117, 117), qRgb(117, 117, 117), qRgb(117, 117, 117), qRgb(12, 12, 12),    qRgb(31, 31, 31),
        qRgb(51, 51, 51),    qRgb(187, 187, 187), qRgb(214, 214, 214), qRgb(241, 241, 241),
    };
    return colours[patch];
}
inline QImage colourChart(int patchSide)
{
    // RGB32 stores a pixel in four bytes, which is what allows a scan line to be written as QRgb
    // below.
    QImage im(kChartCols * patchSide, kChartRows * patchSide, QImage::Format_RGB32);
    for (int y = 0; y < im.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(im.scanLine(y));
        // Division and multiplication go left to right. With patches of 100, pixel (250, 130)
        // gives 130 / 100 * 6 + 250 / 100 = 8.
        for (int x = 0; x < im.width(); ++x)
            row[x] = chartColour(y / patchSide * kChartCols + x / patchSide);
    }
    return im;
}

// m_window owns the layout and the image views. The navigator and the three panels are created
// without a parent, so the destructor deletes them.
class ViewBridge {
public:
    // The chart as the picture, a window of the given size holding the
    // preview; the navigator and panels are children of the window too.
    ViewBridge(const QImage& chart, QSize windowSize)
    {
        // The order matters: the plug-in must be in place before the stack below asks for the
        // effect by name. After a failure the constructor returns with no views, so canvas() has
        // nothing to return.
        m_ready = installHueShift() && m_cd.setup(chart, &m_cms);
        if (!m_ready)
            return;
        // The canvases and the navigator are given the address of m_display, so it is filled
        // before they are built.
        m_cms.convert(*m_cd.m_im_p->m_cims[TIm::FULLIMAGE], m_display);
        m_stack.reset(new TfxStack("stack", nullptr));
        m_fx = m_stack->addTFx("TFxHslAdj", "Adjust", 0);
        m_stack->setCommonData(&m_cd);
        m_ready = m_fx != nullptr;

        m_layout = new QHBoxLayout(&m_window);
        m_layout->setContentsMargins(0, 0, 0, 0);
        // The navigator has to exist before addView(), which connects the canvas to it.
        m_nav = new NavView(&m_display, nullptr);
        m_loupe = new KvLoupeView(nullptr);
        m_hist = new KvHistView(nullptr);
        m_feedback = new KVVisualFeedbackFrame(nullptr, 322, 241);
        QObject::connect(m_nav, &NavView::panningStarted, [this]() { onPanningStarted(); });
        QObject::connect(m_nav, &NavView::panningCompleted, [this]() { onPanningCompleted(); });
        // A navigator drag moves view 0; a second view follows through onViewRectChanged().
        QObject::connect(m_nav, &NavView::moveOrig,
                         [this](QPoint& p) { m_views[0]->m_image->updateOrigPositionWithOffset(p); });
        addView();
        m_window.resize(windowSize);
        m_window.show();
        QApplication::processEvents();
        thumbnail();
        m_views[0]->setMouseMode(KvImage::MM_PAN);
        // Asking for zoom 0.0 gives the fit zoom and makes the canvas announce its rectangle,
        // which requestPreview() needs next.
        m_views[0]->m_image->setZoom(0.0);
        requestPreview();
    }
    ~ViewBridge()
    {
        delete m_nav;
        delete m_loupe;
        delete m_hist;
        delete m_feedback;
    }

    bool ready() const { return m_ready; }
    KvImage* canvas(int i = 0) { return m_views[i]->m_image; }

    // A further view over the same picture, a copy of the main canvas.
    void addView()
    {
        ImageView* v = new ImageView(&m_display, &m_window);
        // The id is the index the view is about to get in m_views, and handlers use it to find the
        // sender again. View 0 has nothing to copy from.
        const int id = int(m_views.size());
        if (id > 0)
            v->copyFromImage(m_views[0]->m_image, id);
        m_views.push_back(v);
        m_layout->insertWidget(0, v); // the original on the left
        KvImage* k = v->m_image;
        QObject::connect(k, &KvImage::viewRectChanged, [this](QRect& r, int dec, int id) { onViewRectChanged(r, dec, id); });
        QObject::connect(k, &KvImage::viewRectChanged, m_nav, &NavView::displayImageRect);
        QObject::connect(k, &KvImage::setRoi, m_nav, &NavView::setRoi);
        QObject::connect(k, &KvImage::mousePressedOnImage, [this](bool pressed) { displayOriginal(pressed); });
        QObject::connect(k, &KvImage::panningStarted, [this]() { onPanningStarted(); });
        QObject::connect(k, &KvImage::panningCompleted, [this]() { onPanningCompleted(); });
        QObject::connect(k, &KvImage::paintCircle,
                         [this](QPoint& c, int r, int ev, bool) { onBrushPaintEvent(c, r, ev); });
        QObject::connect(k, &KvImage::selectionChanged, [this](const QRect& r) { loupe(r); });
        QApplication::processEvents();
        // This waits until the view is in m_views, connected and laid out, so that the delivery
        // reaches both canvases.
        if (id > 0)
            requestPreview();
    }

    void setHueShiftOfReds(float v)
    {
        // Setting the value computes nothing in this class, so the preview and the thumbnail are
        // both renewed here.
        qobject_cast<TParamFloat*>(m_fx->paramPtr(QString("SelectiveHueReds")))->setValue(v);
        requestPreview();
        thumbnail();
    }

    // The region of the visible rectangle at the canvas's decimation.
    TRoi viewRegion() const
    {
        // The size is divided by the decimation but the corner stays in image pixels: 600 x 400 at
        // decimation 2 becomes a 300 x 200 region at (0, 0).
        const int d = std::max(m_viewDec, 1);
        return TRoi(m_viewRect.width() / d, m_viewRect.height() / d, m_viewRect.x(), m_viewRect.y(), d);
    }

    // "afterImage": the processed region to view 0, then in a split the
    // original of the same region to view 1.
    void requestPreview()
    {
        const TRoi roi = viewRegion();
        // If either step fails, the previous preview and its rectangle stay as they were and still
        // belong together.
        if (!m_cd.m_im_p->updateCIms(TIm::PREVIEWROI, roi) || !m_stack->procOutput({TIm::PREVIEWROI}))
            return;
        m_cms.convert(*m_stack->outImagePtr()->m_cims[TIm::PREVIEWROI], m_processed);
        // Read back from the region and not from m_viewRect, because a region starts on even
        // pixels and its corner may differ from the visible one.
        m_previewRect = QRect(roi.x, roi.y, roi.w, roi.h);
        m_previewDec = roi.dec;
        canvas(0)->updateView(m_previewRect, m_previewDec, m_processed);
        if (m_views.size() > 1)
            canvas(1)->updateView(m_previewRect, m_previewDec, original());
    }
    // The unprocessed picture of the preview region, without computing.
    QImage original()
    {
        // This converts whatever region the input holds, so updateCIms() must have run for the
        // wanted region first.
        QImage im;
        m_cms.convert(*m_cd.m_im_p->m_cims[TIm::PREVIEWROI], im);
        return im;
    }

    void displayOriginal(bool pressed)
    {
        if (pressed) {
            // The input alone is refreshed. The effect does not run and m_processed is left as it
            // is, so the release can deliver it again.
            m_cd.m_im_p->updateCIms(TIm::PREVIEWROI, viewRegion());
            const TRoi roi = viewRegion();
            QRect r(roi.x, roi.y, roi.w, roi.h);
            canvas(0)->updateView(r, roi.dec, original());
        } else {
            canvas(0)->updateView(m_previewRect, m_previewDec, m_processed);
        }
    }

    void loupe(const QRect& rect)
    {
        // Decimation 1 gives the loupe full detail whatever the zoom. It has a component image of
        // its own, apart from the preview's.
        const TRoi roi(rect.width(), rect.height(), rect.x(), rect.y(), 1);
        if (!m_cd.m_im_p->updateCIms(TIm::LOUPEROI, roi) || !m_stack->procOutput({TIm::LOUPEROI}))
            return;
        m_cms.convert(*m_stack->outImagePtr()->m_cims[TIm::LOUPEROI], m_loupeImage);
        m_loupe->updateView(m_loupeImage);
    }

    // Navigator thumbnail and histogram from component image 3.
    void thumbnail()
    {
        const int w = m_display.width(), h = m_display.height();
        // The smaller whole ratio is used, held between 1 and 32. 4000 x 3000 gives 12 both ways
        // and a 333 x 250 region; 600 x 400 gives 1 and stays whole.
        const int d = std::min(std::max(std::min(w / 324, h / 243), 1), 32);
        m_thumbRoi = TRoi(w / d, h / d, 0, 0, d);
        if (!m_cd.m_im_p->updateCIms(TIm::THUMBNAIL, m_thumbRoi) || !m_stack->procOutput({TIm::THUMBNAIL}))
            return;
        // The thumbnail and the histogram are made from the same output, so they agree with each
        // other.
        TPImage& out = *m_stack->outImagePtr()->m_cims[TIm::THUMBNAIL];
        QImage thumb;
        m_cms.convert(out, thumb);
        m_nav->setViewImage(thumb);
        m_hist->updateView(getHistogram(out, 256, 192));
    }

    TParamDrawMask* mask() { return qobject_cast<TParamDrawMask*>(m_fx->paramPtr(QString("Mask"))); }

    void onBrushPaintEvent(QPoint& c, int r, int ev)
    {
        // Event 0 opens a stroke and 2 closes it. The closing event returns before the drawing
        // step, so it adds no dot.
        if (ev == 2) {
            mask()->drawEnd();
            requestPreview();
            // The mask is taken over the thumbnail's region, so the feedback covers the whole
            // picture and not just the visible part. thumbnail() must have run before.
            m_feedback->updateView(mask()->getMask(m_thumbRoi, 1.0f), true);
            return;
        }
        if (ev == 0) {
            mask()->setMaskBlendValue(0); // strokes hide the effect
            mask()->drawStart();
        }
        // Dots centred outside the visible part are dropped. The opening event gets here too and
        // draws the first dot.
        if (m_viewRect.contains(c))
            mask()->drawADot(c, 255, r, r / 2, 1.0f, false, false);
    }

    void onViewRectChanged(QRect& r, int dec, int id)
    {
        // The announced rectangle reaches one past the picture, so it is cut back: corners (0, 0)
        // and (600, 400) become 600 x 400.
        m_viewRect = r & QRect(0, 0, m_display.width(), m_display.height());
        m_viewDec = dec;
        if (m_views.size() < 2)
            return;
        KvImage* from = canvas(id);
        for (ImageView* v : m_views) {
            if (v->m_image == from)
                continue;
            // The other canvas may announce its own change from inside this call and enter this
            // handler again. The nested call then asks for a zoom that is already set, which does
            // nothing, so the exchange ends. The origin is copied after the zoom because setZoom()
            // moves it.
            v->m_image->setZoom(from->m_zoom);
            v->m_image->m_orig = from->m_orig;
        }
    }
    void onPanningStarted() { m_panning = true; }
    void onPanningCompleted()
    {
        // During a pan the canvases move the image they have; a new region is computed once, here.
        m_panning = false;
        requestPreview();
    }

    bool m_ready = false;
    TCMS m_cms;
    TFxCommonData m_cd;
    std::unique_ptr<TfxStack> m_stack;
    TFx* m_fx = nullptr;
    // Declared before m_window so that it is destroyed after the views that point to it.
    QImage m_display;
    QWidget m_window;
    QHBoxLayout* m_layout = nullptr;
    std::vector<ImageView*> m_views;
    NavView* m_nav = nullptr;
    KvLoupeView* m_loupe = nullptr;
    KvHistView* m_hist = nullptr;
    KVVisualFeedbackFrame* m_feedback = nullptr;
    QRect m_viewRect;
    int m_viewDec = 1;
    bool m_panning = false;
    QImage m_processed;
    // The corner is in image pixels and the size in decimated ones, as updateView() expects.
    QRect m_previewRect;
    int m_previewDec = 1;
    QImage m_loupeImage;
    TRoi m_thumbRoi;
};

} // namespace canvas
