#pragma once
#include <QString>

class QWidget;

// Whether a user sits in front of this process. Start-up clears it for runs
// without one (scripted host runs, preset exchange, --apply) before the
// window is built, and tests clear it too: then no modal box is shown, its
// text goes to standard error and the trace log instead, so nothing waits
// on a dialog. Clearing it also puts the fatal-error dialog of KvTrace into
// its quiet form.
class KvRunMode {
public:
    static void setUserPresent(bool present);
    static bool userPresent();

    // An information box with one OK button when a user is present, else a
    // line "title: text" as a Qt warning (standard error) and in the trace log.
    static void information(QWidget* parent, const QString& title, const QString& text);

private:
    static bool s_userPresent;
};
