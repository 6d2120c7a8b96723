#include "app/shell/ioreason.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

QString ioReason(const QFileDevice& file)
{
    const int saved = errno;
    const QString text = file.errorString();
    if ((text.isEmpty() || text == QLatin1String("Unknown error")) && saved != 0)
        return QString::fromLocal8Bit(std::strerror(saved));
    return text;
}
