// File names from the command line carried byte for byte: every name comes
// back as the bytes it was given, and messages show the bytes Qt cannot
// decode as "\xNN" instead of a replacement character.
#include "app/shell/errorline.h"
#include "app/shell/filenames.h"

#include <gtest/gtest.h>

#include <QFile>

TEST(FileNames, BytesRoundTripAndShowAsEscapes)
{
    const struct Case {
        QByteArray bytes;
        const char* shown;  // as errorline::escaped() shows the name (UTF-8)
    } cases[] = {
        {"photo.png", "photo.png"},
        {"caf\xc3\xa9.png", "caf\xc3\xa9.png"},                // UTF-8 é
        {"caf\xe9.png", "caf\\xe9.png"},                       // Latin-1 é
        {"o\xff.png", "o\\xff.png"},
        {"\xc3\xa9\xe9\xc3\xa9", "\xc3\xa9\\xe9\xc3\xa9"},     // mixed
        {"\xc3.png", "\\xc3.png"},                             // a cut character
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},                   // overlong '/'
        {"\xed\xb2\x80", "\\xed\\xb2\\x80"},                   // an encoded surrogate, U+DC80
        {"\xef\xbb\xbf" "a\xe9", "\\xef\\xbb\\xbfa\\xe9"},     // a leading byte-order mark
        {"\xf0\x90\x82\x80\xe9", "\xf0\x90\x82\x80\\xe9"},     // U+10080: a low half U+DC80
        {"tab\there\x7f", "tab\\there\\x7f"},
    };
    for (const Case& c : cases) {
        const QString name = filenames::fromBytes(c.bytes);
        EXPECT_EQ(filenames::toBytes(name).toHex().toStdString(), c.bytes.toHex().toStdString());
        EXPECT_EQ(errorline::escaped(name).toUtf8().toStdString(), std::string(c.shown)) << c.bytes.toHex().toStdString();
    }
    // A name not from the command line is encoded as Qt encodes it.
    const QString plain = QString::fromUtf8("caf\xc3\xa9/\xf0\x9f\x93\xb7.png");
    EXPECT_EQ(filenames::toBytes(plain), QFile::encodeName(plain));
}
