// Draws the controls' pictures into this folder. Not part of the build; run
// after changing a picture:
//   g++ -std=c++17 -fPIC draw_art.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/draw_art
//   QT_QPA_PLATFORM=offscreen /tmp/draw_art app/resources/controls
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

// Set once in main() before the first picture; save() resolves the picture names against it.
QString g_dir;

void save(const QImage& img, const QString& name)
{
    const QString path = QDir(g_dir).filePath(name);
    // Creates the picture's own folder, such as "images", when it is missing; an existing one is
    // no error.
    QDir().mkpath(QFileInfo(path).absolutePath());
    img.save(path, "PNG");
}

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be cleared before shapes are drawn that
    // leave part of it uncovered.
    img.fill(Qt::transparent);
    return img;
}

// A groove picture from a colour function of the position 0..1.
void groove(const QString& name, const std::function<QColor(double)>& colourAt, int w = 150, int h = 5)
{
    // Needs no clearing, because the loops set every pixel.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int x = 0; x < w; ++x) {
        // Dividing by w - 1 makes the last column exactly 1: at the default width, x = 149 gives
        // 149 / 149. The width must be at least 2, or this is 0 / 0.
        const QColor c = colourAt(double(x) / (w - 1));
        for (int y = 0; y < h; ++y) {
            // A darker rim top and bottom gives the groove some depth.
            const bool rim = (y == 0 || y == h - 1);
            // darker(130) divides the brightness by 1.3, so 200 becomes about 153. With the
            // default height of 5, rows 0 and 4 are rim and three rows show the plain colour.
            img.setPixelColor(x, y, rim ? c.darker(130) : c);
        }
    }
    save(img, name);
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    // Each channel is blended on its own and the result is opaque. t must stay within 0 to 1,
    // because fromRgbF() expects channels in that range.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

std::function<QColor(double)> ramp(QColor a, QColor b)
{
    // The colours are captured by value, since the returned function outlives this call's
    // parameters.
    return [a, b](double t) { return mix(a, b, t); };
}

std::function<QColor(double)> stripes(int period)
{
    return [period](double t) {
        // Turns the position back into a pixel column of a 150 pixel wide groove, so period is a
        // length in pixels. Another width would stretch the stripes.
        const int x = int(t * 149);
        const double s = 0.5 + 0.5 * std::sin(x * 2.0 * M_PI / period);
        // The contrast grows from left to right. At t = 0 the weight is 0.5 whatever the sine
        // gives, an even grey of 135; at t = 1 the sine swings the grey over the full 70 to 200.
        return mix(QColor(70, 70, 70), QColor(200, 200, 200), s * t + (1 - t) * 0.5);
    };
}

// The caller must delete the painter, and do so before the image is saved or destroyed.
QPainter* painterOn(QImage& img)
{
    QPainter* p = new QPainter(&img);
    p->setRenderHint(QPainter::Antialiasing);
    return p;
}

void icon(const QString& name, int size, const std::function<void(QPainter&)>& draw)
{
    QImage img = blank(size, size);
    QPainter* p = painterOn(img);
    draw(*p);
    // Ends the painting before the image is saved.
    delete p;
    save(img, name);
}

void labelButton(const QString& name, const QString& text, QColor top, QColor bottom, QColor ink, int w, int h,
                 int corner)
{
    QImage img = blank(w, h);
    QPainter* p = painterOn(img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p->setPen(QPen(QColor(25, 25, 25), 1));
    p->setBrush(g);
    // An outline one pixel wide is centred on its path, so the half-pixel inset puts it on whole
    // pixels. A width of 20 runs from 0.5 to 19.5 and fills columns 0 and 19.
    p->drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), corner, corner);
    // Faces without text skip the font altogether.
    if (!text.isEmpty()) {
        QFont f;
        f.setPixelSize(10);
        f.setBold(true);
        p->setFont(f);
        p->setPen(ink);
        p->drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
    }
    delete p;
    save(img, name);
}

const QColor kInk(221, 221, 221);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before text is drawn, as fonts need it. It also removes Qt's own options from
    // argc and argv, so the folder is read only afterwards.
    QGuiApplication app(argc, argv);
    g_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    // Plain and image grooves.
    groove("images/slider.png", ramp(QColor(40, 42, 45), QColor(40, 42, 45)));
    groove("images/temp.png", ramp(QColor(60, 110, 230), QColor(240, 200, 60)));
    groove("images/tint.png", ramp(QColor(60, 200, 80), QColor(210, 70, 200)));
    groove("images/b2w.png", ramp(Qt::black, Qt::white));
    groove("images/w2b.png", ramp(Qt::white, Qt::black));
    groove("images/neutral.png", ramp(QColor(95, 98, 102), QColor(150, 153, 157)));
    groove("images/b2c.png", ramp(Qt::black, QColor(0, 200, 220)));
    groove("images/saturation.png", ramp(QColor(128, 128, 128), QColor(230, 30, 30)));
    groove("images/grayscale.png", ramp(QColor(30, 30, 30), QColor(225, 225, 225)));
    groove("images/cyanRed.png", ramp(QColor(0, 205, 205), QColor(205, 0, 0)));
    groove("images/magGreen.png", ramp(QColor(205, 0, 205), QColor(0, 205, 0)));
    groove("images/yelBlue.png", ramp(QColor(205, 205, 0), QColor(0, 0, 205)));
    // A period of 4 samples the sine at 0, 1, 0 and -1, which gives the finest pattern of the
    // three; 10 and 24 give broader stripes.
    groove("images/smallDetail.png", stripes(4));
    groove("images/mediumDetail.png", stripes(10));
    groove("images/largeDetail.png", stripes(24));
    groove("images/saturationboost.png", ramp(QColor(128, 128, 128), QColor(255, 120, 0)));
    groove("images/highlights.png", ramp(QColor(128, 128, 128), Qt::white));
    groove("images/shadows.png", ramp(Qt::black, QColor(128, 128, 128)));

    // Colour-range grooves: hue around the range, grey to colour, dark to light.
    struct Range {
        // The word ends the file name and the hue is in degrees. Each entry yields three pictures,
        // 27 in all.
        const char* word;
        double hue;
    };
    const Range ranges[] = {{"red", 0},     {"blue", 230},    {"yellow", 58}, {"green", 115}, {"cyan", 185},
                            {"magenta", 300}, {"orange", 30}, {"aqua", 170},  {"purple", 275}};
    for (const Range& r : ranges) {
        const QString w = QString::fromLatin1(r.word);
        // fromHsvF() takes the hue as 0 to 1, hence the division by 360.
        const QColor pure = QColor::fromHsvF(r.hue / 360.0, 0.9, 0.85);
        groove("images/hue-" + w + ".png", [r](double t) {
            // Spans 60 degrees to either side of the range's hue. Red starts at -60, and as fmod()
            // keeps the sign, 360 is added first: -60 becomes 300, the middle 0 and the end 60.
            // Magenta ends at 360, which wraps to 0.
            double h = r.hue - 60 + 120 * t;
            h = std::fmod(h + 360.0, 360.0);
            return QColor::fromHsvF(h / 360.0, 0.9, 0.85);
        });
        groove("images/sat-" + w + ".png", ramp(QColor(128, 128, 128), pure));
        groove("images/lumi-" + w + ".png", [pure](double t) {
            // The pure colour sits in the middle. t = 0.25 is halfway from black to it, and t =
            // 0.75 halfway from it to white.
            return t < 0.5 ? mix(Qt::black, pure, t * 2) : mix(pure, Qt::white, (t - 0.5) * 2);
        });
    }

    // Value box.
    {
        QImage img = blank(33, 17);
        QPainter* p = painterOn(img);
        p->setPen(QColor(20, 20, 20));
        p->setBrush(QColor(52, 55, 59));
        p->drawRoundedRect(QRectF(0.5, 0.5, 32, 16), 3, 3);
        delete p;
        save(img, "images/slider-value-bg.png");
    }

    // Arrows and small icons.
    icon("images/expanded.png", 12, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(10.5, 3.5), QPointF(6, 9)}));
    });
    icon("images/collapsed.png", 12, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF({QPointF(3.5, 1.5), QPointF(3.5, 10.5), QPointF(9, 6)}));
    });
    icon("images/presets.png", 11, [](QPainter& p) {
        p.setPen(QPen(kInk, 1.4));
        // The half pixel centres the three bars on pixel rows 2, 5 and 8.
        for (int y : {2, 5, 8})
            p.drawLine(QPointF(1.5, y + 0.5), QPointF(9.5, y + 0.5));
    });
    icon("images/reset_button.png", 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at 100 degrees and runs 290, ending at 30, which leaves a gap of 70 degrees at
        // the upper right. The triangle below puts an arrowhead at the starting end.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 100 * 16, 290 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF({QPointF(5, 0.5), QPointF(9.5, 3), QPointF(5, 6)}));
    });
    icon("images/warning.png", 16, [](QPainter& p) {
        p.setPen(QPen(QColor(60, 40, 0), 1));
        p.setBrush(QColor(245, 190, 30));
        p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 14.5), QPointF(1, 14.5)}));
        p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
        // The round cap of the pen makes this single point a visible dot under the stroke.
        p.drawPoint(QPointF(8, 12.2));
    });
    icon("images/tumbling_dice.png", 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        for (QPointF c : {QPointF(5, 5), QPointF(8, 8), QPointF(11, 11)})
            p.drawEllipse(c, 1.3, 1.3);
    });
    icon("images/invert.png", 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        QPainterPath half;
        half.moveTo(8, 1.5);
        // arcTo() takes whole degrees, unlike drawArc(). From the top, where moveTo() stands, it
        // runs 180 degrees anticlockwise down the left side; closing the path adds the vertical
        // diameter, so the left half is filled.
        half.arcTo(QRectF(1.5, 1.5, 13, 13), 90, 180);
        half.closeSubpath();
        p.setBrush(kInk);
        p.drawPath(half);
    });
    icon("images/goleft.png", 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(10, 3), QPointF(5, 8), QPointF(10, 13)}));
    });
    icon("images/goright.png", 16, [](QPainter& p) {
        p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(6, 3), QPointF(11, 8), QPointF(6, 13)}));
    });
    icon("images/brush.png", 24, [](QPainter& p) {
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 4), QPointF(11, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        QPainterPath tip;
        tip.moveTo(10, 12);
        tip.cubicTo(4, 13, 6, 19, 3, 21);
        tip.cubicTo(9, 21, 13, 18, 12.5, 14.5);
        tip.closeSubpath();
        p.drawPath(tip);
    });
    icon("images/gradient.png", 24, [](QPainter& p) {
        // Runs just past the box's sides at 3.5 and 20.5, so the fill goes from nearly black to
        // nearly white.
        QLinearGradient g(3, 0, 21, 0);
        g.setColorAt(0, Qt::black);
        g.setColorAt(1, Qt::white);
        p.setPen(QPen(kInk, 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(3.5, 5.5, 17, 13), 2, 2);
    });

    // Button faces of the tool-button sheet.
    labelButton("images/blank-neutral.png", QString(), QColor(82, 86, 91), QColor(62, 66, 70), kInk, 20, 20, 3);
    labelButton("images/blank-hover.png", QString(), QColor(102, 107, 113), QColor(78, 82, 88), kInk, 20, 20, 3);
    // Here the darker colour is at the top, the reverse of the other two faces, which makes the
    // button look pressed in.
    labelButton("images/blank-active.png", QString(), QColor(45, 48, 52), QColor(60, 64, 68), kInk, 20, 20, 3);

    // Keep and Hide faces, off and on.
    labelButton("images/keep-off.png", "KEEP", QColor(78, 82, 87), QColor(58, 62, 66), QColor(170, 170, 170), 74, 21, 4);
    // The on face is light with dark lettering, while the Hide button's on face is nearly black
    // with light lettering, so the two states differ at a glance.
    labelButton("images/keep-on.png", "KEEP", QColor(225, 225, 225), QColor(190, 190, 190), QColor(30, 30, 30), 74, 21, 4);
    labelButton("images/hide-off.png", "HIDE", QColor(78, 82, 87), QColor(58, 62, 66), QColor(170, 170, 170), 74, 21, 4);
    labelButton("images/hide-on.png", "HIDE", QColor(25, 25, 25), QColor(10, 10, 10), kInk, 74, 21, 4);

    // The tick of a checked box, dark on the box's light fill; the @2x copy
    // keeps it sharp at twice the pixel density.
    for (int scale : {1, 2})
        icon(scale == 1 ? "images/check.png" : "images/check@2x.png", 10 * scale, [scale](QPainter& p) {
            // The tick is laid out on a 10 x 10 grid for both sizes. Scaling the painter enlarges
            // the pen as well: 1.8 becomes 3.6 in the 20 pixel picture.
            p.scale(scale, scale);
            p.setPen(QPen(QColor(16, 24, 34), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(1.6, 5.2), QPointF(4.0, 7.8), QPointF(8.6, 2.2)}));
        });

    // Dividers.
    {
        QImage h(290, 2, QImage::Format_ARGB32);
        for (int x = 0; x < 290; ++x) {
            // A dark row above a light one reads as an engraved line. The vertical divider does
            // the same with its two columns, dark on the left.
            h.setPixelColor(x, 0, QColor(30, 32, 35));
            h.setPixelColor(x, 1, QColor(95, 99, 104));
        }
        save(h, "images/horizontal-divider.png");
        QImage v(2, 140, QImage::Format_ARGB32);
        for (int y = 0; y < 140; ++y) {
            v.setPixelColor(0, y, QColor(30, 32, 35));
            v.setPixelColor(1, y, QColor(95, 99, 104));
        }
        save(v, "images/vertical-divider2.png");
    }
    return 0;
}
