// The command line of --apply and the preset text it hands the window.
#include "startupenv.h"

#include "app/shell/ApplyRequest.h"
#include "app/shell/startup.h"
#include "common/nameswap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <future>

namespace {

// Puts the bytes under the given name in the scratch folder, replacing what was there, and returns
// the path. The file is flushed and closed when f goes out of scope, so callers can read it at
// once.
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
    // One command line and the request it must give. The rows cover options in any order, option
    // values that look like options, and a lone "-" as the photo's name.
    struct Case {
        QStringList args;
        QString photo, preset, out;
        QStringList sets;
        bool verbose;
    };
    const Case cases[] = {
        {{"--apply", "in.tif", "--set", "Adjust/SelectiveHueReds=1", "--preset", "p.vmp", "--set", "Adjust/Selective=0",
          "--out", "out.tif"},
         "in.tif", "p.vmp", "out.tif", {"Adjust/SelectiveHueReds=1", "Adjust/Selective=0"}, false},
        // A value is a value, whatever it reads; -v and --apply anywhere.
        {{"-v", "--apply", "in.tif", "--out", "--help"}, "in.tif", "", "--help", {}, true},
        {{"in.tif", "--preset", "-v", "--apply", "--verbose"}, "in.tif", "-v", "", {}, true},
        {{"--apply", "-", "--set", "A/K=-1"}, "-", "", "", {"A/K=-1"}, false},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a field set by one row cannot make the next one pass.
        standalone::ApplyRequest r;
        QString error;
        ASSERT_TRUE(standalone::parseApplyArgs(c.args, r, error)) << c.args.join(' ').toStdString() << ": "
                                                                  << error.toStdString();
        EXPECT_EQ(r.photo, c.photo);
        EXPECT_EQ(r.preset, c.preset);
        EXPECT_EQ(r.out, c.out);
        // Repeated --set values keep their order on the command line, here SelectiveHueReds before
        // Selective.
        EXPECT_EQ(r.sets, c.sets);
        EXPECT_EQ(r.verbose, c.verbose);
    }
}

// Each a usage error (exit 2), found before any file is read.
TEST(ApplyArgs, RefusesBadCommandLines)
{
    const struct Case {
        QStringList args;
        // Only a part of the message, enough to tell which rule refused the line.
        const char* says;
    } cases[] = {
        {{}, "needs a photo"},
        {{"--out", "x.tif"}, "needs a photo"},
        {{"a.tif", "b.tif"}, "more than one photo: b.tif"},
        {{"a.tif", "--set"}, "--set needs a value"},
        {{"a.tif", "--preset"}, "--preset needs a value"},
        {{"a.tif", "--frobnicate"}, "unknown option --frobnicate"},
        {{""}, "the photo's name is empty"},
        {{"a.tif", "--out", ""}, "--out has an empty value"},
        {{"a.tif", "--preset", ""}, "--preset has an empty value"},
        {{"a.tif", "--set", ""}, "--set has an empty value"},
        {{"a.tif", "--out", "b.tif", "--out", "c.tif"}, "--out given twice"},
        {{"a.tif", "--preset", "p", "--preset", "p"}, "--preset given twice"},
        {{"a.tif", "--set", "Adjust"}, "--set Adjust: expected EFFECT/KEY=VALUE"},
        {{"a.tif", "--set", "/SelectiveHueReds=1"}, "expected EFFECT/KEY=VALUE"},
        {{"a.tif", "--set", "Adjust/=1"}, "expected EFFECT/KEY=VALUE"},
        {{"a.tif", "--set", "Adjust/SelectiveHueReds="}, "expected EFFECT/KEY=VALUE"},
        {{"a.tif", "--set", "Adjust/SelectiveHueReds"}, "expected EFFECT/KEY=VALUE"},
        {{"a.tif", "--set", "Adjust=1"}, "expected EFFECT/KEY=VALUE"},
        // Qt's own options are not ours on this road.
        {{"a.tif", "-platform", "offscreen"}, "unknown option -platform"},
        {{"a.tif", "-style", "fusion"}, "unknown option -style"},
        {{"a.tif", "-reverse"}, "unknown option -reverse"},
        {{"a.tif", "-qwindowgeometry", "10x10"}, "unknown option -qwindowgeometry"},
    };
    for (const Case& c : cases) {
        standalone::ApplyRequest r;
        QString error;
        // Refusing is not enough: the message is checked too, so a line turned down for another
        // reason still fails.
        EXPECT_FALSE(standalone::parseApplyArgs(c.args, r, error)) << c.args.join(' ').toStdString();
        EXPECT_TRUE(error.contains(c.says)) << c.args.join(' ').toStdString() << ": " << error.toStdString();
    }
}

// Both functions have to step over option values. In "p.tif --out --apply" the last word is the
// output's name, so this is no apply line; in "--set -h --version" the -h is a value and --version
// is the answer. Of two information options the first counts, as in "-h --version".
TEST(ApplyArgs, RoadAndInformationOptionsSkipOptionValues)
{
    const struct Case {
        QStringList args;
        bool apply;
        const char* info;
    } cases[] = {
        {{"photo.tif"}, false, ""},
        {{"--apply", "p.tif"}, true, ""},
        {{"-v", "p.tif", "--apply"}, true, ""},
        {{"p.tif", "--out", "--apply"}, false, ""},
        {{"--apply", "p.tif", "--out", "--help"}, true, ""},
        {{"--apply", "p.tif", "--set", "-h", "--version"}, true, "--version"},
        {{"--apply", "p.tif", "--out", "o.tif", "--help"}, true, "--help"},
        {{"-h", "--version"}, false, "-h"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(standalone::isApplyLine(c.args), c.apply) << c.args.join(' ').toStdString();
        EXPECT_EQ(standalone::infoOption(c.args), QString(c.info)) << c.args.join(' ').toStdString();
    }
}

// The files by name, the real cause first: the photo's trouble before the
// target's, both before the target's kind of name.
TEST(ApplyArgs, FilesRefusedWithTheRealCause)
{
    startuptest::app();
    // The content is no picture, yet the first two rows are accepted: this check looks at names
    // and kinds of file and does not decode.
    const QString photo = writeFile("files-in.tif", "not looked into");
    const QString dir = startuptest::scratchDir();
    // The rows with a missing photo and with a folder as photo also have a .png target that would
    // be refused, so they show which complaint comes first.
    const struct Case {
        QString photo, out;
        const char* says;  // empty: accepted
    } cases[] = {
        {photo, dir + "/o.tif", ""},
        {photo, "", ""},
        {dir + "/missing.jpg", dir + "/o.png", "the photo MISSING does not exist"},
        {dir, dir + "/o.png", "is a folder"},
        {photo, "/tmp", "cannot save the result: /tmp is a folder"},
        {photo, "/dev/null", "cannot save the result: /dev/null is not a regular file"},
        {photo, dir + "/o.png", "the result is saved in the photo's own format (.tif)"},
        {photo, "--help", "--out --help: the result is saved in the photo's own format"},
    };
    for (const Case& c : cases) {
        standalone::ApplyRequest r;
        r.photo = c.photo;
        r.out = c.out;
        QString error;
        // The table holds plain C strings while the scratch path is known only at run time, so
        // MISSING stands in for it.
        const QString says = QString(c.says).replace("MISSING", c.photo);
        // The request must be accepted exactly when the row names no message.
        EXPECT_EQ(standalone::checkApplyFiles(r, error), says.isEmpty()) << c.photo.toStdString() << " " << c.out.toStdString();
        EXPECT_TRUE(error.contains(says)) << error.toStdString();
    }
}

TEST(ApplyArgs, PresetFilesRefused)
{
    startuptest::app();
    // The large file has (1 << 20) + 1 = 1048577 bytes, one over the limit, so it is the smallest
    // size refused. The last row is well-formed XML that lacks the element looked for.
    const struct Case {
        QString path;
        const char* says;
    } cases[] = {
        {QDir(startuptest::scratchDir()).filePath("missing.vmp"), "does not exist"},
        {writeFile("large.vmp", QByteArray((1 << 20) + 1, ' ')), "larger than 1048576 bytes"},
        {writeFile("other.vmp", "<root><Other/></root>"), "no VelmorOrvella element"},
    };
    for (const Case& c : cases) {
        QString text, error;
        EXPECT_FALSE(standalone::presetFileText(c.path, text, error));
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
    }
    QString text, error;
    ASSERT_TRUE(standalone::presetFileText(writeFile("p.vmp", "<root><VelmorOrvella Version=\"1\"/></root>"), text, error));
    // The file was written without a FILTER attribute, so the one found here was added while
    // reading.
    EXPECT_TRUE(text.contains("FILTER=\"11\""));
}

// A FIFO swapped in for the preset between any check and the open: each
// read either gets the preset or refuses the FIFO, and none waits.
TEST(ApplyArgs, PresetReadNeverWaitsOnASwappedInFifo)
{
    startuptest::app();
    const QString regular = writeFile("race-source.vmp", "<root><VelmorOrvella Version=\"1\"/></root>");
    const QString name = QDir(startuptest::scratchDir()).filePath("race.vmp");
    // The name must already hold a preset when the first read starts.
    ASSERT_TRUE(QFile::copy(regular, name));
    // Plain integers will do: the reading thread alone writes them, and they are read here only
    // after it has ended.
    int read = 0, refused = 0;
    {
        // Declared before the future and so destroyed after it: the swapping lasts until the last
        // read is done.
        NameSwapper swapper(QFile::encodeName(name).toStdString(), QFile::encodeName(regular).toStdString());
        // Needs a thread of its own, so that a read stuck on the FIFO blocks that thread and not
        // the time limit below.
        auto runs = std::async(std::launch::async, [&] {
            for (int i = 0; i < 1000; ++i) {
                QString text, error;
                // Each read adds 1 to a single counter when it ends as expected. A preset with the
                // wrong text or a refusal for another reason adds 0, and the sum at the end falls
                // short.
                if (standalone::presetFileText(name, text, error))
                    read += text.contains("FILTER=\"11\"");
                else
                    refused += error.contains("is not a regular file") || error.contains("does not exist");
            }
        });
        // Sixty seconds for all 1000 reads together, not for each.
        if (runs.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Records the failure but goes on, because the future's destructor would otherwise
            // wait for the stuck thread without end.
            ADD_FAILURE() << "a preset read waits on the FIFO";
            // Lets the waiting open through, so the test can end.
            const std::string fifo = QFile::encodeName(name).toStdString() + ".swapfifo";
            // Opening the FIFO for writing releases a reader waiting in its open. This is repeated
            // every 10 ms, since later reads may get stuck in the same way; O_NONBLOCK keeps this
            // side from waiting when there is no reader.
            while (runs.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        }
    }
    // A single read with an unexpected outcome gives 999.
    EXPECT_EQ(read + refused, 1000);
}

TEST(ApplyArgs, StoredPresetGainsFilterElevenExchangeTextKeepsItsOwn)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The attribute goes in as the last one of the opening tag, also in a self-closing tag. The
    // third row has a longer element name and a ">" inside a quoted value, which must not be taken
    // for the tag's end. A FILTER already there, "01", stays, and the last row shows that line
    // breaks and indents come through unchanged.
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
        // Compares the whole text, so any change outside the added attribute fails as well.
        EXPECT_EQ(text.toStdString(), c.out);
    }
    QString text, error;
    // The element's name is matched with its case, so small letters are not found.
    EXPECT_FALSE(standalone::presetExchangeText("<root><velmororvella/></root>", text, error));
    // Text that breaks off inside a tag is refused, not completed.
    EXPECT_FALSE(standalone::presetExchangeText("<root><Velmor", text, error));
}

TEST(CommandLine, PhotoIsTheSecondArgumentOrTheOnlyOne)
{
    // Arrays and not string literals, because argv takes pointers to writable characters.
    char prog[] = "velmor-orvella", a[] = "first.tif", b[] = "second.tif", c[] = "third.tif";
    char* one[] = {prog, a, nullptr};
    char* two[] = {prog, a, b, nullptr};
    char* three[] = {prog, a, b, c, nullptr};
    char* none[] = {prog, nullptr};
    // The count includes the program's name: 2 means one argument, which is then the photo.
    EXPECT_STREQ(startup::photoArgument(2, one), "first.tif");
    EXPECT_STREQ(startup::photoArgument(3, two), "second.tif");
    // A third argument changes nothing; the second is still the photo.
    EXPECT_STREQ(startup::photoArgument(4, three), "second.tif");
    // With the program's name alone there is no photo, and the caller gets a null pointer it has
    // to check for.
    EXPECT_EQ(startup::photoArgument(1, none), nullptr);
}
