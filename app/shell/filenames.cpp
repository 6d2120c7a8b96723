#include "app/shell/filenames.h"
#include "hostplugin/text/printable.h"

#include <QFile>
#include <QTextCodec>

#include <string>

namespace filenames {
namespace {

constexpr ushort kCarried = 0xDC00;  // + the byte (0x80..0xFF)

bool isUtf8Locale()
{
    const QTextCodec* codec = QTextCodec::codecForLocale();
    return codec && codec->mibEnum() == 106;
}

// How many bytes at `at` make one character that gives them back (Qt drops
// a leading byte-order mark, for one), or 0. A C1 control's two bytes are
// carried one by one, as the host shows them.
int decodable(const std::string& bytes, size_t at, bool utf8)
{
    const unsigned char b = static_cast<unsigned char>(bytes[at]);
    const int n = !utf8 || b < 0x80 ? 1 : static_cast<int>(printabletext::utf8Length(bytes, at));
    const QByteArray part(bytes.data() + at, n);
    return n > 0 && QFile::encodeName(QFile::decodeName(part)) == part ? n : 0;
}

} // namespace

QString fromBytes(const QByteArray& bytes)
{
    const QString plain = QFile::decodeName(bytes);
    if (QFile::encodeName(plain) == bytes)
        return plain;
    const bool utf8 = isUtf8Locale();
    const std::string raw = bytes.toStdString();
    QString name;
    for (size_t i = 0; i < raw.size();) {
        const int n = decodable(raw, i, utf8);
        if (n > 0) {
            name += QFile::decodeName(bytes.mid(int(i), n));
            i += size_t(n);
        } else {
            name += QChar(ushort(kCarried + static_cast<unsigned char>(raw[i])));
            ++i;
        }
    }
    return name;
}

int carriedByte(const QString& text, int at)
{
    const ushort u = text.at(at).unicode();
    if (u < kCarried + 0x80 || u > kCarried + 0xFF)
        return -1;
    if (at > 0 && text.at(at - 1).isHighSurrogate())
        return -1;
    return u - kCarried;
}

QByteArray toBytes(const QString& name)
{
    QByteArray bytes;
    int run = 0;  // where the characters not yet encoded begin
    for (int i = 0; i < name.size(); ++i) {
        const int byte = carriedByte(name, i);
        if (byte < 0)
            continue;
        bytes += QFile::encodeName(name.mid(run, i - run));
        bytes += char(byte);
        run = i + 1;
    }
    return bytes + QFile::encodeName(name.mid(run));
}

} // namespace filenames
