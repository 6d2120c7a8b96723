#pragma once
// A main window over a small chart on the stand-alone road's planes
// (image mode 3: packed 16-bit rows, samples 0..32767), with Adjust alone.
#include "chart.h"
#include "startupenv.h"

#include "app/shell/KVApp.h"

#include "app/exchange/piParam.h"
#include "app/shell/DefaultParams.h"
#include "app/shell/ShellCodes.h"
#include "app/shell/MyMainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace startuptest {

inline QPushButton* windowButton(QWidget* window, const QString& text)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text && !b->shortcut().isEmpty())
            return b;
    return nullptr;
}

// Once the application's window is shown and free of boxes (the missing
// first effect's box, if any, answered Ok), runs `act` on it, once.
inline void whenWindowShown(std::function<void(MyMainWindow*)> act)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->done(QMessageBox::Ok);
            return;
        }
        MyMainWindow* w = app().m_mainWindow_p;
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start(30);
}

struct WindowOverChart {
    Chart chart = makeChart(48, 32);
    std::vector<uint16_t> planes[3];
    piParam params = defaultParams();
    std::unique_ptr<MyMainWindow> window;

    explicit WindowOverChart(double hueReds = 0.0)
    {
        for (int c = 0; c < 3; ++c) {
            planes[c].resize(static_cast<size_t>(chart.width) * chart.height);
            for (size_t i = 0; i < planes[c].size(); ++i)
                planes[c][i] = chart.rgb[i * 3 + c] >> 1;
        }
        params.fp[0][0] = hueReds;
        window.reset(new MyMainWindow(bytes(0), bytes(1), bytes(2), 2 * chart.width, chart.width, chart.height, kImageModeFile16,
                                      &params, nullptr, 0));
    }
    unsigned char* bytes(int c) { return reinterpret_cast<unsigned char*>(planes[c].data()); }
    uint16_t at(int c, int x, int y) const { return planes[c][static_cast<size_t>(y) * chart.width + x]; }
    // The window's own OK or CANCEL (the mask panels have buttons of those
    // names too; only the window's carry a shortcut).
    QPushButton* button(const QString& text) const { return windowButton(window.get(), text); }
};

// Presses the first button of the next modal box (or the given one) and
// remembers the box's text.
inline void answerNextBox(QString* text, QMessageBox::StandardButton which = QMessageBox::NoButton)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text, which] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (text)
            *text = box->text();
        QAbstractButton* b = which != QMessageBox::NoButton ? box->button(which) : box->buttons().value(0);
        if (b)
            b->click();
        else
            box->done(0);
        timer->deleteLater();
        timer->stop();
    });
    timer->start(20);
}

} // namespace startuptest
