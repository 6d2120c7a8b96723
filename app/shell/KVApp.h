#pragma once
#include <QApplication>

class MyMainWindow;

// The application object. Once the main window is running it routes two
// kinds of events: tool tips obey the "ENABLE_TOOLTIP" switch, and the Space
// key goes to the window first (it flips between original and processed).
class KVApp : public QApplication {
    Q_OBJECT
public:
    KVApp(int& argc, char** argv);
    ~KVApp() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The window that receives the Space key; null until start-up hands
    // control to the window.
    MyMainWindow* m_mainWindow_p = nullptr;
};
