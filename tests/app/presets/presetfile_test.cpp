// Preset files: the record's XML, the writer's layout and the reader's
// tolerance of bad files, over a real window and its effect panels.
#include "app/window/windowsupport.h"

#include "app/presets/PresetItem.h"
#include "app/presets/PresetReader.h"
#include "app/presets/PresetWriter.h"
#include "engine/TfxStack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The bytes are flushed when f closes at the end of the function, so callers can read the file
// straight away. The function returns void because ASSERT_TRUE needs that.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A preset document around the given preset elements.
QByteArray document(const QByteArray& presets, const QByteArray& version = "Version=\"1.0.0\"")
{
    // The version is passed as a whole attribute, so a test can leave it out altogether by passing
    // empty bytes.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><VelmorLabs><VelmorOrvella " + version + ">" + presets +
           "</VelmorOrvella></VelmorLabs></root>\n";
}

struct FileTest : ::testing::Test {
    FileTest()
        : rig(64, 48, false)
        , win(rig.win.get())
    {
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Reads a file; the record stays with the test.
    int read(const QString& file, std::unique_ptr<PresetItem>& item)
    {
        // The reader lives only for this call, and currentPreset() hands the record over, so the
        // item outlives it. When nothing was read the pointer is null, and reset() also frees the
        // record of an earlier read.
        PresetReader reader("VelmorOrvella", nullptr, win);
        const int n = reader.readFile(file);
        item.reset(reader.currentPreset());
        return n;
    }
    // The map runs from parameter name to slot, so this is a reverse search; it spares the tests
    // from spelling out the second effect's parameter names.
    QString hslKey(int slot) const { return win->slotMapOf(1).key(slot); }

    // The order matters: win is taken from rig, so rig must be initialised first.
    Rig rig;
    MyMainWindow* win;
    QTemporaryDir dir;
};

} // namespace

// Writes one record, checks the text line by line, then the attribute order through a plain XML
// parser, and last what PresetReader makes of it. Layout and order are part of the format here, so
// a change to the writer that still reads back correctly can fail this test.
TEST_F(FileTest, WrittenLayoutAndReadBack)
{
    PresetItem item;
    item.m_mainWindow_p = win;
    item.m_name = "Soft  Glow";
    item.m_author = "Ann";
    item.m_seqNum = 7;
    item.m_myRating = 5;
    item.m_sharedRating = 4;
    item.m_creationDate = "2026-12-17";
    item.m_category = "Portrait";
    item.m_description = "a & b <c> \"d\"\nsecond line\tand a tab";
    const QString file = path("Soft__Glow.vmp");
    PresetWriter writer(nullptr);
    ASSERT_TRUE(writer.writeXmlFile(file, &item));

    const QByteArray bytes = readAll(file);
    // Each nesting level is indented by four spaces and each element starts a line of its own, so
    // a fixed index finds the root, product, preset, effect and parameter lines.
    const QList<QByteArray> lines = bytes.split('\n');
    EXPECT_TRUE(bytes.endsWith("</root>\n"));
    EXPECT_EQ(lines.at(0), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(lines.at(1), "<root>");
    EXPECT_EQ(lines.at(2), "    <VelmorLabs>");
    EXPECT_EQ(lines.at(3), "        <VelmorOrvella Version=\"1.0.0\">");
    EXPECT_TRUE(lines.at(4).startsWith("            <Soft__Glow NAME=\"Soft  Glow\" AUTHOR=\"Ann\"")) << lines.at(4).constData();
    EXPECT_TRUE(lines.at(5).startsWith("                <TFx NAME=\"")) << lines.at(5).constData();
    EXPECT_TRUE(lines.at(6).startsWith("                    <Parameters ")) << lines.at(6).constData();
    EXPECT_TRUE(lines.at(6).endsWith("/>"));
    // A raw newline or tab in an attribute value is turned into a space by XML parsers, so both
    // have to be written as character references for the description to survive.
    EXPECT_TRUE(bytes.contains("&#10;second line&#9;and a tab"));

    QXmlStreamReader xml(bytes);
    // atEnd() also ends the loop, so a missing preset element leads to an empty attribute list and
    // a failed comparison, not an endless loop.
    while (!(xml.isStartElement() && xml.name() == QLatin1String("Soft__Glow")) && !xml.atEnd())
        xml.readNext();
    QStringList names, values;
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        names << a.name().toString();
        values << a.value().toString();
    }
    // This pins the order, which the indexes below rely on: 6 is Mod, 7 is THUMBURL and 10 is
    // AlsoGoodFor. The last two are expected to be present even though they are empty.
    EXPECT_EQ(names, QStringList({"NAME", "AUTHOR", "AuthorID", "WEBURL", "DESCRIPTION", "SEQNUM", "Mod", "THUMBURL",
                                  "CreationDate", "GoodFor", "AlsoGoodFor", "MyRating", "SharedRating", "CATEGORY"}));
    EXPECT_EQ(values.at(6), "1");
    EXPECT_EQ(values.at(7), "");
    EXPECT_EQ(values.at(10), "");

    std::unique_ptr<PresetItem> back;
    ASSERT_EQ(read(file, back), 1);
    // The double space comes back from the NAME attribute; the element name holds only
    // underscores.
    EXPECT_EQ(back->m_name, "Soft  Glow");
    EXPECT_EQ(back->m_displayName, "Soft  Glow");
    EXPECT_EQ(back->m_description, item.m_description);
    EXPECT_EQ(back->m_author, "Ann");
    EXPECT_EQ(back->m_seqNum, 7);
    EXPECT_TRUE(back->m_modifiable);
    EXPECT_EQ(back->m_myRating, 5);
    // The test never sets m_rating. The reader fills it from MyRating, which is why the two
    // ratings differ here: 5 shows it was not taken from SharedRating.
    EXPECT_EQ(back->m_rating, 5);
    EXPECT_EQ(back->m_sharedRating, 4);
    EXPECT_EQ(back->m_category, "Portrait");
    EXPECT_EQ(back->m_filePath, file);
    EXPECT_EQ(back->m_mainWindow_p, win);
    EXPECT_FALSE(QDir(dir.path()).entryList(QDir::Files).size() != 1) << "a temporary file was left";
}

// Parameters are stored as text at a thousand times their value, behind the group flags of the
// same effect.
TEST_F(FileTest, ValuesScaledGroupsFirstAndReadBack)
{
    // The test works on effect index 1, so the stack must hold two effects.
    ASSERT_EQ(win->tfxStack()->numTfxs(), 2);
    const QMap<QString, int> slotMap = win->slotMapOf(1), groupMap = win->groupMapOf(1);
    ASSERT_GE(slotMap.size(), 3);
    PresetItem item;
    item.m_mainWindow_p = win;
    item.m_name = "Values";
    item.m_params.fp[1][0] = 0.25;
    item.m_params.fp[1][1] = 12.34567;
    item.m_params.fp[1][2] = 3;
    item.m_params.ip[1][groupMap.value("Selective")] = 1;
    const QString file = path("Values.vmp");
    ASSERT_TRUE(PresetWriter(nullptr).writeXmlFile(file, &item));

    QXmlStreamReader xml(readAll(file));
    // Starting at -1 makes the first TFx number 0, so tfx == 1 picks the Parameters of the second
    // effect.
    int tfx = -1;
    QXmlStreamAttributes hsl;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("TFx"))
            ++tfx;
        if (xml.isStartElement() && xml.name() == QLatin1String("Parameters") && tfx == 1)
            hsl = xml.attributes();
    }
    EXPECT_EQ(tfx, 1);
    // One attribute for each group and each slot, including those left at zero: a preset records
    // the full state of the effect.
    ASSERT_EQ(hsl.size(), groupMap.size() + slotMap.size());
    EXPECT_EQ(hsl.at(0).name(), QLatin1String("Selective"));
    EXPECT_EQ(hsl.at(1).name(), QLatin1String("TFxCommon"));
    EXPECT_EQ(hsl.at(0).value(), QLatin1String("1"));
    QStringList keys;
    for (int i = groupMap.size(); i < hsl.size(); ++i)
        keys << hsl.at(i).name().toString();
    // QMap::keys() is sorted, so equality checks the order as well as the names.
    EXPECT_EQ(keys, slotMap.keys());  // ascending by character code
    EXPECT_EQ(hsl.value(hslKey(0)), QLatin1String("250"));
    // 12.34567 times 1000 is 12345.67, and six significant digits leave 12345.7. That is why it
    // reads back as 12.3457 below, while 0.25 and 3 return exactly.
    EXPECT_EQ(hsl.value(hslKey(1)), QLatin1String("12345.7"));
    EXPECT_EQ(hsl.value(hslKey(2)), QLatin1String("3000"));

    std::unique_ptr<PresetItem> back;
    ASSERT_EQ(read(file, back), 1);
    EXPECT_EQ(back->m_params.fp[1][0], 0.25);
    EXPECT_DOUBLE_EQ(back->m_params.fp[1][1], 12.3457);
    EXPECT_EQ(back->m_params.fp[1][2], 3.0);
    EXPECT_EQ(back->m_params.ip[1][groupMap.value("Selective")], 1);
}

// Values that can't be used must not stop the file from loading; they fall back to zero one by
// one, and their neighbours keep theirs.
TEST_F(FileTest, OddValuesReadAsZero)
{
    const QString k0 = hslKey(0), k1 = hslKey(1), k2 = hslKey(2), k3 = hslKey(3);
    const QByteArray params = QString("<Parameters Selective=\"x\" %1=\"abc\" %2=\"nan\" %3=\"-inf\" %4=\"1e3\"/>")
                                  .arg(k0, k1, k2, k3)
                                  .toUtf8();
    const QString file = path("odd.vmp");
    // The empty first TFx stands for effect 0, which puts the parameters on effect 1.
    writeAll(file, document("<P NAME=\"Odd\" Mod=\"x\" SEQNUM=\"12a\"><TFx/><TFx>" + params + "</TFx></P>"));
    std::unique_ptr<PresetItem> item;
    ASSERT_EQ(read(file, item), 1);
    for (int s = 0; s < 30; ++s)  // slot 3 holds 1e3 / 1000, the rest 0 (absent, abc, nan, -inf)
        EXPECT_EQ(item->m_params.fp[1][s], s == 3 ? 1.0 : 0.0) << s;
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(item->m_params.ip[1][f], 0);
    // A Mod that is not "1" reads as predefined, and "12a" is not cut down to 12 but gives 0.
    EXPECT_FALSE(item->m_modifiable);
    EXPECT_EQ(item->m_seqNum, 0);
}

TEST_F(FileTest, VersionAndStructure)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        int count;
        const char* current;  // name of the current record, null for none
    };
    const QByteArray one = "<A NAME=\"First\" Mod=\"1\"><TFx/></A>";
    // The third TFx has no counterpart in the two-effect stack; the preset must still count as
    // read.
    const QByteArray two = "<B NAME=\"Second\"><TFx/><TFx/><TFx><Parameters/></TFx></B>";
    // "Second cut off" keeps the text up to and including the third "<TFx>", so the finished first
    // record stays current. "Truncated" drops 50 characters: 37 of closing tags and line end, then
    // 13 of the preset, which cuts inside its Mod value. The binary bytes need their explicit
    // length because they begin with a zero. In the entity case each level multiplies by ten, from
    // 10 characters to 1,000,000 for f, so the name would grow to 4,000,000.
    const Case cases[] = {
        {"version 0.9", document(one, "Version=\"0.9\""), 0, nullptr},
        {"no version", document(one, ""), 0, nullptr},
        {"version text", document(one, "Version=\"x.1\""), 0, nullptr},
        {"no product element", "<?xml version=\"1.0\"?><root><Other Version=\"1.0.0\">" + one + "</Other></root>", 0,
         nullptr},
        {"two presets, a third TFx", document(one + two), 2, "Second"},
        {"second cut off", document(one + two).left(document(one + two).indexOf("<TFx><Parameters") + 5), 1, "First"},
        {"truncated", document(one).left(document(one).size() - 50), 0, nullptr},
        {"not XML", "this is no preset", 0, nullptr},
        {"binary", QByteArray("\x00\x01\xff\xfe\x89PNG\r\n", 10), 0, nullptr},
        {"empty", "", 0, nullptr},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
         "<root><VelmorLabs><VelmorOrvella Version=\"1.0.0\"><A NAME=\"&f;&f;&f;&f;\"/></VelmorOrvella>"
         "</VelmorLabs></root>",
         0, nullptr},
    };
    for (const Case& c : cases) {
        const QString file = path("case.vmp");
        // The same path is used each time; opening with WriteOnly truncates it, so nothing of the
        // previous case is left.
        writeAll(file, c.bytes);
        std::unique_ptr<PresetItem> item;
        EXPECT_EQ(read(file, item), c.count) << c.what;
        EXPECT_EQ(item != nullptr, c.current != nullptr) << c.what;
        // The EXPECT above does not stop the test, so the pointer is checked before it is used.
        if (item && c.current) {
            EXPECT_EQ(item->m_name, QString(c.current)) << c.what;
        }
    }
}

TEST_F(FileTest, RefusedFilesAndReaderReuse)
{
    QByteArray big = document("<A NAME=\"Big\" Mod=\"1\"/>");
    // Blanks before the root element are legal XML, so the document stays well-formed and only its
    // size, just over 1 MiB, sets it apart.
    big.insert(big.indexOf("<root>"), QByteArray(1024 * 1024, ' '));
    writeAll(path("big.vmp"), big);
    writeAll(path("ok.vmp"), document("<A NAME=\"Ok\"/>"));

    PresetReader reader("VelmorOrvella", nullptr, win);
    EXPECT_EQ(reader.readFile(path("big.vmp")), 0);
    EXPECT_EQ(reader.currentPreset(), nullptr);
    EXPECT_EQ(reader.readFile(path("missing.vmp")), 0);
    EXPECT_EQ(reader.readFile(path("ok.vmp")), 1);
    // Taking the record passes ownership to the test; it must stay valid through the next
    // readFile(), as the name check below shows.
    std::unique_ptr<PresetItem> taken(reader.currentPreset());
    ASSERT_NE(taken, nullptr);
    // A file without a preset leaves no current record behind.
    EXPECT_EQ(reader.readFile(path("missing.vmp")), 0);
    EXPECT_EQ(reader.currentPreset(), nullptr);
    EXPECT_EQ(taken->m_name, "Ok");
    // Read again without taking: the reader frees what nobody took.
    EXPECT_EQ(reader.readFile(path("ok.vmp")), 1);
    // The first record is freed by this second read, the last one by the reader's destructor. A
    // double free or leak would show in a memory checker, not in these counts.
    EXPECT_EQ(reader.readFile(path("ok.vmp")), 1);
}

// Provokes a write error in the middle of the output and expects the previous file to be
// untouched, with no temporary file beside it.
TEST_F(FileTest, FailedWriteKeepsTheOldFile)
{
    PresetItem item;
    item.m_mainWindow_p = win;
    item.m_name = "Kept";
    // Makes the output far longer than the 1000 bytes allowed below.
    item.m_description = QString(4000, 'x');
    const QString file = path("Kept.vmp");
    const QByteArray old = "old content\n";
    writeAll(file, old);

    // A file size limit makes the write fail half-way, whoever runs it.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
    // the write fail with an ordinary error that the writer can report.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; it can be raised again as long as the hard limit stays.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    PresetWriter writer(nullptr);
    const bool ok = writer.writeXmlFile(file, &item);
    // The limit holds for the whole process, so it is lifted before the checks, which may write
    // output of their own.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_TRUE(writer.lastError().startsWith("Error: Cannot write file " + file + ": ")) << qPrintable(writer.lastError());
    EXPECT_EQ(readAll(file), old);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Kept.vmp"}));

    EXPECT_FALSE(writer.writeXmlFile(path("no/such/folder/x.vmp"), &item));
    EXPECT_TRUE(writer.lastError().startsWith("Error: Cannot write file "));
}

// Names become XML element names, and text loses the characters that XML 1.0 has no way to hold.
TEST_F(FileTest, ElementNamesAndTextXmlCannotCarry)
{
    const struct {
        const char* name;
        const char* element;
    } names[] = {{"Soft  Glow", "Soft__Glow"}, {"", "_"}, {"3 Tones", "_3_Tones"}, {"A&B (x)", "A_B__x_"},
                 {".dot", "_.dot"}, {"Été", "Été"}};
    // An XML name can't begin with a digit or a dot, so these get an underscore in front, while
    // other unsuitable characters are each replaced by one. Accented letters are valid and stay.
    for (const auto& n : names)
        EXPECT_EQ(PresetWriter::elementName(QString::fromUtf8(n.name)), QString::fromUtf8(n.element)) << n.name;

    PresetItem item;
    item.m_mainWindow_p = win;
    item.m_name = "A&B (x)";
    // XML 1.0 forbids the bell, U+FFFF and a lone surrogate even as character references. The
    // writer drops them, which joins the rest to "bellend" and keeps the file readable.
    item.m_description = QString("bell") + QChar(7) + "end" + QChar(0xFFFF) + QChar(0xD800);
    const QString file = path("A&B.vmp");
    ASSERT_TRUE(PresetWriter(nullptr).writeXmlFile(file, &item));
    std::unique_ptr<PresetItem> back;
    ASSERT_EQ(read(file, back), 1);
    EXPECT_EQ(back->m_name, "A&B (x)");
    EXPECT_EQ(back->m_description, "bellend");
}

TEST(PresetItem, PaletteAndRecord)
{
    QVector<QColor> colors;
    PresetItem::readPalette("255,220,64  36,255,54   202,0,155   66,33,99   0,255,0", colors);
    ASSERT_EQ(colors.size(), 5);
    EXPECT_EQ(colors.at(0), QColor(255, 220, 64));
    EXPECT_EQ(colors.at(2), QColor(202, 0, 155));
    EXPECT_EQ(colors.at(4), QColor(0, 255, 0));
    colors.clear();
    // "1,2" has too few numbers and is dropped. In the last piece 300 is limited to 255, -5 to 0,
    // "x" counts as 0 and the fourth number is ignored, which gives 255,0,0.
    PresetItem::readPalette("1,2    300,-5,x,9", colors);  // a short piece, an empty piece, out of range
    ASSERT_EQ(colors.size(), 1);
    EXPECT_EQ(colors.at(0), QColor(255, 0, 0));

    PresetItem item;
    for (double v : item.m_params.fp[0])
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(item.m_params.ip[1][5], 0);
    EXPECT_EQ(item.m_thumb_p, nullptr);
    piParam p;
    // A pattern without zero bytes: a byte that setParams() missed would still be zero from the
    // new record and fail the comparison.
    std::memset(&p, 0xA5, sizeof(p));
    item.setParams(&p);
    EXPECT_EQ(std::memcmp(&item.m_params, &p, sizeof(p)), 0);
    item.m_thumb_p = new QPixmap(4, 4);  // freed by the record

    // The value times 1000 in six significant digits: 0.00001 gives 0.01. Very small and very
    // large results switch to exponent form, as 1234500 does because it has seven digits.
    EXPECT_EQ(PresetItem::scaledText(0.00001), "0.01");
    EXPECT_EQ(PresetItem::scaledText(1e-8), "1e-05");
    EXPECT_EQ(PresetItem::scaledText(1234.5), "1.2345e+06");
}
