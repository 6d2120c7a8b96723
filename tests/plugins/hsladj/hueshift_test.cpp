// libhueshift as the engine sees it: loaded from a "filters" folder beside
// this program, reached only through the engine's interfaces.
#include "engine/TFilterPluginIF.h"
#include "engine/TFxCommonData.h"
#include "engine/TFxFullProc.h"
#include "engine/TFxPluginIF.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "pixora/effects/SelectiveColorFilter.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/image/resampling.h"
#include "pixora/primitives/hls.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QVariant>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Trace lines of the plug-in and the engine, kept for inspection.
QStringList* s_lines = nullptr;
// Qt wants a plain function here, which cannot carry the fixture, so the list is reached through
// s_lines. A message is appended and goes no further while this handler is installed.
void keepLine(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    if (s_lines)
        s_lines->append(msg);
}

// Counts lines, not occurrences: a line that holds the text twice adds 1. The match is a
// case-sensitive substring, so the text may leave out whatever stands before it in the line.
int countLines(const QStringList& lines, const QString& text)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(text) ? 1 : 0;
    return n;
}

// The built plug-in copied into a "filters" folder beside this program for
// each test, removed afterwards.
class HueShift : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken from the /proc link of the running program, so the folder does not depend on the
        // working directory the test is started from.
        const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
        m_dir = QDir(exeDir).filePath("filters");
        // An aborted run can leave the folder behind, and QFile::copy refuses to overwrite an
        // existing file, so the old folder has to go before the copy.
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir));
        m_plugin = QDir(m_dir).filePath("libhueshift.so");
        ASSERT_TRUE(QFile::copy(ORVELLA_HUESHIFT_PLUGIN, m_plugin));
        s_lines = &m_lines;
        m_oldHandler = qInstallMessageHandler(keepLine);
    }
    void TearDown() override
    {
        // The handler goes before the list it writes to. TearDown also runs after a failed ASSERT
        // in SetUp; m_oldHandler is then still null, and installing null brings back Qt's default
        // handler.
        qInstallMessageHandler(m_oldHandler);
        s_lines = nullptr;
        QDir(m_dir).removeRecursively();
    }

    // The loader is a temporary, but destroying a QPluginLoader does not unload the library, so
    // the root object outlives this call. Null if the library does not load or its root object
    // lacks the interface.
    TFxPluginIF* plugin() const { return qobject_cast<TFxPluginIF*>(QPluginLoader(m_plugin).instance()); }
    // An effect of our own, outside any chain.
    std::unique_ptr<TFxFullProc> makeEffect() const
    {
        TFxPluginIF* p = plugin();
        // Created without a parent, so the unique_ptr is the sole owner. A missing plug-in or an
        // effect of another class gives an empty pointer, which the tests assert on before they go
        // on.
        return std::unique_ptr<TFxFullProc>(p ? qobject_cast<TFxFullProc*>(p->create("TFxHslAdj", "Adjust", nullptr))
                                              : nullptr);
    }
    // Sees the lines since the last m_lines.clear(); a test that asks about one call clears the
    // list just before it.
    bool traced(const QString& text) const { return countLines(m_lines, text) > 0; }

    QString m_dir;
    QString m_plugin;
    QStringList m_lines;
    QtMessageHandler m_oldHandler = nullptr;
};

// Null when the key belongs to a parameter that is no float slider, such as a group.
TParamFloat* slider(TFx* fx, const char* key)
{
    return qobject_cast<TParamFloat*>(fx->paramPtr(QString(key)));
}

// The order counts: the index is the slider's place on its page and sets the expected order of the
// watched stamps. "Overall" has to stay last, since index 8 is treated apart from the eight
// colours.
const char* const kRanges[9] = {"Reds", "Oranges", "Yellows", "Greens", "Aquas", "Blues", "Purples", "Magentas", "Overall"};

// --- A generated colour chart ---------------------------------------------

const int kPatch = 32;
// With 32-pixel patches the chart is 6 * 32 = 192 wide and 4 * 32 = 128 high. Decimated by 2, a
// patch still has 16 luma pixels and 8 colour samples a side.
const int kCols = 6;
const int kRows = 4;

// Row 0: colours of the reds range, which SelectiveHueReds moves; row 1:
// colours outside it; row 2: a grey spacer; row 3: the greys looked at.
// Half-resolution pixels across an edge between a colour and a very
// different luma come back with another luma, and a changed pixel bleeds
// into the bilateral grid's cells at lumas near its own: the spacer keeps
// such edges away from the greys, whose lumas keep away from the spacer's.
const std::array<cv::Vec3w, kCols * kRows> kChart = {{
    {56000, 6000, 5000},   {52000, 8000, 20000},  {40000, 12000, 14000}, {48000, 30000, 20000},
    {60000, 30000, 35000}, {58000, 20000, 8000},  {9000, 50000, 12000},  {8000, 52000, 50000},
    {7000, 9000, 56000},   {10000, 40000, 30000}, {30000, 56000, 30000}, {20000, 10000, 50000},
    {30000, 30000, 30000}, {30000, 30000, 30000}, {30000, 30000, 30000}, {30000, 30000, 30000},
    {30000, 30000, 30000}, {30000, 30000, 30000}, {3000, 3000, 3000},    {8000, 8000, 8000},
    {13000, 13000, 13000}, {48000, 48000, 48000}, {55000, 55000, 55000}, {62000, 62000, 62000},
}};
const int kRedPatch = 0;
// 3 * kCols, the first patch of row 3; the greys run from here to 23.
const int kFirstGrey = 18;

void loadChart(TPImage& full)
{
    const int w = kCols * kPatch, h = kRows * kPatch;
    std::vector<cv::Mat> rgb(3);
    for (cv::Mat& m : rgb)
        m.create(h, w, CV_16UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Patches are numbered row by row. Pixel x = 70, y = 40 gives (40 / 32) * 6 + 70 / 32
            // = 8, the blue {7000, 9000, 56000}.
            const cv::Vec3w c = kChart[(y / kPatch) * kCols + x / kPatch];
            for (int k = 0; k < 3; ++k)
                rgb[k].at<uint16_t>(y, x) = c[k];
        }
    // The call gets the first row of each plane with a width and height but no stride, so it
    // relies on the planes being continuous, as freshly created matrices are.
    unsigned short* planes[3] = {rgb[0].ptr<unsigned short>(), rgb[1].ptr<unsigned short>(),
                                 rgb[2].ptr<unsigned short>()};
    full.convertFrompRGB(planes, w, h, 0);
}

// The middle of patch p in a component image of decimation dec covering the
// whole chart: a rectangle of the luma and one of the colour planes.
struct PatchMiddle {
    // Both rectangles cover the same area of the picture; half is in samples of Dr and Db, which
    // have half the luma's resolution.
    cv::Rect full, half;
};
PatchMiddle patchMiddle(int p, int dec)
{
    // Keeps the middle half of the patch in each direction, a quarter of its size away from the
    // borders. Patch 0 at dec 1: centre 16, r = 8, so full is (8, 8, 16, 16) and half is (4, 4, 8,
    // 8). At dec 2 these become (4, 4, 8, 8) and (2, 2, 4, 4).
    const int size = kPatch / dec, cx = (p % kCols) * size + size / 2, cy = (p / kCols) * size + size / 2;
    const int r = size / 4;
    return {cv::Rect(cx - r, cy - r, 2 * r, 2 * r), cv::Rect(cx / 2 - r / 2, cy / 2 - r / 2, r, r)};
}

cv::Vec3d patchMean(const TPImage& im, int p, int dec)
{
    const PatchMiddle m = patchMiddle(p, dec);
    // In the order Y, Dr, Db, which hueOf takes as its input.
    return {cv::mean(im.m_Y(m.full))[0], cv::mean(im.m_Dr(m.half))[0], cv::mean(im.m_Db(m.half))[0]};
}

double patchDiff(const TPImage& a, const TPImage& b, int p, int dec)
{
    const PatchMiddle m = patchMiddle(p, dec);
    // The worst single sample of the three planes, in 16-bit codes, so a local change cannot hide
    // in an average.
    return std::max({maxAbsDiff(a.m_Y(m.full), b.m_Y(m.full)), maxAbsDiff(a.m_Dr(m.half), b.m_Dr(m.half)),
                     maxAbsDiff(a.m_Db(m.half), b.m_Db(m.half))});
}

// Hue in degrees of a Y, Dr, Db triple.
double hueOf(const cv::Vec3d& ydrdb)
{
    // Dr and Db hold half of R - Y and B - Y around 32768, so R = Y + 2 * (Dr - 32768). A grey
    // with Y = 30000 and Dr = 32768 gives 30000 + 65536 - 65536 = 30000.
    const double r = ydrdb[0] + 2 * ydrdb[1] - 65536, b = ydrdb[0] + 2 * ydrdb[2] - 65536;
    // Green has no plane of its own; it is what remains of Y = 0.299 R + 0.587 G + 0.114 B.
    const double g = (ydrdb[0] - 0.299 * r - 0.114 * b) / 0.587;
    // Strong colours can come out slightly below 0 or above 65535 here; the cast clamps them
    // instead of letting them wrap.
    const uint16_t rgb[3] = {cv::saturate_cast<uint16_t>(r), cv::saturate_cast<uint16_t>(g),
                             cv::saturate_cast<uint16_t>(b)};
    uint16_t hls[3];
    prim::rgbToHlsPixel(rgb, hls);
    // The full 16-bit range stands for one turn: 65535 / 6 = 10922.5 would be 60 degrees.
    return hls[0] * 360.0 / 65535.0;
}

double planeDiff(const TPImage& a, const TPImage& b)
{
    return std::max({maxAbsDiff(a.m_Y, b.m_Y), maxAbsDiff(a.m_Dr, b.m_Dr), maxAbsDiff(a.m_Db, b.m_Db)});
}

} // namespace

// --- Plug-in object -----------------------------------------------------------

TEST_F(HueShift, PluginObjectListsAndMakesOneType)
{
    QPluginLoader loader(m_plugin);
    QObject* root = loader.instance();
    ASSERT_NE(root, nullptr) << loader.errorString().toStdString();
    // A second loader for the same file hands out the same root object, which is what lets
    // plugin() make a new loader on each call.
    EXPECT_EQ(QPluginLoader(m_plugin).instance(), root);
    EXPECT_STREQ(root->metaObject()->className(), "TIFHslAdj");
    // The root object answers for the effect interface alone, not for the filter one.
    EXPECT_EQ(root->qt_metacast(TFilterPluginIF_iid), nullptr);
    TFxPluginIF* p = qobject_cast<TFxPluginIF*>(root);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(root->qt_metacast(TFxPluginIF_iid), static_cast<void*>(p));
    // The interface is a base at another address than the QObject, so a pointer has to go through
    // qobject_cast or qt_metacast; reinterpreting the root pointer would call into the wrong
    // place.
    EXPECT_NE(static_cast<void*>(p), static_cast<void*>(root));

    EXPECT_EQ(p->tfxs(), QStringList({"TFxHslAdj"}));
    QObject owner;
    // Type names match exactly: other case, an empty name or a trailing space give null, not a
    // default effect.
    for (const char* wrong : {"tfxhsladj", "", "TFxHslAdj "})
        EXPECT_EQ(p->create(wrong, "Adjust", &owner), nullptr) << wrong;
    // Each call makes a new effect. Both belong to owner and are deleted with it at the end of the
    // test.
    TFx* a = p->create("TFxHslAdj", "Adjust", &owner);
    TFx* b = p->create("TFxHslAdj", "Adjust", &owner);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->objectName(), "Adjust");
    EXPECT_EQ(a->parent(), &owner);
    EXPECT_STREQ(a->metaObject()->className(), "TFxHslAdj");
    EXPECT_STREQ(a->metaObject()->superClass()->className(), "TFxFullProc");

    // Through the engine's factory, beside this program.
    TfxStack stack("stack", nullptr);
    EXPECT_NE(stack.addTFx("TFxHslAdj", "Adjust", 0), nullptr);
}

TEST_F(HueShift, PropertiesAndParameterTree)
{
    auto fx = makeEffect();
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->property("name").toString(), "HUE / SAT / LUM");
    EXPECT_EQ(fx->property("version").toString(), "1.0.0");
    // The type is checked apart from the value because toBool() would turn a string such as "true"
    // into true as well.
    EXPECT_EQ(fx->property("hasLucky").type(), QVariant::Bool);
    EXPECT_TRUE(fx->property("hasLucky").toBool());
    EXPECT_TRUE(fx->property("noPreproc").toBool());
    EXPECT_TRUE(fx->property("canDoHalfProc").toBool());
    EXPECT_EQ(fx->property("shortDesc").toString(), "");
    EXPECT_EQ(fx->property("longDesc").toString(), "");
    EXPECT_FALSE(fx->property("www").toString().isEmpty());

    ASSERT_EQ(fx->numParams(), 2);
    EXPECT_EQ(fx->paramPtr(0)->key(), "TFxCommon");
    auto* selective = qobject_cast<TParamGroup*>(fx->paramPtr(1));
    ASSERT_NE(selective, nullptr);
    EXPECT_EQ(selective->key(), "Selective");
    EXPECT_EQ(selective->name(), "HSL Filter");
    EXPECT_EQ(selective->type(), "TABGROUP");
    EXPECT_EQ(selective->desc(), "Adjust individual color ranges in your photo. To display which group \n"
                                 "to work in, click on the Hue, Saturation or Luminance button.");
    EXPECT_TRUE(selective->enabled());
    EXPECT_FALSE(selective->expanded());

    // Pages stand in the tree as Hue, Sat, Lum, whereas the stamps are watched in the order Lum,
    // Sat, Hue.
    const char* const pages[3] = {"SelectiveHue", "SelectiveSat", "SelectiveLum"};
    const char* const pageNames[3] = {"Hue", "Sat", "Lum"};
    const char* const suffix[3] = {"HUE", "SAT", "LUM"};
    const char* const colours[8] = {"RED", "ORANGE", "YELLOW", "GREEN", "AQUA", "BLUE", "PURPLE", "MAGENTA"};
    ASSERT_EQ(selective->numParams(), 3);
    int sliders = 0;
    for (int p = 0; p < 3; ++p) {
        auto* page = qobject_cast<TParamGroup*>(selective->paramPtr(p));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->key(), pages[p]);
        EXPECT_EQ(page->name(), pageNames[p]);
        EXPECT_EQ(page->type(), "TABPAGE");
        ASSERT_EQ(page->numParams(), 9);
        for (int k = 0; k < 9; ++k) {
            auto* s = qobject_cast<TParamFloat*>(page->paramPtr(k));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->key(), QString(pages[p]) + kRanges[k]);
            // Colour sliders name both range and page, for instance SLIDER_BLUE_SAT for k = 5 on
            // page 1; the ninth has the same type on the three pages.
            EXPECT_EQ(s->type(), k < 8 ? QString("SLIDER_%1_%2").arg(colours[k], suffix[p]) : QString("SLIDER_OVERALL"));
            EXPECT_EQ(s->value(), 0.0f);
            EXPECT_EQ(s->vmin(), -1.0f);
            EXPECT_EQ(s->vmax(), 1.0f);
            EXPECT_TRUE(s->bDefault());
            // A lookup by key from the effect reaches through the group and its page to the same
            // object, which the other tests rely on when they call slider().
            EXPECT_EQ(slider(fx.get(), s->key().toLatin1().constData()), s);
            ++sliders;
        }
    }
    EXPECT_EQ(sliders, 27);
    auto* hue = qobject_cast<TParamGroup*>(selective->paramPtr(0));
    // The texts are compared with their spaces: a trailing one for blue, a leading one for purple.
    EXPECT_EQ(hue->paramPtr(5)->desc(), "Adjust the hue of blue color. ");
    EXPECT_EQ(hue->paramPtr(6)->desc(), " Adjust the hue of purple color.");
    // Values beyond the range are clamped, not refused: 1.5 becomes 1.0.
    slider(fx.get(), "SelectiveLumOverall")->setValue(1.5f);
    EXPECT_EQ(slider(fx.get(), "SelectiveLumOverall")->value(), 1.0f);
}

TEST_F(HueShift, WatchesTwentyNineStampsInOrder)
{
    auto fx = makeEffect();
    ASSERT_NE(fx, nullptr);
    TPImage in(8, 6), out(0, 0);
    fx->setTPImageDepends(TIm::PREVIEWROI, in, out);
    // One stamp for the input, one for the group and 9 ranges * 3 pages make 29. The ranges are
    // the outer loop, so the list starts with the three sliders of Reds.
    std::vector<const TUid*> expected = {in.m_uid, fx->paramPtr(QString("Selective"))->uid()};
    for (const char* range : kRanges)
        for (const char* page : {"SelectiveLum", "SelectiveSat", "SelectiveHue"})
            expected.push_back(fx->paramPtr(QString(page) + range)->uid());
    // Pointers are compared, so the list has to hold the very stamps of the parameters, not copies
    // with equal ids.
    EXPECT_EQ(out.m_depends.m_uids, expected);
    ASSERT_EQ(out.m_depends.size(), 29);

    // clean() records the present state and clearUids() empties the list. Declaring the same
    // stamps again must not make the image dirty, or a repeated declaration would force a new
    // computation.
    out.m_depends.clean(nullptr);
    out.m_depends.clearUids();
    fx->setTPImageDepends(TIm::PREVIEWROI, in, out);
    EXPECT_FALSE(out.m_depends.dirty(nullptr));
    // Page flags are neither watched nor read; the group's enable flag is.
    qobject_cast<TParamGroup*>(fx->paramPtr(QString("SelectiveHue")))->setEnable(false);
    // Expanding the group changes how it is shown and no pixel, so it must not cost a new
    // computation.
    qobject_cast<TParamGroup*>(fx->paramPtr(QString("Selective")))->setExpand(true);
    EXPECT_FALSE(out.m_depends.dirty(nullptr));
    qobject_cast<TParamGroup*>(fx->paramPtr(QString("Selective")))->setEnable(false);
    EXPECT_TRUE(out.m_depends.dirty(nullptr));
}

// --- The processing entry, called directly ------------------------------------

namespace {

// A small chart of odd size in a component image of its own.
void chartImage(TPImage& im, int w, int h)
{
    im.create(w, h, false);
    // The fixed seed gives the same picture on each run. For 37 x 23 pixels the luma stays between
    // 7100 and 40700, so nothing is clipped.
    cv::RNG rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im.m_Y.at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(8000 + 700 * x + 300 * y + rng.uniform(-900, 900));
    for (int y = 0; y < im.m_Dr.rows; ++y)
        for (int x = 0; x < im.m_Dr.cols; ++x) {
            // The colour planes swing by 9000 around the neutral 32768, which brings in many
            // different hues.
            im.m_Dr.at<uint16_t>(y, x) = static_cast<uint16_t>(32768 + 9000 * std::sin(0.4 * x + 0.9 * y));
            im.m_Db.at<uint16_t>(y, x) = static_cast<uint16_t>(32768 + 9000 * std::cos(0.5 * x - 0.3 * y));
        }
    im.m_dec = 1;
    // Writing pixels directly does not touch the stamp, so the image gets a new id by hand.
    im.m_uid->update();
}

// The half-resolution colour work step by step over whole planes.
void halfRoad(const TPImage& in, const SelectiveColorFilter::SelectiveColorParameters& lum,
              const SelectiveColorFilter::SelectiveColorParameters& sat,
              const SelectiveColorFilter::SelectiveColorParameters& hue,
              const SelectiveColorFilter::OverallParameters& overall, std::vector<cv::Mat>& ydrdb)
{
    // The luma is brought to the size of the colour planes first, since the conversion to RGB
    // needs three planes of equal size.
    cv::Mat halfY(in.m_Dr.size(), CV_16UC1);
    downSize2X(in.m_Y, halfY, 4);
    // Cloned because the last step writes the result into these planes; matrices sharing data with
    // the input would change it.
    ydrdb = {halfY, in.m_Dr.clone(), in.m_Db.clone()};
    std::vector<cv::Mat> rgb = {cv::Mat(halfY.size(), CV_16UC1), cv::Mat(halfY.size(), CV_16UC1),
                                cv::Mat(halfY.size(), CV_16UC1)};
    TPImage::YDRDB2RGB(ydrdb, rgb);
    cv::Mat rgbIm, hls;
    cv::merge(rgb, rgbIm);
    prim::rgbToHls16u(rgbIm, hls);
    // Half-widths and centres in degrees, one column per colour range. Neighbours share their
    // slopes: reds are flat up to 2.5 + 7.5 = 10 and end at 2.5 + 27.5 = 30, while oranges start
    // at 35 - 25 = 10 and are flat from 35 - 5 = 30.
    const float outer[8] = {27.5f, 25.0f, 22.5f, 47.5f, 35.0f, 42.5f, 20.0f, 40.0f};
    const float center[8] = {2.5f, 35.0f, 62.5f, 112.5f, 175.0f, 232.5f, 275.0f, 315.0f};
    const float inner[8] = {7.5f, 5.0f, 2.5f, 27.5f, 15.0f, 22.5f, 0.0f, 20.0f};
    SelectiveColorFilter filter;
    filter.setupLUT16UTrapezoid(8, outer, center, inner);
    filter.procInHLSSpaceSimple(hls, lum, sat, hue, overall);
    prim::hlsToRgb16u(hls, rgbIm);
    cv::split(rgbIm, rgb);
    TPImage::RGB2YDRDB(rgb, ydrdb);
}

} // namespace

TEST_F(HueShift, DecisionsOfTheProcessingEntry)
{
    auto fx = makeEffect();
    ASSERT_NE(fx, nullptr);
    TPImage in(0, 0), out(0, 0);
    chartImage(in, 37, 23);
    auto declare = [&] {
        out.m_depends.clearUids();
        fx->setTPImageDepends(TIm::FULLIMAGE, in, out);
    };
    // The entry decides by the stamps declared here, so this comes before the first request.
    declare();

    // First request: every stamp new; all sliders at 0 pass the input through.
    EXPECT_TRUE(fx->procFullYHalfDrDb(TIm::FULLIMAGE, in, out));
    EXPECT_TRUE(traced("<- Passthrough: parameters are default"));
    // A passthrough shares the input's planes and takes over its id instead of copying pixels.
    EXPECT_EQ(out.m_Y.data, in.m_Y.data);
    EXPECT_EQ(out.m_Dr.data, in.m_Dr.data);
    EXPECT_EQ(out.m_uid->id(), in.m_uid->id());
    m_lines.clear();
    EXPECT_TRUE(fx->procFullYHalfDrDb(TIm::FULLIMAGE, in, out));
    EXPECT_TRUE(traced("<- NO change. do nothing"));

    // Switched off: only the group's stamp is recorded, so a slider change
    // passes through again.
    auto* group = qobject_cast<TParamGroup*>(fx->paramPtr(QString("Selective")));
    group->setEnable(false);
    slider(fx.get(), "SelectiveSatBlues")->setValue(0.5f);
    // The second round changes nothing in between and must still pass through rather than report
    // no change, because the slider's stamp stays unrecorded while the group is off.
    for (int i = 0; i < 2; ++i) {
        m_lines.clear();
        EXPECT_TRUE(fx->procFullYHalfDrDb(TIm::FULLIMAGE, in, out));
        EXPECT_TRUE(traced("<- Passthrough: group disable "));
    }
    group->setEnable(true);
    slider(fx.get(), "SelectiveSatBlues")->setValue(0.0f);

    // Within a thousandth of the range counts as default.
    slider(fx.get(), "SelectiveHueGreens")->setValue(0.0015f);
    m_lines.clear();
    EXPECT_TRUE(fx->procFullYHalfDrDb(TIm::FULLIMAGE, in, out));
    EXPECT_TRUE(traced("<- Passthrough: parameters are default"));

    const TPImage before = in.clone();
    // The range from -1 to 1 is 2 wide, so the limit is 0.002: 0.0015 still counted as 0, 0.0025
    // starts the computation.
    slider(fx.get(), "SelectiveHueGreens")->setValue(0.0025f);
    m_lines.clear();
    EXPECT_TRUE(fx->procFullYHalfDrDb(TIm::FULLIMAGE, in, out));
    // The colour work runs nested in the entry, so its start and end lines stand between those of
    // the entry. The count is asserted because the indices below depend on it.
    ASSERT_EQ(m_lines.size(), 4);
    EXPECT_TRUE(m_lines[0].contains("procFullYHalfDrDb : <- start compute"));
    EXPECT_TRUE(m_lines[1].contains("procHalfYDrDbSimple : <- start compute"));
    EXPECT_TRUE(m_lines[2].contains("procHalfYDrDbSimple :  - tmr.proc6 done"));
    EXPECT_TRUE(m_lines[3].contains("procFullYHalfDrDb :  - tmr.proc6 done"));
    // After the passthrough out still shared the input's planes. Computing has to give it planes
    // and an id of its own, or it would write over the input.
    EXPECT_NE(out.m_Y.data, in.m_Y.data);
    EXPECT_NE(out.m_uid->id(), in.m_uid->id());
    EXPECT_EQ(out.m_Y.size(), in.m_Y.size());
    // Odd sizes round up: 37 gives 19 and 23 gives 12.
    EXPECT_EQ(out.m_Dr.size(), cv::Size(19, 12));
    EXPECT_FALSE(out.m_depends.dirty(nullptr));
    EXPECT_EQ(planeDiff(in, before), 0.0);
    EXPECT_EQ(in.m_uid->id(), before.m_uid->id());
}

TEST_F(HueShift, ColourPlanesFollowTheSlidersScaling)
{
    auto fx = makeEffect();
    ASSERT_NE(fx, nullptr);
    TPImage in(0, 0), out(0, 0);
    chartImage(in, 41, 30);
    // Colour in blocks of 4 x 4 half samples: inside a block the colour work
    // takes each sample's own colour and hue (its neighbours are alike), so
    // the whole-plane rule below holds there exactly.
    for (cv::Mat* c : {&in.m_Dr, &in.m_Db})
        for (int y = c->rows - 1; y >= 0; --y)
            for (int x = c->cols - 1; x >= 0; --x)
                c->at<uint16_t>(y, x) = c->at<uint16_t>(y / 4 * 4, x / 4 * 4);
    // The blocks were written without a new id for the input; none is needed, as out has no
    // earlier run to compare with.
    fx->setTPImageDepends(TIm::FULLIMAGE, in, out);
    // A range hue of 1 is a sixth of a turn, the overall hue a third; lightness
    // is scaled by 0.85, saturation taken as it is.
    slider(fx.get(), "SelectiveHueReds")->setValue(1.0f);
    slider(fx.get(), "SelectiveHueOverall")->setValue(-0.4f);
    slider(fx.get(), "SelectiveLumGreens")->setValue(-1.0f);
    slider(fx.get(), "SelectiveLumOverall")->setValue(0.3f);
    slider(fx.get(), "SelectiveSatBlues")->setValue(0.5f);
    slider(fx.get(), "SelectiveSatOverall")->setValue(-0.25f);
    ASSERT_TRUE(fx->procFullYHalfDrDb(TIm::FULLIMAGE, in, out));

    SelectiveColorFilter::SelectiveColorParameters lum = {}, sat = {}, hue = {};
    // 1 / 3 * 0.5 is a sixth of a turn, 60 degrees. The products are kept in float because the
    // planes are compared for equality below.
    hue.reds = (1.0f * 0.33333334f) * 0.5f;
    lum.greens = -1.0f * 0.85f;
    sat.blues = 0.5f;
    // In the order lightness, saturation, hue: 0.255, -0.25 and -0.1333 of a turn, which is -48
    // degrees.
    const SelectiveColorFilter::OverallParameters overall = {0.3f * 0.85f, -0.25f, -0.4f * 0.33333334f};
    // The whole-plane road with the sliders, less the same road with every
    // slider at 0, on the input's own colour planes: the road's round trip
    // alone moves no colour.
    std::vector<cv::Mat> moved, still;
    halfRoad(in, lum, sat, hue, overall, moved);
    halfRoad(in, {}, {}, {}, {}, still);
    for (int p = 1; p < 3; ++p) {
        const cv::Mat& src = p == 1 ? in.m_Dr : in.m_Db;
        cv::Mat sum;
        // Signed 32 bits, because the difference of the two roads can be negative; the conversion
        // to 16 bits at the end clamps.
        src.convertTo(sum, CV_32S);
        cv::Mat a, b;
        moved[p].convertTo(a, CV_32S);
        still[p].convertTo(b, CV_32S);
        // For example, 40000 in the input, 41500 moved and 39998 still give 40000 + 41500 - 39998
        // = 41502.
        sum = sum + a - b;
        cv::Mat expect;
        sum.convertTo(expect, CV_16U);
        const cv::Mat& got = p == 1 ? out.m_Dr : out.m_Db;
        // Samples at 1 and 2 within a block have neighbours of the same block on each side. In
        // planes of 21 x 15 that leaves 10 columns and 7 rows, 70 samples; the count shows that
        // the loop did compare something.
        int inner = 0;
        for (int y = 0; y < got.rows; ++y)
            for (int x = 0; x < got.cols; ++x)
                if (y % 4 == 1 || y % 4 == 2)
                    if ((x % 4 == 1 || x % 4 == 2) && x + 1 < got.cols && y + 1 < got.rows) {
                        EXPECT_EQ(got.at<uint16_t>(y, x), expect.at<uint16_t>(y, x)) << p << " " << x << " " << y;
                        ++inner;
                    }
        EXPECT_GT(inner, 40);
    }
    // Guards against a match in which neither side moved.
    EXPECT_GT(maxAbsDiff(out.m_Dr, in.m_Dr), 1000.0);
}

TEST_F(HueShift, RejectsDecimationZero)
{
    auto fx = makeEffect();
    ASSERT_NE(fx, nullptr);
    TPImage in(0, 0), out(0, 0);
    chartImage(in, 20, 14);
    in.m_dec = 0;
    fx->setTPImageDepends(TIm::PREVIEWROI, in, out);
    // A slider off its default, so that the call cannot end as a passthrough.
    slider(fx.get(), "SelectiveSatOverall")->setValue(0.5f);
    EXPECT_FALSE(fx->procFullYHalfDrDb(TIm::PREVIEWROI, in, out));
    EXPECT_TRUE(traced("<- decimation must be at least 1"));
    // A refused request leaves the stamps unrecorded, so the next one does not take the output for
    // finished.
    EXPECT_TRUE(out.m_depends.dirty(nullptr));
}

// --- Through an effect chain --------------------------------------------------

TEST_F(HueShift, ChartAtFullSizeAndAsADecimatedPreview)
{
    TFxCommonData cd;
    TPImage& source = *cd.m_im_p->m_cims[TIm::FULLIMAGE];
    loadChart(source);
    // 96 x 64 pixels at decimation 2 show the whole chart, as patchMiddle expects. The preview is
    // made from the full image, so the chart is loaded first.
    ASSERT_TRUE(cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(kCols * kPatch / 2, kRows * kPatch / 2, 0, 0, 2)));
    const QSet<TIm::CImId> both = {TIm::FULLIMAGE, TIm::PREVIEWROI};
    const int decs[2] = {1, 2};
    const TIm::CImId cids[2] = {TIm::FULLIMAGE, TIm::PREVIEWROI};

    TfxStack stack("stack", nullptr);
    TFx* fx = stack.addTFx("TFxHslAdj", "Adjust", 0);
    ASSERT_NE(fx, nullptr);
    stack.setCommonData(&cd);

    ASSERT_TRUE(stack.procOutput(both));
    EXPECT_EQ(countLines(m_lines, "<- Passthrough: parameters are default"), 2);
    for (TIm::CImId cid : cids)
        EXPECT_EQ(planeDiff(*stack.outImagePtr()->m_cims[cid], *cd.m_im_p->m_cims[cid]), 0.0) << cid;

    slider(fx, "SelectiveHueReds")->setValue(1.0f);
    m_lines.clear();
    ASSERT_TRUE(stack.procOutput(both));
    EXPECT_EQ(countLines(m_lines, "procFullYHalfDrDb : <- start compute"), 2);
    for (int i = 0; i < 2; ++i) {
        const TPImage& in = *cd.m_im_p->m_cims[cids[i]];
        const TPImage& out = *stack.outImagePtr()->m_cims[cids[i]];
        const double before = hueOf(patchMean(in, kRedPatch, decs[i]));
        const double after = hueOf(patchMean(out, kRedPatch, decs[i]));
        // The patch starts at about 60 * (6000 - 5000) / (56000 - 5000) = 1.2 degrees, on the flat
        // part of the reds range.
        EXPECT_LT(before, 5.0);
        // The slider asks for 60 degrees and the check for half of that. From 1.2 degrees the hue
        // does not pass 360, so a plain difference will do.
        EXPECT_GT(after - before, 30.0) << "dec " << decs[i];
        for (int p = kFirstGrey; p < kFirstGrey + kCols; ++p)
            EXPECT_LE(patchDiff(in, out, p, decs[i]), 1.0) << "grey " << p << " dec " << decs[i];
    }
    // A deep copy, since the next runs write to the stack's output.
    const TPImage computed = stack.outImagePtr()->m_cims[TIm::PREVIEWROI]->clone();

    // Cancelled during the recombination: false; the next run computes again.
    slider(fx, "SelectiveHueReds")->setValue(0.5f);
    // Reports count once the colour work has logged its end, and the third one cancels, which
    // places the cancel inside the recombination.
    int reportsAfterColourWork = 0;
    QMetaObject::Connection c = QObject::connect(fx, &TFx::progress, [&](int) {
        if (countLines(m_lines, "procHalfYDrDbSimple :  - tmr.proc6 done") > 0 && ++reportsAfterColourWork == 3)
            stack.cancelProc();
    });
    // Without this the end line of the earlier run would still be in the list, and the cancel
    // would come too early.
    m_lines.clear();
    EXPECT_FALSE(stack.procOutput({TIm::PREVIEWROI}));
    EXPECT_TRUE(traced("<- Canceled"));
    QObject::disconnect(c);
    slider(fx, "SelectiveHueReds")->setValue(1.0f);
    m_lines.clear();
    ASSERT_TRUE(stack.procOutput({TIm::PREVIEWROI}));
    EXPECT_TRUE(traced("procFullYHalfDrDb : <- start compute"));
    // Back at 1.0, the result must equal the one computed before the cancelled run at 0.5, so that
    // run left nothing behind that shows.
    EXPECT_EQ(planeDiff(*stack.outImagePtr()->m_cims[TIm::PREVIEWROI], computed), 0.0);
}
