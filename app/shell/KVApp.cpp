/*
 * Filters application-wide events before normal Qt delivery: a tool tip can be swallowed and a
 * Space press or release is offered to the main window, with a true result ending delivery.
 */
#include "app/shell/KVApp.h"

#include "app/shell/MyMainWindow.h"

#include <QKeyEvent>
#include <QSettings>

KVApp::KVApp(int& argc, char** argv) : QApplication(argc, argv) {}

KVApp::~KVApp() = default;

bool KVApp::notify(QObject* receiver, QEvent* event)
{
    if (!m_mainWindow_p)
        return QApplication::notify(receiver, event);
    switch (event->type()) {
    case QEvent::ToolTip:
        if (!QSettings().value(QStringLiteral("ENABLE_TOOLTIP"), 1).toBool())
            return true;
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A false result from spaceKey lets the Space event travel on to its receiver.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
            m_mainWindow_p->spaceKey(event->type() == QEvent::KeyPress))
            return true;
        break;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}
