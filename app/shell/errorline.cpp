#include "app/shell/errorline.h"
#include "app/shell/filenames.h"

#include <cstdio>

namespace errorline {

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (const int byte = filenames::carriedByte(text, i); byte >= 0) {
            out += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        } else if (u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0)) {
            out += c;
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else {
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

void print(const QString& text)
{
    std::fprintf(stderr, "velmor-orvella: %s\n", escaped(text).toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace errorline
