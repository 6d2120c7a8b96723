#pragma once
// Shared helpers of the canvas tests: the application object, mouse input
// that reaches widgets on the offscreen platform, and screenshots.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

namespace canvas {

// One application object for the whole program, whichever test asks first.
inline void ensureApp()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_app_view";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Mouse events sent straight to the widget: on the offscreen platform
// QTest::mouseMove on a QWidget delivers nothing.
inline void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, mods);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, pos, b, b, mods);
}
inline void move(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::LeftButton)
{
    mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
inline void release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
}

// Screenshots for a person to look at: $ORVELLA_SCREENSHOTS, else
// screenshots/app_view/ below the working folder.
inline QString screenshotDir()
{
    QString dir = qEnvironmentVariable("ORVELLA_SCREENSHOTS");
    if (dir.isEmpty())
        dir = "screenshots/app_view";
    QDir().mkpath(dir);
    return dir;
}
inline void shoot(QWidget* w, const QString& name)
{
    w->grab().save(QDir(screenshotDir()).filePath(name + ".png"));
}
inline void shoot(const QPixmap& pm, const QString& name)
{
    pm.save(QDir(screenshotDir()).filePath(name + ".png"));
}

// A picture whose pixels tell where they came from: red and green carry the
// column and row (mod 256), blue is fixed.
inline QImage coordinatePicture(int w, int h)
{
    QImage im(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(im.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb(x & 255, y & 255, 90);
    }
    return im;
}

inline QImage filled(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB32)
{
    QImage im(w, h, f);
    im.fill(c);
    return im;
}

} // namespace canvas
