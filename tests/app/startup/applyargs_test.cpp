// The command line of --apply and the preset text it hands the window.
#include "startupenv.h"

#include "app/shell/standalone.h"
#include "app/shell/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(startuptest::scratchDir()).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

} // namespace

TEST(ApplyArgs, ParsesPhotoPresetSetsAndOut)
{
    startuptest::app();
    const QString preset = writeFile("p.vmp", "<root><VelmorLabs><VelmorOrvella Version=\"1\"/></VelmorLabs></root>");
    standalone::ApplyRequest r;
    QString error;
    ASSERT_TRUE(standalone::parseApplyArgs({"in.tif", "--set", "Adjust/SelectiveHueReds=1", "--preset", preset,
                                            "--set", "Adjust/Selective=0", "--out", "out.tif"},
                                           r, error))
        << error.toStdString();
    EXPECT_EQ(r.photo, "in.tif");
    EXPECT_EQ(r.out, "out.tif");
    EXPECT_EQ(r.sets, (QStringList{"Adjust/SelectiveHueReds=1", "Adjust/Selective=0"}));
    EXPECT_TRUE(r.presetText.contains("FILTER=\"11\""));
    for (const auto& names : {QStringList{"a.TIFF", "b.tif"}, QStringList{"a.jpeg", "b.JPG"}, QStringList{"a.png", "b.png"}})
        EXPECT_TRUE(standalone::parseApplyArgs({names[0], "--out", names[1]}, r, error)) << error.toStdString();
}

TEST(ApplyArgs, RefusesBadCommandLines)
{
    startuptest::app();
    const QString missing = QDir(startuptest::scratchDir()).filePath("missing.vmp");
    const QString large = writeFile("large.vmp", QByteArray((1 << 20) + 1, ' '));
    const QString noProduct = writeFile("other.vmp", "<root><Other/></root>");
    const QList<QStringList> cases = {
        {},
        {"--out", "x.tif"},
        {"a.tif", "b.tif"},
        {"a.tif", "--set"},
        {"a.tif", "--preset"},
        {"a.tif", "--frobnicate"},
        {"a.tif", "--preset", missing},
        {"a.tif", "--preset", large},
        {"a.tif", "--preset", noProduct},
        {"a.jpg", "--out", "b.tif"},  // saved in the photo's own format
    };
    for (const QStringList& args : cases) {
        standalone::ApplyRequest r;
        QString error;
        EXPECT_FALSE(standalone::parseApplyArgs(args, r, error)) << args.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ApplyArgs, StoredPresetGainsFilterElevenExchangeTextKeepsItsOwn)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<root><VelmorLabs><VelmorOrvella Version=\"1.0\">\n<P/></VelmorOrvella></VelmorLabs></root>",
         "<root><VelmorLabs><VelmorOrvella Version=\"1.0\" FILTER=\"11\">\n<P/></VelmorOrvella></VelmorLabs></root>"},
        {"<root><VelmorOrvella/></root>", "<root><VelmorOrvella FILTER=\"11\"/></root>"},
        {"<root><VelmorOrvellaX a=\"x>y\"></VelmorOrvellaX></root>",
         "<root><VelmorOrvellaX a=\"x>y\" FILTER=\"11\"></VelmorOrvellaX></root>"},
        {"<root><VelmorOrvella FILTER=\"01\"/></root>", "<root><VelmorOrvella FILTER=\"01\"/></root>"},
        {"<?xml version=\"1.0\"?>\n<root>\n <VelmorLabs>\n  <VelmorOrvella Version=\"1\">\n   <A>\n    <TFx/>\n"
         "    <TFx/>\n   </A>\n  </VelmorOrvella>\n </VelmorLabs>\n</root>\n",
         "<?xml version=\"1.0\"?>\n<root>\n <VelmorLabs>\n  <VelmorOrvella Version=\"1\" FILTER=\"11\">\n   <A>\n"
         "    <TFx/>\n    <TFx/>\n   </A>\n  </VelmorOrvella>\n </VelmorLabs>\n</root>\n"},
    };
    for (const Case& c : cases) {
        QString text, error;
        ASSERT_TRUE(standalone::presetExchangeText(c.in, text, error)) << c.in << error.toStdString();
        EXPECT_EQ(text.toStdString(), c.out);
    }
    QString text, error;
    EXPECT_FALSE(standalone::presetExchangeText("<root><velmororvella/></root>", text, error));
    EXPECT_FALSE(standalone::presetExchangeText("<root><Velmor", text, error));
}

TEST(CommandLine, PhotoIsTheSecondArgumentOrTheOnlyOne)
{
    char prog[] = "velmor-orvella", a[] = "first.tif", b[] = "second.tif", c[] = "third.tif";
    char* one[] = {prog, a, nullptr};
    char* two[] = {prog, a, b, nullptr};
    char* three[] = {prog, a, b, c, nullptr};
    char* none[] = {prog, nullptr};
    EXPECT_STREQ(startup::photoArgument(2, one), "first.tif");
    EXPECT_STREQ(startup::photoArgument(3, two), "second.tif");
    EXPECT_STREQ(startup::photoArgument(4, three), "second.tif");
    EXPECT_EQ(startup::photoArgument(1, none), nullptr);
}
