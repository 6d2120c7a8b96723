// The preview canvas over a 24-megapixel display picture: one pan move or
// one zoom step from the event to the painted frame, beside QPainter drawing
// the visible part straight from the picture; the navigator's construction
// beside QImage::scaled and cv::resize.
#include "app/view/KvImage.h"
#include "app/view/NavView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

namespace {

// Measures how long the canvas takes to show a pan or a zoom step, with plain Qt and OpenCV
// routines timed on the same pixels for comparison. The benchmarks read one lazily built picture,
// and the canvas ones also share one scene, so they put it at a known zoom before timing. When the
// canvas emits viewRectChanged, the bridge cuts that view from the picture and hands it back
// through updateView. A QApplication has to exist before the scene is first used, which main
// ensures by creating it before running the benchmarks.
const int kW = 6000, kH = 4000;
const QSize kCanvas(1600, 1000);
const double kZooms[] = {0.25, 1.0 / 3, 0.5, 1.0, 2.0, 4.0};

const QImage& picture()
{
    // Built on the first call, so callers fetch it before their timed loop to keep the fill out of
    // the measurement.
    static const QImage im = [] {
        QImage p(kW, kH, QImage::Format_ARGB32);
        for (int y = 0; y < kH; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(p.scanLine(y));
            for (int x = 0; x < kW; ++x)
                row[x] = qRgb((x * 255) / kW, (y * 255) / kH, ((x ^ y) & 63) * 4);
        }
        return p;
    }();
    return im;
}

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// The main window's part for the bench: every announced view is cut at its
// decimation straight from the display picture into one reused buffer (its
// pages touched once, up front) and delivered back.
class CutBridge {
public:
    // The zero fill writes all 1608 x 1008 pixels, so first-touch page faults fall here and not in
    // a timed step.
    explicit CutBridge(KvImage* k) : m_k(k), m_store(size_t(kCanvas.width() + 8) * (kCanvas.height() + 8), 0)
    {
        QObject::connect(k, &KvImage::viewRectChanged, [this](QRect& r, int dec, int) { deliver(r, dec); });
    }
    void deliver(const QRect& visible, int dec)
    {
        const QImage& src = picture();
        const QRect r = visible & src.rect();
        // Division drops an incomplete last block: 1603 pixels at dec 4 give 400 samples, the last
        // read at offset 1596, still inside the row.
        const int w = r.width() / dec, h = r.height() / dec;
        if (m_store.size() < size_t(w) * h)
            m_store.resize(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(r.y() + y * dec)) + r.x();
            QRgb* out = m_store.data() + size_t(y) * w;
            for (int x = 0; x < w; ++x)
                out[x] = in[x * dec];
        }
        // The image borrows m_store without copying, so its pixels hold only until the next
        // deliver overwrites or reallocates the buffer.
        const QImage cut(reinterpret_cast<const uchar*>(m_store.data()), w, h, w * 4, QImage::Format_ARGB32);
        // The origin is in picture pixels but the size is in samples: a 1600 x 1000 view at dec 2
        // is passed as 800 x 500.
        QRect region(r.x(), r.y(), w, h);
        m_k->updateView(region, dec, cut);
    }

private:
    KvImage* m_k;
    std::vector<QRgb> m_store;
};

struct Scene {
    Scene()
    {
        m_picture = picture();
        m_canvas.reset(new KvImage(&m_picture, nullptr));
        // Connected before show(), so views announced while the window comes up are answered too.
        m_bridge.reset(new CutBridge(m_canvas.get()));
        m_canvas->resize(kCanvas);
        m_canvas->show();
        QApplication::processEvents();
        m_canvas->setZoom(0.0);
        QApplication::processEvents();
    }
    void setZoom(double z)
    {
        m_canvas->setZoom(z);
        // Start in the middle of the picture so pans have room both ways.
        QPoint centre(-(kW / 2) + int(kCanvas.width() / 2 / z), -(kH / 2) + int(kCanvas.height() / 2 / z));
        // Cleared first so the start does not depend on where the last run left the view. At zoom
        // 1 the offset is (-2200, -1500); at 0.25 the canvas spans 6400 picture pixels and x
        // becomes +200.
        m_canvas->m_orig = QPoint(0, 0);
        m_canvas->updateOrigPositionWithOffset(centre);
        m_canvas->repaint();
    }
    void drag(QPoint from, QPoint to)
    {
        // A move has no causing button, so the held left button goes in the buttons argument. No
        // press is sent; setting m_lastPos supplies the drag's starting point.
        QMouseEvent e(QEvent::MouseMove, to, m_canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        m_canvas->m_lastPos = from;
        QApplication::sendEvent(m_canvas.get(), &e);
        // repaint() paints before returning, which keeps the frame inside the timed step; update()
        // would leave it to an event loop that is not running here.
        m_canvas->repaint();
    }

    // Declared before the canvas, which holds a pointer to it, so it is destroyed after the
    // canvas.
    QImage m_picture;
    std::unique_ptr<KvImage> m_canvas;
    std::unique_ptr<CutBridge> m_bridge;
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_CanvasPanStep(benchmark::State& state)
{
    Scene& s = scene();
    const double z = kZooms[state.range(0)];
    s.setZoom(z);
    const QPoint a(800, 500), b(800 + 12, 500 + 8);
    bool forth = true;
    for (auto _ : state) {
        // Going back and forth between two points keeps the view near the middle however many
        // iterations run.
        s.drag(forth ? a : b, forth ? b : a);
        forth = !forth;
    }
    state.SetLabel("zoom " + std::to_string(z));
}

void BM_CanvasZoomStep(benchmark::State& state)
{
    Scene& s = scene();
    const int i = int(state.range(0));
    const double from = kZooms[i], to = kZooms[i + 1];
    s.setZoom(from);
    bool up = true;
    for (auto _ : state) {
        // The scene already stands at the lower zoom, so the first pass goes up and every pass is
        // a real change.
        s.m_canvas->setZoom(up ? to : from);
        s.m_canvas->repaint();
        up = !up;
    }
    state.SetLabel("zoom " + std::to_string(from) + " <-> " + std::to_string(to));
}

// Peer: the visible part drawn straight from the 24-megapixel picture.
void BM_PainterFromPicture(benchmark::State& state)
{
    const double z = kZooms[state.range(0)];
    const QImage& src = picture();
    QImage frame(kCanvas, QImage::Format_ARGB32_Premultiplied);
    const QRectF source(kW / 2 - kCanvas.width() / 2 / z, kH / 2 - kCanvas.height() / 2 / z, kCanvas.width() / z,
                        kCanvas.height() / z);
    const QRectF target = QRectF(QPointF(0, 0), QSizeF(kCanvas));
    int shift = 0;
    for (auto _ : state) {
        QPainter p(&frame);
        // At zoom 0.25 the source starts at x = -200 and is 6400 wide; the intersection limits it
        // to the picture's 6000 columns.
        p.drawImage(target, src, source.translated(shift, 0) & QRectF(src.rect()));
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
        // Toggles between 0 and 12, so consecutive frames read different source columns.
        shift ^= 12;
    }
    state.SetLabel("zoom " + std::to_string(z));
}

void BM_NavigatorConstruction(benchmark::State& state)
{
    // A shallow copy: NavView takes a non-const pointer, and a write through it would detach this
    // copy, leaving the shared picture unchanged.
    QImage src = picture();
    for (auto _ : state) {
        NavView nav(&src, nullptr);
        benchmark::DoNotOptimize(nav.m_thumb_p);
    }
}

void BM_PeerScaledSmooth(benchmark::State& state)
{
    const QImage& src = picture();
    for (auto _ : state) {
        // 324 x 216 has the picture's 3:2 ratio, so keeping the aspect still gives exactly the
        // size the OpenCV peer produces.
        QImage t = src.scaled(324, 216, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(t.constBits());
    }
}

void BM_PeerCvResizeArea(benchmark::State& state)
{
    const QImage& src = picture();
    // Wraps the picture's memory without copying; the const_cast only satisfies the constructor,
    // as resize just reads its input.
    const cv::Mat in(kH, kW, CV_8UC4, const_cast<uchar*>(src.constBits()), src.bytesPerLine());
    cv::Mat out;
    for (auto _ : state) {
        cv::resize(in, out, cv::Size(324, 216), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}

} // namespace

BENCHMARK(BM_CanvasPanStep)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PainterFromPicture)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
// Stops at 4 because each step also uses the next zoom, and index 5 is the last entry.
BENCHMARK(BM_CanvasZoomStep)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigatorConstruction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerScaledSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerCvResizeArea)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Has to precede the QApplication constructor, which picks the platform plug-in; a value
    // already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropMessages); // the canvas traces every paint
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
