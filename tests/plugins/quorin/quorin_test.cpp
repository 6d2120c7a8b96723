// libquorin as the engine sees it (loaded from a "filters" folder beside this
// program, with libhueshift after it in the chain), and its effect class
// built in for the decomposition.
#include "app/shell/KvParamSlots.h"
#include "engine/TFxCommonData.h"
#include "engine/TFxPluginIF.h"
#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "engine/TRoi.h"
#include "engine/TfxStack.h"
#include "pixora/image/TPImage.h"
#include "plugins/quorin/TFxQuorin.h"
#include "pixora/tone/TLut16U.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>

#include <cmath>
#include <vector>

namespace {

QStringList* s_lines = nullptr;
// A message handler cannot carry the fixture, so it finds the list through s_lines; messages that
// arrive while that is null are dropped.
void keepLine(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    if (s_lines)
        s_lines->append(msg);
}

// Both sizes divide by 2 and by 3, so decimation 3 gives exactly 80 x 54.
const int kW = 240, kH = 162;
// Its edges divide by 3 too: decimated by 3 the patch is exactly (40, 14, 30, 26).
const cv::Rect kPatch(120, 42, 90, 78); // mid grey with fine texture

// Gradients, a hard edge and a textured mid-grey patch.
void loadPicture(TPImage& full, int grey = 30000)
{
    std::vector<cv::Mat> rgb(3);
    for (cv::Mat& m : rgb)
        m.create(kH, kW, CV_16UC1);
    // The fixed seed makes the texture the same in each call, so separately loaded pictures can be
    // compared bit for bit.
    cv::RNG rng(7);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Computed in int, with values inside 16 bits: r reaches 55800, g reaches 54300 and b
            // falls to 16100. The edge and the patch then replace the gradients in their areas.
            int r = 8000 + 200 * x, g = 6000 + 300 * y, b = 40000 - 100 * x;
            if (x < 40)
                r = g = b = y < 80 ? 9000 : 52000;
            if (kPatch.contains(cv::Point(x, y)))
                r = g = b = grey + (rng.uniform(0, 2) ? 1000 : -1000);
            rgb[0].at<uint16_t>(y, x) = static_cast<uint16_t>(r);
            rgb[1].at<uint16_t>(y, x) = static_cast<uint16_t>(g);
            rgb[2].at<uint16_t>(y, x) = static_cast<uint16_t>(b);
        }
    unsigned short* planes[3] = {rgb[0].ptr<unsigned short>(), rgb[1].ptr<unsigned short>(),
                                 rgb[2].ptr<unsigned short>()};
    full.convertFrompRGB(planes, kW, kH, 0);
}

// Standard deviation of the luma minus its 3 x 3 mean inside the patch.
double fineAmplitude(const cv::Mat& y, int dec)
{
    // Three pixels inside the patch on each side, so that the 3 x 3 mean never mixes in the
    // surroundings. At decimation 3 this is (43, 17, 24, 20).
    const cv::Rect r(kPatch.x / dec + 3, kPatch.y / dec + 3, kPatch.width / dec - 6, kPatch.height / dec - 6);
    cv::Mat f, mean;
    // In floating point, because the detail is signed and 16-bit planes would clip its negative
    // half to 0.
    y.convertTo(f, CV_64F);
    cv::blur(f, mean, cv::Size(3, 3));
    cv::Scalar m, sd;
    cv::meanStdDev(f(r) - mean(r), m, sd);
    return sd[0];
}

// Correlation of the fine detail of two lumas inside the patch.
double detailCorrelation(const cv::Mat& a, const cv::Mat& b)
{
    // In full-size pixels, so both lumas have to be undecimated.
    const cv::Rect r(kPatch.x + 3, kPatch.y + 3, kPatch.width - 6, kPatch.height - 6);
    auto detail = [&](const cv::Mat& y) {
        cv::Mat f, mean;
        y.convertTo(f, CV_64F);
        cv::blur(f, mean, cv::Size(3, 3));
        cv::Mat d = f(r) - mean(r);
        // With the mean removed the dot products act as covariances, and the result below runs
        // from -1, an inverted texture, to 1, the same one. A flat patch would give 0 / 0, a NaN,
        // which fails the comparison with 0.
        return cv::Mat(d - cv::mean(d)[0]);
    };
    const cv::Mat da = detail(a), db = detail(b);
    return da.dot(db) / std::sqrt(da.dot(da) * db.dot(db));
}

double patchMean(const cv::Mat& y, int dec)
{
    const cv::Rect r(kPatch.x / dec + 3, kPatch.y / dec + 3, kPatch.width / dec - 6, kPatch.height / dec - 6);
    return cv::mean(y(r))[0];
}

double diff(const cv::Mat& a, const cv::Mat& b)
{
    // Planes of different size count as 1e9, beyond any 16-bit difference, so a wrong size fails
    // the check instead of throwing from cv::norm.
    return a.size() == b.size() ? cv::norm(a, b, cv::NORM_INF) : 1e9;
}

class Quorin : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
        m_dir = QDir(exeDir).filePath("filters");
        // QFile::copy does not overwrite, so files left by an aborted run have to go first.
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir));
        ASSERT_TRUE(QFile::copy(ORVELLA_QUORIN_PLUGIN, QDir(m_dir).filePath("libquorin.so")));
        ASSERT_TRUE(QFile::copy(ORVELLA_HUESHIFT_PLUGIN, QDir(m_dir).filePath("libhueshift.so")));
        s_lines = &m_lines;
        m_old = qInstallMessageHandler(keepLine);
    }
    void TearDown() override
    {
        // After a SetUp that stopped early m_old is null, which reinstalls Qt's default handler.
        qInstallMessageHandler(m_old);
        s_lines = nullptr;
        QDir(m_dir).removeRecursively();
    }
    QString m_dir;
    QStringList m_lines;
    QtMessageHandler m_old = nullptr;
};

TParamFloat* slider(QObject* fx, const char* key)
{
    // Searches the children at any depth by object name, so it finds sliders inside groups; null
    // if there is none of that name.
    return fx->findChild<TParamFloat*>(key);
}

} // namespace

TEST_F(Quorin, PluginPropertiesAndTheRecordLayout)
{
    QPluginLoader loader(QDir(m_dir).filePath("libquorin.so"));
    auto* plugin = qobject_cast<TFxPluginIF*>(loader.instance());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->tfxs(), QStringList("TFxQuorin"));
    QObject owner;
    // The name of the other plug-in's effect gives null here.
    EXPECT_EQ(plugin->create("TFxHslAdj", "Quorin", &owner), nullptr);
    TFx* fx = plugin->create("TFxQuorin", "Quorin", &owner);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->property("name").toString(), "LOCAL CONTRAST");
    EXPECT_EQ(fx->property("version").toString(), "1.0.0");
    EXPECT_TRUE(fx->property("hasLucky").toBool());

    KvParamSlots::KeyMap slotMap, groups;
    KvParamSlots::numberEffect(fx, slotMap, groups);
    // The index is the expected slot: four per layer from 0, 4 and 8, then the tone sliders from
    // 12 to 19. Moving a name here means another record layout.
    const char* keys[20] = {"FineAmount",      "FineShadows",    "FineMidtones",   "FineThreshold",
                            "MediumAmount",    "MediumShadows",  "MediumMidtones", "MediumThreshold",
                            "CoarseAmount",    "CoarseShadows",  "CoarseMidtones", "CoarseThreshold",
                            "ToneBrightness",  "ToneContrast",   "ToneHighlights", "ToneShadows",
                            "ToneWhites",      "ToneBlacks",     "ToneRed",        "ToneBlue"};
    // The size rules out extra sliders, which the loop over the known keys would not notice.
    ASSERT_EQ(slotMap.size(), 20);
    // The fallback of -1 tells a missing key from slot 0.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(slotMap.value(keys[i], -1), i) << keys[i];
    EXPECT_EQ(groups.value("Detail", -1), 0);
    EXPECT_EQ(groups.value("Tone", -1), 1);
    EXPECT_EQ(groups.value("TFxCommon", -1), 2);
    for (const char* k : keys) {
        TParamFloat* s = slider(fx, k);
        ASSERT_NE(s, nullptr) << k;
        EXPECT_EQ(s->value(), 0.0f) << k;
    }
}

TEST_F(Quorin, DecompositionGivesTheLumaBackExactly)
{
    QObject owner;
    TFxQuorin fx("Quorin", &owner);
    // Neither size divides by 2 or 3, so the decomposition also has to deal with incomplete cells
    // at the borders.
    cv::Mat y(97, 131, CV_16UC1);
    cv::RNG(3).fill(y, cv::RNG::UNIFORM, 9000, 56000);
    // The blur spreads the noise over several pixels, so there is structure beyond single-pixel
    // detail.
    cv::GaussianBlur(y, y, cv::Size(5, 5), 1.5);
    for (int dec : {1, 3}) {
        TFinezza3 f;
        ASSERT_TRUE(fx.decompose(y, dec, f));
        cv::Mat sum;
        f.m_base.convertTo(sum, CV_32S);
        for (const cv::Mat& l : f.m_layer) {
            cv::Mat l32;
            l.convertTo(l32, CV_32S);
            // A layer stores half of its signed detail around 32768: 33000 adds 2 * 232 = 464, and
            // 32768 adds nothing.
            sum += 2 * (l32 - 32768);
        }
        cv::Mat y32;
        y.convertTo(y32, CV_32S);
        // No tolerance: rounding lost in one layer has to turn up in another or in the base.
        EXPECT_EQ(cv::norm(sum, y32, cv::NORM_INF), 0.0) << "dec " << dec;
        // The coarse layer carries structure the fine one does not.
        EXPECT_GT(cv::norm(f.m_layer[2], cv::Mat(y.size(), CV_16UC1, cv::Scalar(32768)), cv::NORM_L1), 0.0);
    }
}

TEST_F(Quorin, InAChainWithTheHslEffect)
{
    TFxCommonData cd;
    loadPicture(*cd.m_im_p->m_cims[TIm::FULLIMAGE]);
    // 80 x 54 pixels at decimation 3 show the whole picture; it is loaded before, as the preview
    // is made from it.
    ASSERT_TRUE(cd.m_im_p->updateCIms(TIm::PREVIEWROI, TRoi(kW / 3, kH / 3, 0, 0, 3)));
    const TIm::CImId cids[2] = {TIm::FULLIMAGE, TIm::PREVIEWROI};
    const int decs[2] = {1, 3};
    const QSet<TIm::CImId> both = {TIm::FULLIMAGE, TIm::PREVIEWROI};
    // The lumas of a chain that has never run, for one FineAmount (over the
    // same common data: there is one for all effects).
    auto freshLumas = [&](float amount, const QSet<TIm::CImId>& cims) {
        TfxStack chain("fresh", nullptr);
        TFx* q = chain.addTFx("TFxQuorin", "Quorin", 0);
        chain.addTFx("TFxHslAdj", "Adjust", 1);
        chain.setCommonData(&cd);
        slider(q, "FineAmount")->setValue(amount);
        std::vector<cv::Mat> y;
        // A failed run returns an empty vector, which the size checks catch. Otherwise there are
        // two entries in the order of cids, with an empty matrix for an image that was not asked
        // for. The lumas are cloned because the chain ends with this call.
        if (chain.procOutput(cims))
            for (TIm::CImId cid : cids)
                y.push_back(cims.contains(cid) ? chain.outImagePtr()->m_cims[cid]->m_Y.clone() : cv::Mat());
        return y;
    };

    TfxStack stack("stack", nullptr);
    TFx* quorin = stack.addTFx("TFxQuorin", "Quorin", 0);
    TFx* adjust = stack.addTFx("TFxHslAdj", "Adjust", 1);
    ASSERT_NE(quorin, nullptr);
    ASSERT_NE(adjust, nullptr);
    stack.setCommonData(&cd);

    // All sliders 0: the picture passes bit for bit.
    ASSERT_TRUE(stack.procOutput(both));
    for (TIm::CImId cid : cids) {
        const TPImage& in = *cd.m_im_p->m_cims[cid];
        const TPImage& out = *stack.outImagePtr()->m_cims[cid];
        EXPECT_EQ(diff(in.m_Y, out.m_Y), 0.0) << cid;
        EXPECT_EQ(diff(in.m_Dr, out.m_Dr), 0.0) << cid;
    }

    // Both amounts run in the same stack, so the second starts with whatever the first one left
    // there.
    for (float amount : {1.0f, -1.0f}) {
        slider(quorin, "FineAmount")->setValue(amount);
        ASSERT_TRUE(stack.procOutput(both));
        for (int i = 0; i < 2; ++i) {
            const cv::Mat& in = cd.m_im_p->m_cims[cids[i]]->m_Y;
            const cv::Mat& out = stack.outImagePtr()->m_cims[cids[i]]->m_Y;
            // How much the fine texture has grown: 1 would be unchanged. The positive amount must
            // at least double it, the negative one at least halve it.
            const double ratio = fineAmplitude(out, decs[i]) / fineAmplitude(in, decs[i]);
            SCOPED_TRACE(testing::Message() << "amount " << amount << " dec " << decs[i] << " ratio " << ratio);
            if (amount > 0) {
                EXPECT_GE(ratio, 2.0);
                EXPECT_LE(ratio, 6.0);
            } else {
                EXPECT_LE(ratio, 0.5);
            }
            // Local contrast may change the texture but not the brightness of the area, which
            // stays within 1 percent.
            EXPECT_NEAR(patchMean(out, decs[i]) / patchMean(in, decs[i]), 1.0, 0.01);
        }
        // What the chain keeps from the earlier move changes nothing.
        const std::vector<cv::Mat> fresh = freshLumas(amount, both);
        ASSERT_EQ(fresh.size(), 2u);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(diff(stack.outImagePtr()->m_cims[cids[i]]->m_Y, fresh[i]), 0.0) << cids[i];
    }

    // Cancelled: false; the next run computes again.
    slider(quorin, "FineAmount")->setValue(0.5f);
    const QMetaObject::Connection c =
        QObject::connect(quorin, &TFx::progress, [&](int) { stack.cancelProc(); });
    EXPECT_FALSE(stack.procOutput({TIm::PREVIEWROI}));
    // The handler cancels at each report, so left connected it would cancel the next run too.
    QObject::disconnect(c);
    ASSERT_TRUE(stack.procOutput({TIm::PREVIEWROI}));
    const std::vector<cv::Mat> fresh = freshLumas(0.5f, {TIm::PREVIEWROI});
    ASSERT_EQ(fresh.size(), 2u);
    // Entry 1 is the preview; entry 0 is empty here because the full image was not requested.
    EXPECT_EQ(diff(stack.outImagePtr()->m_cims[TIm::PREVIEWROI]->m_Y, fresh[1]), 0.0);
}

TEST_F(Quorin, NoDecimationBelowOneAndToneSlidersWork)
{
    QObject owner;
    TFxQuorin fx("Quorin", &owner);
    TPImage in(0, 0), out(0, 0);
    loadPicture(in);
    fx.setTPImageDepends(TIm::PREVIEWROI, in, out);
    slider(&fx, "ToneBrightness")->setValue(0.5f);
    in.m_dec = 0;
    EXPECT_FALSE(fx.procFullYHalfDrDb(TIm::PREVIEWROI, in, out));
    // The refused run recorded nothing, so the same request computes once the decimation is valid.
    EXPECT_TRUE(out.m_depends.dirty(nullptr));

    in.m_dec = 1;
    ASSERT_TRUE(fx.procFullYHalfDrDb(TIm::PREVIEWROI, in, out));
    EXPECT_GT(patchMean(out.m_Y, 1), patchMean(in.m_Y, 1) * 1.02);
    // A colour slider runs the colour set-up and moves reddish areas.
    const cv::Mat before = out.m_Y.clone();
    slider(&fx, "ToneRed")->setValue(1.0f);
    ASSERT_TRUE(fx.procFullYHalfDrDb(TIm::PREVIEWROI, in, out));
    EXPECT_GT(diff(before, out.m_Y), 0.0);
    EXPECT_FALSE(out.m_depends.dirty(nullptr));
}

TEST_F(Quorin, NegativeShadowsAndMidtonesNeverInvertTheTexture)
{
    // The shadow and midtone curves of every amount stay non-decreasing.
    QObject owner;
    TFxQuorin fx("Quorin", &owner);
    TPImage in(0, 0), out(0, 0);
    // A dark patch, with a texture of 8000 and 10000, so that the shadow slider has something to
    // work on.
    loadPicture(in, 9000);
    in.m_dec = 1;
    fx.setTPImageDepends(TIm::PREVIEWROI, in, out);
    for (float amount : {-1.0f, -0.5f, 0.0f, 1.0f})
        for (float rel : {-1.0f, -0.4f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "amount " << amount << " relative " << rel);
            slider(&fx, "FineAmount")->setValue(amount);
            slider(&fx, "FineShadows")->setValue(rel);
            slider(&fx, "FineMidtones")->setValue(rel);
            ASSERT_TRUE(fx.procFullYHalfDrDb(TIm::PREVIEWROI, in, out));
            // Read after the run, which fills in the contrasts for this image id.
            const TFinezza3& f = fx.m_finezza[TIm::PREVIEWROI];
            for (int slot : {1, 2}) {
                TLut16U table(0.0f, 5.0f, 9830, 0.35f);
                table.setupLinearThreshold(f.m_contrast[0][slot], 0.0f, f.m_contrast[0][0], 0.0f);
                const uint16_t* t = static_cast<const uint16_t*>(table.m_lut_p);
                // The two inputs lie on either side of the neutral 32768. If the first gave the
                // higher output, dark detail would come out lighter than light detail.
                EXPECT_LE(t[20000], t[45000]) << "slot " << slot;
            }
        }
    // out holds the last combination here, amount 1 with 0.5 for shadows and midtones.
    EXPECT_GT(detailCorrelation(in.m_Y, out.m_Y), 0.0);
}

TEST_F(Quorin, FullRenderInBandsMatchesTheWholePictureRender)
{
    // Bands of any height, at full size and decimated, give the luma of the
    // whole-picture decomposition exactly; the render keeps no planes.
    QObject owner;
    TFxQuorin fx("Quorin", &owner);
    slider(&fx, "FineAmount")->setValue(0.6f);
    slider(&fx, "FineShadows")->setValue(0.5f);
    slider(&fx, "MediumAmount")->setValue(-0.4f);
    slider(&fx, "CoarseAmount")->setValue(0.3f);
    slider(&fx, "ToneContrast")->setValue(0.2f);
    for (int dec : {1, 3}) {
        TPImage in(0, 0), whole(0, 0);
        loadPicture(in);
        // Just the stated decimation changes; the pixels are the same 240 x 162 picture both
        // times.
        in.m_dec = dec;
        fx.setTPImageDepends(TIm::PREVIEWROI, in, whole);
        // The preview id takes the whole-picture road and serves as the reference; the full image
        // id below goes through the bands.
        ASSERT_TRUE(fx.procFullYHalfDrDb(TIm::PREVIEWROI, in, whole));
        // Against 162 rows: single rows, 7 and 161 that each leave one row over, 50 that leaves
        // 12, and 1000, which takes the picture in one band.
        for (int band : {1, 7, 50, 161, 1000}) {
            SCOPED_TRACE(testing::Message() << "dec " << dec << " band " << band);
            // A new output for each height has no recorded run, so the render cannot be skipped as
            // unchanged.
            TPImage full(0, 0);
            fx.m_bandRows = band;
            fx.setTPImageDepends(TIm::FULLIMAGE, in, full);
            ASSERT_TRUE(fx.procFullYHalfDrDb(TIm::FULLIMAGE, in, full));
            EXPECT_EQ(diff(full.m_Y, whole.m_Y), 0.0);
            EXPECT_NE(full.m_Y.data, in.m_Y.data);
            // Checked after the render: the planes of the full image are not held until the next
            // one, unlike the contrasts read for the preview above.
            EXPECT_TRUE(fx.m_finezza[TIm::FULLIMAGE].m_base.empty());
            EXPECT_TRUE(fx.m_finezza[TIm::FULLIMAGE].m_result.empty());
        }
    }
}
