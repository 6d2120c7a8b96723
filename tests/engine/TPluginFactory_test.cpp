/*
 * Runs the plug-in factory and the effect chains on real libraries copied into the folder the
 * factory searches. The scan happens while the factory is constructed, so a test must lay out its
 * files before it makes a factory or a first chain. Chains share one factory through the static
 * TfxStack::m_pluginFactory_p and count its users in m_refcount: the first chain creates it, and
 * it goes with the last one. Results are read from the lists, the created effects and the captured
 * trace.
 */
#include "engine/TPluginFactory.h"
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QVariant>

namespace {

// A "filters" folder beside this test program, emptied before and removed
// after each test.
class Factory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The /proc/self/exe link of Linux gives the program's own path without needing an
        // application object.
        const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
        m_dir = QDir(exeDir).filePath("filters");
        // An aborted run skips TearDown() and leaves files behind, which the next scan would pick
        // up.
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir));
    }
    void TearDown() override { QDir(m_dir).removeRecursively(); }

    QString put(const QString& from, const QString& name) const
    {
        const QString to = QDir(m_dir).filePath(name);
        // QFile::copy() does not overwrite, so a name can be used once per test. EXPECT stands
        // here because ASSERT needs a function that returns void.
        EXPECT_TRUE(QFile::copy(from, to)) << name.toStdString();
        return to;
    }
    void write(const QString& name, const QByteArray& text) const
    {
        QFile f(QDir(m_dir).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when the QFile goes out of scope, so its content is
        // complete before a factory scans the folder.
        f.write(text);
    }

    QString m_dir;
    TraceCapture trace;
};

int countLines(const QStringList& lines, const QString& text)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(text) ? 1 : 0;
    return n;
}

} // namespace

TEST(FactoryFolder, BesideTheExecutableOrBesideItsBundle)
{
    // For a bundle the folder lies three levels up, next to X.app. The match respects case, so a
    // plain macos directory is treated like bin, and a trailing slash makes no difference.
    const struct {
        const char* exeDir;
        const char* folder;
    } cases[] = {
        {"/opt/app/X.app/Contents/MacOS", "/opt/app/filters"},
        {"/opt/app/bin", "/opt/app/bin/filters"},
        {"/opt/app/macos", "/opt/app/macos/filters"},
        {"/opt/app/bin/", "/opt/app/bin/filters"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPluginFactory::pluginFolder(c.exeDir), QString(c.folder)) << c.exeDir;
}

TEST_F(Factory, WithoutAFolderNothingIsMade)
{
    // SetUp() made the folder, so it has to go before the constructor looks for it.
    QDir(m_dir).removeRecursively();
    TPluginFactory f(nullptr);
    EXPECT_TRUE(f.tfxs().isEmpty());
    EXPECT_TRUE(f.filters().isEmpty());
    EXPECT_EQ(f.createTFx("FakeGain", "Gain", nullptr), nullptr);
    EXPECT_EQ(f.createTFilter("FakeFilter", "F", nullptr), nullptr);
    EXPECT_TRUE(trace.has("TPluginFactory::TPluginFactory found:"));
    EXPECT_TRUE(trace.has("    tfx:  QMap()"));
    EXPECT_TRUE(trace.has("TPluginFactory::createTFx  \"FakeGain\" \"Gain\" ()"));
    EXPECT_EQ(TPluginFactory::findFactory(&f), &f);
    QObject other;
    EXPECT_EQ(TPluginFactory::findFactory(&other), nullptr);
    EXPECT_EQ(TPluginFactory::findFactory(nullptr), nullptr);
}

TEST_F(Factory, LaterFilesWinAndFiltersOutrankEffects)
{
    // Case-ignoring order: A.so, b.so, both.so; the junk library and the
    // other files provide nothing.
    const QString a = put(ORVELLA_FAKE_EFFECT_PLUGIN, "A.so");
    const QString b = put(ORVELLA_FAKE_EFFECT_PLUGIN, "b.so");
    put(ORVELLA_FAKE_BOTH_PLUGIN, "both.so");
    write("junk.so", "not a library");
    // The script is listed as a filter under its base name, Blur, so an upper-case extension is
    // accepted.
    write("Blur.JS", "function TFPROC() {}");
    write("notes.txt", "text");

    TPluginFactory f(nullptr);
    EXPECT_EQ(f.tfxs(), QStringList({"FakeGain", "FakeHalfLift"}));
    EXPECT_EQ(f.filters(), QStringList({"FakeFilter", "Blur"}));
    // A.so and b.so both announce FakeGain, hence two trace lines, while the list above holds the
    // name once.
    EXPECT_EQ(countLines(trace.lines(), "  tfx -  \"FakeGain\""), 2);
    EXPECT_TRUE(trace.has("  fitler -  \"FakeFilter\""));

    QObject owner;
    TFx* fx = f.createTFx("FakeGain", "Gain", &owner);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->objectName(), "Gain");
    EXPECT_EQ(fx->parent(), &owner);
    const qulonglong maker = fx->property("maker").toULongLong();
    // Loaders for the same file share its root object, so the address tells which copy made the
    // effect: b.so, the later one, took over from A.so.
    EXPECT_EQ(maker, reinterpret_cast<qulonglong>(QPluginLoader(b).instance()));
    EXPECT_NE(maker, reinterpret_cast<qulonglong>(QPluginLoader(a).instance()));
    EXPECT_TRUE(trace.has("TPluginFactory::createTFx  \"FakeGain\" \"Gain\" (\"FakeGain\", \"FakeHalfLift\")"));

    // The effect side of a plug-in that also makes filters is not asked.
    EXPECT_EQ(f.createTFx("FakeBothEffect", "X", nullptr), nullptr);
    EXPECT_EQ(f.createTFx("fakegain", "X", nullptr), nullptr);
}

TEST_F(Factory, ChainsShareOneFactoryAndItsEffectsOutliveIt)
{
    put(ORVELLA_FAKE_EFFECT_PLUGIN, "libfxfakeeffects.so");
    TFxCommonData cd;
    fillSource(cd, 64, 40);
    cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(16, 10, 8, 4, 2));

    TFx* survivor = nullptr;
    {
        TfxStack first("first", nullptr);
        TPluginFactory* shared = TfxStack::m_pluginFactory_p;
        ASSERT_NE(shared, nullptr);
        {
            // The inner chain joins the existing factory, and its end must not take that factory
            // away from the first chain.
            TfxStack second("second", nullptr);
            EXPECT_EQ(TfxStack::m_pluginFactory_p, shared);
        }
        EXPECT_EQ(TfxStack::m_pluginFactory_p, shared);

        // Index 9 is past the end of the empty chain and is accepted. Index 0 then puts the gain
        // in front, and the chain relinks so that the lift reads the gain's output.
        TFx* lift = first.addTFx("FakeHalfLift", "Lift", 9);
        TFx* gain = first.addTFx("FakeGain", "Gain", 0);
        ASSERT_NE(lift, nullptr);
        ASSERT_NE(gain, nullptr);
        EXPECT_EQ(gain->parent(), &first);
        EXPECT_EQ(first.tfxPtr(0), gain);
        EXPECT_EQ(lift->inImagePtr(), gain->outImagePtr());
        EXPECT_TRUE(trace.has("TFX created"));
        first.setCommonData(&cd);
        EXPECT_TRUE(first.procOutput({TIm::PREVIEWROI}));
        EXPECT_EQ(first.outImagePtr()->width(TIm::PREVIEWROI), 16);

        // Without a parent this effect is not deleted along with the first chain.
        survivor = shared->createTFx("FakeGain", "Survivor", nullptr);
    }
    EXPECT_EQ(TfxStack::m_pluginFactory_p, nullptr);
    EXPECT_EQ(TfxStack::m_refcount, 0);

    // Made by a factory that is gone, from a library that stayed loaded.
    ASSERT_NE(survivor, nullptr);
    // The count had fallen to 0, so this chain builds a new factory, and the effect from the old
    // one has to run in it.
    TfxStack again("again", nullptr);
    EXPECT_NE(TfxStack::m_pluginFactory_p, nullptr);
    again.insertTFx(survivor, 0);
    again.setCommonData(&cd);
    EXPECT_TRUE(again.procOutput({TIm::PREVIEWROI}));
    EXPECT_EQ(survivor->paramPtr(QString("Gain"))->key(), "Gain");
}
