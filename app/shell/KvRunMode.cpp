#include "app/shell/KvRunMode.h"

#include <QMessageBox>

#include <cstdio>

bool KvRunMode::s_userPresent = true;

void KvRunMode::setUserPresent(bool present)
{
    s_userPresent = present;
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
    const QByteArray line = (title + QStringLiteral(": ") + text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}
