/*
 * Tests the built-in kinds of filter: source, sink, effect base and the top level that holds a
 * source, a drawing child and a sink. A picture enters through setImage, travels over connected
 * ports as separate Y, C and M images and is put together again when the sink runs. Some children
 * are scripts looked up in a "filters" folder beside the executable. The fixture empties that
 * folder around each test, and a test that needs a script writes it before it creates the context
 * and the filter, since the child is already there when the constructor returns.
 */
#include "engine/TFilterContext.h"
#include "engine/TFilterFX.h"
#include "engine/TFilterSink.h"
#include "engine/TFilterSrc.h"
#include "engine/TFilterToplevelA.h"
#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "fakes.h"
#include "graphfakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Red and green wrap at 256, so at x = 7 red is 280 - 256 = 24. Blue stays at 200.
QImage picture(int w, int h, QImage::Format format)
{
    QImage im(w, h, format);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            im.setPixelColor(x, y, QColor(40 * x % 256, 30 * y % 256, 200, 255));
    }
    return im;
}

// An effect that does no work, so that the tests see just what the base class sets up. layerblend
// opens the base's pointer to them.
struct FxYCM : TFilterFX {
    using TFilterFX::TFilterFX;
    QString proc() override { return QString(); }
    TFilter* layerblend() const { return m_layerblend_p; }
};

class Kinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        // The link leads to the running binary, which makes the folder independent of the current
        // directory.
        const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
        m_dir = QDir(exeDir).filePath("filters");
        // A run that was broken off may have left scripts behind, and a stray one would give a
        // child to a test that expects none.
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir));
    }
    void TearDown() override { QDir(m_dir).removeRecursively(); }
    void write(const QString& name, const QByteArray& text) const
    {
        QFile f(QDir(m_dir).filePath(name));
        // A failing ASSERT leaves this helper only; the test itself goes on and is marked as
        // failed. The file is closed, and so flushed, when f goes out of scope.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString m_dir;
    TraceCapture trace;
};

} // namespace

TEST_F(Kinds, SourceSizesAndSinkConversions)
{
    QObject root;
    // The filters belong to root and are deleted with it.
    auto* src = new TFilterSrc("src", &root);
    auto* sink = new TFilterSink("sink", &root);
    EXPECT_EQ(src->outports(), QStringList({"outY", "outC", "outM"}));
    EXPECT_EQ(sink->inports(), QStringList({"inY", "inC", "inM"}));
    EXPECT_FALSE(src->setImage(QImage()));
    EXPECT_TRUE(src->setImage(QString("nofile.png")));
    ASSERT_TRUE(src->setImage(picture(3, 3, QImage::Format_RGB888)));
    const TFilter* csrc = src;
    EXPECT_EQ(csrc->outImagePtr("outY")->size(), (TSize{3, 3}));
    // Colour and mask have half the size, rounded up: 3 becomes 2.
    EXPECT_EQ(csrc->outImagePtr("outC")->size(), (TSize{2, 2}));
    EXPECT_EQ(csrc->outImagePtr("outM")->size(), (TSize{2, 2}));

    ASSERT_TRUE(sink->inportPtr("inY")->connectTo(src->outportPtr("outY")));
    ASSERT_TRUE(sink->inportPtr("inC")->connectTo(src->outportPtr("outC")));
    // Two of three inputs are not enough: proc answers with a text and no image is made.
    EXPECT_EQ(sink->proc(), "Inport all need to be connected");
    EXPECT_TRUE(sink->image().isNull());
    ASSERT_TRUE(sink->inportPtr("inM")->connectTo(src->outportPtr("outM")));
    EXPECT_EQ(sink->proc(), "");
    const QImage first = sink->image();
    ASSERT_EQ(first.size(), QSize(3, 3));
    // A successful run uses up the change mark of the inputs.
    EXPECT_FALSE(sink->bInsChanged());

    // Same size again: no reallocation, so the sink sees no change.
    ASSERT_TRUE(src->setImage(picture(3, 3, QImage::Format_ARGB32).mirrored()));
    EXPECT_EQ(sink->proc(), "");
    // The mirrored picture has other pixels, yet the sink keeps its first image, because it goes
    // by the reallocation of its inputs. The 5 x 4 picture below forces one.
    EXPECT_EQ(sink->image(), first);
    ASSERT_TRUE(src->setImage(picture(5, 4, QImage::Format_ARGB32)));
    EXPECT_EQ(sink->proc(), "");
    EXPECT_EQ(sink->image().size(), QSize(5, 4));
}

TEST_F(Kinds, BasesCreateTheirPorts)
{
    QObject root;
    // The parent is a plain QObject without a provider to ask, so the effect gets its six ports
    // but no layer blend.
    auto* fx = new FxYCM("fx", &root);
    EXPECT_EQ(fx->filters(), QStringList({"inY", "outY", "inC", "outC", "inM", "outM"}));
    EXPECT_TRUE(fx->inportPtr("inC")->bOptional());
    EXPECT_FALSE(fx->inportPtr("inM")->bOptional());
    EXPECT_TRUE(fx->outportPtr("outM")->bOwnImage());
    EXPECT_EQ(fx->layerblend(), nullptr);
}

TEST_F(Kinds, ToplevelWithoutADrawingProviderAnswersAnError)
{
    // The folder is empty here, so no drawing child can be found.
    TFilterContext ctx(nullptr);
    auto* top = new TFilterToplevelA("a", &ctx);
    EXPECT_EQ(top->toplevelFilterPtr(), nullptr);
    EXPECT_TRUE(top->proc().startsWith("ERROR - TFilterToplevelA"));
    EXPECT_TRUE(top->setImage(picture(4, 4, QImage::Format_ARGB32)));
    // Running without the child must be harmless and leave the sink without an image.
    top->getImage();
    EXPECT_TRUE(top->sink()->image().isNull());
}

TEST_F(Kinds, ToplevelRunsItsDrawingChild)
{
    // The drawing child passes the source's mask through and reports a text.
    write("TFDrawMask.js", "function TFSETUP() { var f = TFILTER; f.createInport('inY', 'Y');"
                           " f.createInport('inC', 'C'); f.createInport('inM', 'M'); f.createOutport('outM', 'M');"
                           " f.outM.connectTo(f.inM); }\n"
                           "function TFPROC() { return 'drawn'; }\n");
    TFilterContext ctx(nullptr);
    auto* top = new TFilterToplevelA("a", &ctx);
    ASSERT_NE(top->toplevelFilterPtr(), nullptr);
    EXPECT_EQ(top->proc(), "drawn");
    const QImage in = picture(6, 4, QImage::Format_ARGB32);
    ASSERT_TRUE(top->setImage(in));
    top->getImage();
    const QImage out = top->sink()->image();
    ASSERT_EQ(out.size(), in.size());
    // Grey values are compared with room for 12 levels, since colour passes through at half size
    // and neighbouring columns share it.
    for (int x = 0; x < 6; ++x)
        EXPECT_NEAR(qGray(out.pixel(x, 1)), qGray(in.pixel(x, 1)), 12) << x;
}

TEST_F(Kinds, EffectBaseTakesItsLayerBlendFromTheProvider)
{
    write("TLayerModes.js", "function TFSETUP() { TFILTER.createInport('inY', 'Y');"
                            " TFILTER.createInport('blendY', 'Y'); TFILTER.createOutport('outY', 'Y'); }\n"
                            "function TFPROC() { return 'blended'; }\n");
    TFilterContext ctx(nullptr);
    auto* fx = new FxYCM("fx", &ctx);
    TFilter* blend = fx->layerblend();
    // The blend filter is a QObject child of the effect under a fixed name: it can be found by
    // that name and is deleted with the effect.
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->objectName(), "layerblend");
    EXPECT_EQ(blend->parent(), fx);
    EXPECT_EQ(fx->filterPtr("layerblend"), blend);
    EXPECT_EQ(blend->inports(), QStringList({"inY", "blendY", "outY"}));
    EXPECT_EQ(blend->proc(), "blended");
}
