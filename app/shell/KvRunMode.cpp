#include "app/shell/KvRunMode.h"

#include "app/shell/KvTrace.h"

#include <QMessageBox>
#include <QtGlobal>

bool KvRunMode::s_userPresent = true;

void KvRunMode::setUserPresent(bool present)
{
    s_userPresent = present;
    // The fatal-error dialog follows the same switch.
    KvTrace::setQuiet(!present);
}

bool KvRunMode::userPresent()
{
    return s_userPresent;
}

void KvRunMode::information(QWidget* parent, const QString& title, const QString& text)
{
    if (s_userPresent) {
        QMessageBox::information(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    // Through Qt's message stream: a quiet --apply run drops it with the
    // engine's trace, -v shows it.
    const QByteArray line = (title + QStringLiteral(": ") + text).toLocal8Bit();
    qWarning("%s", line.constData());
    KvTrace::Inst()->put(title.toLocal8Bit().constData(), QVariant(text));
}
