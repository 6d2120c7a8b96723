#pragma once
// File names from the command line, byte for byte. Qt decodes names as
// UTF-8 whatever the locale (C and unset included) and turns a byte that is
// no UTF-8 into U+FFFD, so "caf\xe9.png" written in Latin-1 would name
// another file. Such bytes travel in the QString as the lone code points
// U+DC80..U+DCFF, one per byte, and turn back into the byte on the way to
// the file system; messages show them as "\xNN" (errorline::escaped).
#include <QByteArray>
#include <QString>

namespace filenames {

// The bytes as a name: decoded as Qt decodes names where that gives the
// bytes back, the other bytes carried one by one.
QString fromBytes(const QByteArray& bytes);

// The bytes a name from fromBytes() came from; for any other name, what
// QFile::encodeName() gives.
QByteArray toBytes(const QString& name);

// The byte a lone U+DC80..U+DCFF carries, else -1 (a low surrogate after a
// high one is half of a character, not a byte).
int carriedByte(const QString& text, int at);

} // namespace filenames
