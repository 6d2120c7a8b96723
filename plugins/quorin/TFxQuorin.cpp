/*
 * Splits the luma into three detail layers and a smooth base, and has TFinezza3 join them again
 * under the detail and tone sliders; the chroma planes pass through untouched. That state is kept
 * per component image, and two trackers of the input tell which part of it must be remade, so
 * moving a slider alone skips the decomposition. A full image without colour weighting is rendered
 * in bands instead and keeps nothing. setTPImageDepends has to register the uids beforehand, since
 * procFullYHalfDrDb decides what to redo by which of them are dirty.
 */
#include "plugins/quorin/TFxQuorin.h"

#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "pixora/image/Pixora.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TProgress.h"
#include "pixora/image/TUid.h"
#include "pixora/primitives/threads.h"
#include "pixora/primitives/workmem.h"

#include <QDebug>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

void trace(const char* function, int line, const char* message)
{
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    qDebug("%s", Pixora::traceMsg(function, line, message).c_str());
}

struct SliderText {
    const char* key;
    const char* name;
    const char* desc;
};

// The four sliders stand in the order amount, shadows, midtones, threshold: buildParameters picks
// them by index.
struct PageText {
    const char* key;
    const char* name;
    const char* desc;
    SliderText sliders[4];
};

const PageText kPages[TFxQuorin::kLayers] = {
    {"DetailFine", "Fine", "Texture and the finest detail.",
     {{"FineAmount", "Amount", "Strengthens or softens fine detail."},
      {"FineShadows", "Shadows", "Fine detail in the shadows, relative to the amount."},
      {"FineMidtones", "Midtones", "Fine detail in the midtones, relative to the amount."},
      {"FineThreshold", "Threshold", "Negative drops small detail and noise, positive lifts it."}}},
    {"DetailMedium", "Medium", "Detail of the size of small objects.",
     {{"MediumAmount", "Amount", "Strengthens or softens medium detail."},
      {"MediumShadows", "Shadows", "Medium detail in the shadows, relative to the amount."},
      {"MediumMidtones", "Midtones", "Medium detail in the midtones, relative to the amount."},
      {"MediumThreshold", "Threshold", "Negative drops small detail, positive lifts it."}}},
    {"DetailCoarse", "Coarse", "Local contrast of large structures.",
     {{"CoarseAmount", "Amount", "Strengthens or softens coarse structure."},
      {"CoarseShadows", "Shadows", "Coarse structure in the shadows, relative to the amount."},
      {"CoarseMidtones", "Midtones", "Coarse structure in the midtones, relative to the amount."},
      {"CoarseThreshold", "Threshold", "Negative drops faint structure, positive lifts it."}}},
};

// The order matters: readParameters hands the first six on as light parameters and takes 6 and 7
// as the red and blue weights, as colourActive does.
const SliderText kToneSliders[TFxQuorin::kTones] = {
    {"ToneBrightness", "Brightness", "Brightens or darkens the picture."},
    {"ToneContrast", "Contrast", "Overall contrast."},
    {"ToneHighlights", "Highlights", "Lifts or lowers the highlights."},
    {"ToneShadows", "Shadows", "Lifts or lowers the shadows."},
    {"ToneWhites", "Whites", "Moves the white point."},
    {"ToneBlacks", "Blacks", "Moves the black point."},
    {"ToneRed", "Red", "Brightens or darkens reddish areas."},
    {"ToneBlue", "Blue", "Brightens or darkens bluish areas."},
};

// Smoothing of the three decomposition passes at full resolution.
const int kRadius[TFxQuorin::kLayers] = {2, 8, 32};
// These belong to a luma scaled to 0..1, which is why decompose divides its guide by 65535.
const float kEps[TFxQuorin::kLayers] = {1e-3f, 3e-3f, 1e-2f};

TParamFloat* slider(QObject* parent, const SliderText& s)
{
    return new TParamFloat(parent, s.key, QObject::tr(s.name), QObject::tr(s.desc), "", 0.0f, -1.0f, 1.0f);
}

// A negative shadow or midtone slider may cancel the amount but never
// invert the texture: the curve's slope stays at or above zero.
float relative(float v, float amount)
{
    if (v >= 0.0f)
        return v;
    // At amount 0 the limit is -1.5 / 1.5 = -1, so the whole slider range is usable. At amount
    // -0.5 it is -0.75 / 1 = -0.75, and at -1 it is 0. Above 0 it lies below -1 and never bites.
    return std::max(v, -1.5f * (1.0f + amount) / (1.5f + amount));
}

// layer = 32768 + trunc((finer - coarser) / 2)
void layerOf(const cv::Mat& finer, const cv::Mat& coarser, cv::Mat& layer)
{
#pragma omp parallel for if (prim::worthThreads(static_cast<long long>(layer.total()) * 6)) schedule(static)
    // The halving makes any difference fit 16 bits: -65535 gives 1 and 65535 gives 65535. An odd
    // difference loses one unit, which baseOf puts into the base.
    for (int r = 0; r < layer.rows; ++r) {
        const uint16_t* a = finer.ptr<uint16_t>(r);
        const uint16_t* b = coarser.ptr<uint16_t>(r);
        uint16_t* l = layer.ptr<uint16_t>(r);
        for (int x = 0; x < layer.cols; ++x)
            l[x] = static_cast<uint16_t>(32768 + (a[x] - b[x]) / 2);
    }
}

// base = sat(y - 2·Σ(layer - 32768)): y comes back exactly from the parts.
void baseOf(const cv::Mat& y, const cv::Mat* layers, cv::Mat& base)
{
#pragma omp parallel for if (prim::worthThreads(static_cast<long long>(base.total()) * 10)) schedule(static)
    for (int r = 0; r < base.rows; ++r) {
        const uint16_t* py = y.ptr<uint16_t>(r);
        const uint16_t* l0 = layers[0].ptr<uint16_t>(r);
        const uint16_t* l1 = layers[1].ptr<uint16_t>(r);
        const uint16_t* l2 = layers[2].ptr<uint16_t>(r);
        uint16_t* o = base.ptr<uint16_t>(r);
        for (int x = 0; x < base.cols; ++x) {
            // With y = 1003 and all three passes at 1000, the first layer is 32769 and the base
            // 1003 - 2 = 1001: it takes up the unit lost in halving. Three layers can lose three
            // units, so the value may step just outside 16 bits near black or white, hence the
            // clamp.
            const int v = py[x] - 2 * (l0[x] + l1[x] + l2[x] - 3 * 32768);
            o[x] = static_cast<uint16_t>(std::min(65535, std::max(0, v)));
        }
    }
}

} // namespace

TFxQuorin::TFxQuorin(const QString& accKey, QObject* parent)
    : TFxFullProc(accKey, parent)
{
    setProperty("name", QObject::tr("LOCAL CONTRAST"));
    setProperty("version", QString("1.0.0"));
    setProperty("shortDesc", QObject::tr("Local contrast and tone"));
    setProperty("longDesc", QObject::tr("Brings out or softens detail at three sizes, by shadows, midtones and "
                                        "highlights, and adjusts the tones."));
    setProperty("www", QString("https://www.velmorlabs.com/orvella"));
    setProperty("hasLucky", true);
    setProperty("noPreproc", true);
    buildParameters();
}

TFxQuorin::~TFxQuorin() = default;

void TFxQuorin::buildParameters()
{
    m_detail_p = new TParamGroup(this, "Detail", QObject::tr("Detail"),
                                 QObject::tr("Local contrast of fine, medium and coarse detail."), "TABGROUP", true,
                                 false);
    for (int k = 0; k < kLayers; ++k) {
        const PageText& p = kPages[k];
        m_page_p[k] = new TParamGroup(m_detail_p, p.key, QObject::tr(p.name), QObject::tr(p.desc), "TABPAGE", true,
                                      false);
        m_amount_p[k] = slider(m_page_p[k], p.sliders[0]);
        m_shadows_p[k] = slider(m_page_p[k], p.sliders[1]);
        m_midtones_p[k] = slider(m_page_p[k], p.sliders[2]);
        m_threshold_p[k] = slider(m_page_p[k], p.sliders[3]);
    }
    m_tone_p = new TParamGroup(this, "Tone", QObject::tr("Tone"), QObject::tr("Brightness, contrast and tones."), "",
                               true, false);
    for (int i = 0; i < kTones; ++i)
        m_toneSlider_p[i] = slider(m_tone_p, kToneSliders[i]);
}

void TFxQuorin::setTPImageDepends(TIm::CImId cid, const TPImage& in, TPImage& out)
{
    if (cid < 0 || cid >= TIm::NUM_CIMS)
        return;
    // The same input is tracked twice because its two uses are finished at different times:
    // m_inputSeen is cleaned after the decomposition, m_colourSeen only after the colour planes
    // are smoothed. A colour slider first moved much later thus still finds its work marked as
    // due.
    for (TUidDepends* seen : {&m_inputSeen[cid], &m_colourSeen[cid]}) {
        seen->clearUids();
        seen->addDepedentUid(in.m_uid);
    }
    out.m_depends.addDepedentUid(in.m_uid);
    out.m_depends.addDepedentUid(m_detail_p->uid());
    out.m_depends.addDepedentUid(m_tone_p->uid());
    // Each slider is registered by its own uid, as setFlags asks for them one by one to find the
    // layer that changed.
    for (int k = 0; k < kLayers; ++k)
        for (TParamFloat* s : {m_amount_p[k], m_shadows_p[k], m_midtones_p[k], m_threshold_p[k]})
            out.m_depends.addDepedentUid(s->uid());
    for (TParamFloat* s : m_toneSlider_p)
        out.m_depends.addDepedentUid(s->uid());
}

bool TFxQuorin::detailActive() const
{
    // A disabled group counts as inactive even with its sliders moved, which agrees with
    // readParameters reading zeros for it.
    return m_detail_p->enabled() && !m_detail_p->bDefault();
}

bool TFxQuorin::toneActive() const
{
    return m_tone_p->enabled() && !m_tone_p->bDefault();
}

bool TFxQuorin::colourActive() const
{
    if (!m_tone_p->enabled())
        return false;
    // The factor 0.2 is the one readParameters applies, so both must change together. A slider at
    // 0.04 gives 0.008 and counts as off, one at 0.06 gives 0.012 and counts as on.
    return std::fabs(0.2f * m_toneSlider_p[6]->value()) >= 0.01f || std::fabs(0.2f * m_toneSlider_p[7]->value()) >= 0.01f;
}

void TFxQuorin::readParameters(TFinezza3& f) const
{
    const bool detail = m_detail_p->enabled();
    for (int k = 0; k < kLayers; ++k) {
        // The amount is read first because the limits of the shadow and midtone sliders depend on
        // it.
        const float a = detail ? m_amount_p[k]->value() : 0.0f;
        f.m_contrast[k][0] = a;
        f.m_contrast[k][1] = detail ? relative(m_shadows_p[k]->value(), a) : 0.0f;
        f.m_contrast[k][2] = detail ? relative(m_midtones_p[k]->value(), a) : 0.0f;
        f.m_threshold[k][0] = detail ? m_threshold_p[k]->value() : 0.0f;
        f.m_threshold[k][1] = 0.0f;
        f.m_threshold[k][2] = 0.0f;
    }
    const bool tone = m_tone_p->enabled();
    for (int i = 0; i < 6; ++i)
        f.m_lightParams[i] = tone ? m_toneSlider_p[i]->value() : 0.0f;
    f.m_chromaWeights[0] = tone ? 0.2f * m_toneSlider_p[6]->value() : 0.0f;
    f.m_chromaWeights[1] = 0.0f;
    f.m_chromaWeights[2] = tone ? 0.2f * m_toneSlider_p[7]->value() : 0.0f;
}

// Marks the layers and the base whose sliders moved since out was last made. It has to run before
// out.m_depends is cleaned, and it only ever raises flags, so one already set by an earlier step
// stays set.
void TFxQuorin::setFlags(const TPImage& out, TFinezza3& f) const
{
    const TUidDepends& d = out.m_depends;
    for (int k = 0; k < kLayers; ++k) {
        bool changed = d.dirty(m_detail_p->uid());
        for (TParamFloat* s : {m_amount_p[k], m_shadows_p[k], m_midtones_p[k], m_threshold_p[k]})
            changed = changed || d.dirty(s->uid());
        f.m_layerChanged[k] = f.m_layerChanged[k] || changed;
    }
    // Any tone slider marks the base as changed, but none of the layers.
    bool tone = d.dirty(m_tone_p->uid());
    for (TParamFloat* s : m_toneSlider_p)
        tone = tone || d.dirty(s->uid());
    f.m_baseChanged = f.m_baseChanged || tone;
}

// Each pass smooths the result of the one before, and the difference between the two becomes a
// layer. Returns false when progress reports a cancel, in which case the base has not been filled.
bool TFxQuorin::decompose(const cv::Mat& y, int dec, TFinezza3& f)
{
    f.setup(y, nullptr);
    prim::ScratchPlanes work({{y.rows, y.cols, CV_32FC1}, {y.rows, y.cols, CV_16UC1}, {y.rows, y.cols, CV_16UC1}});
    cv::Mat& guide = work[0];
    cv::Mat finer = y;
    for (int k = 0; k < kLayers; ++k) {
        // Two buffers take turns: finer shares the pixels of the last result, so the next pass
        // must write into the other one.
        cv::Mat& coarser = work[1 + k % 2];
        // The radius shrinks with the decimation to cover the same part of the picture: at dec 4
        // the radii 2, 8 and 32 become 1, 2 and 8. At dec 8 the first would round to 0 and is held
        // at 1.
        const int r = std::max(1, static_cast<int>(std::lround(static_cast<double>(kRadius[k]) / dec)));
        finer.convertTo(guide, CV_32F, 1.0 / 65535.0);
        m_gFilter.setup({guide}, guide, r, kEps[k]);
        m_gFilter.proc({finer}, coarser);
        layerOf(finer, coarser, f.m_layer[k]);
        finer = coarser;
        if (!m_progress_p->prog(150 * (k + 1), 1000))
            return false;
    }
    baseOf(y, f.m_layer, f.m_base);
    return true;
}

namespace {

// Picture rows [top, top + rows) of one pass of the decomposition, at the
// top of a buffer made once for the whole render.
struct RowSpan {
    // Row 0 of buf is picture row top. Only the first rows of it are valid, and at() takes picture
    // rows, which must lie within [top, end()).
    cv::Mat buf;
    int top = 0;
    int rows = 0;
    int end() const { return top + rows; }
    cv::Mat view() const { return buf.rowRange(0, rows); }
    cv::Mat at(int b, int e) const { return buf.rowRange(b - top, e - top); }
};

// Makes `span` hold rows [b, e): rows it already has move up, the rest are
// filtered from `in` (picture rows from inTop on).
void slideTo(RowSpan& span, int b, int e, const cv::Mat& in, int inTop, int height, int r, float eps,
             const TGFilter& filter)
{
    // Spans may only move down the picture: b must not lie above span.top, as rows missing before
    // the kept ones would not be filtered.
    const int keepB = std::max(b, span.top), keepE = std::min(e, span.end());
    int fresh = b;
    if (span.rows > 0 && keepB < keepE) {
        const size_t step = span.buf.step[0];
        // Source and destination can overlap, so memcpy would not do.
        std::memmove(span.buf.ptr(keepB - b), span.buf.ptr(keepB - span.top), step * size_t(keepE - keepB));
        fresh = keepE;
    }
    span.top = b;
    span.rows = e - b;
    // Near the bottom edge the span's end stops at the picture's height, so every row wanted may
    // already be there.
    if (fresh < e) {
        cv::Mat rows = span.buf.rowRange(fresh - b, e - b);
        filter.selfFilterRows16U(in, inTop, height, r, eps, fresh, rows);
    }
}

} // namespace

// Runs the same three passes as decompose, but holds only the rows a band needs. Each pass keeps a
// sliding span, so rows shared by neighbouring bands are filtered once. A cancel returns false
// with out.m_Y filled only down to the last finished band.
bool TFxQuorin::renderInBands(const TPImage& in, TPImage& out, TFinezza3& f)
{
    const cv::Mat& y = in.m_Y;
    const int height = y.rows, width = y.cols;
    int r[kLayers], reach[kLayers];
    for (int k = 0; k < kLayers; ++k)
        r[k] = std::max(1, static_cast<int>(std::lround(static_cast<double>(kRadius[k]) / in.m_dec)));
    // How far past a band each pass's rows are read by the passes after it.
    reach[2] = 0;
    // A pass reads 2r rows beyond each end of what it makes. At dec 1 the last pass needs 2 * 32 =
    // 64 more rows of the second, and that needs 2 * 8 = 16 more of the first, so the reaches are
    // 80, 64 and 0.
    reach[1] = 2 * r[2];
    reach[0] = reach[1] + 2 * r[1];
    // Later bands still read the input, so the output must not share its pixels. The old plane is
    // let go before a new one is made.
    if (out.m_Y.data == y.data || out.m_Y.size() != y.size() || out.m_Y.type() != CV_16UC1) {
        out.m_Y = cv::Mat();
        prim::createPlane(out.m_Y, height, width, CV_16UC1);
    }
    const int band = std::max(1, m_bandRows);
    RowSpan coarse[kLayers];
    for (int k = 0; k < kLayers; ++k)
        prim::createPlane(coarse[k].buf, std::min(height, band + 2 * reach[k]), width, CV_16UC1);
    for (int b0 = 0; b0 < height; b0 += band) {
        const int b1 = std::min(height, b0 + band);
        // The passes must slide in this order, as each reads the span the one before has just
        // brought up to date. With a band of 256 rows at dec 1, the first span goes from [0, 336)
        // to [176, 592) in a tall picture: 160 rows move up and 256 are filtered.
        for (int k = 0; k < kLayers; ++k) {
            const cv::Mat finer = k == 0 ? y : coarse[k - 1].view();
            const int finerTop = k == 0 ? 0 : coarse[k - 1].top;
            slideTo(coarse[k], std::max(0, b0 - reach[k]), std::min(height, b1 + reach[k]), finer, finerTop, height,
                    r[k], kEps[k], m_gFilter);
        }
        const cv::Mat yb = y.rowRange(b0, b1);
        // The state is set up for this band's size, since layerOf and baseOf loop over the planes
        // they are given and the last band may be shorter.
        f.setup(yb, nullptr);
        for (int k = 0; k < kLayers; ++k) {
            const cv::Mat finer = k == 0 ? yb : coarse[k - 1].at(b0, b1);
            layerOf(finer, coarse[k].at(b0, b1), f.m_layer[k]);
        }
        baseOf(yb, f.m_layer, f.m_base);
        // Every band brings new pixels, so everything is marked as changed although no slider has
        // moved between bands.
        f.m_layerChanged[0] = f.m_layerChanged[1] = f.m_layerChanged[2] = true;
        f.m_baseChanged = true;
        f.proc(cv::Rect(0, 0, width, b1 - b0), 1, cv::Mat());
        f.m_result.copyTo(out.m_Y.rowRange(b0, b1));
        if (!m_progress_p->prog(100 + 850 * b1 / height, 1000))
            return false;
    }
    return true;
}

bool TFxQuorin::procFullYHalfDrDb(TIm::CImId cid, const TPImage& in, TPImage& out)
{
    if (!out.m_depends.dirty(nullptr)) {
        trace("procFullYHalfDrDb", __LINE__, "<- NO change. do nothing");
        return true;
    }
    // The planes are shared, not copied, and out takes the input's own uid, so it passes for the
    // same image. This sharing is why both render paths check for a common luma plane before
    // writing.
    auto passThrough = [&](const char* why) {
        out.m_Y = in.m_Y;
        out.m_Dr = in.m_Dr;
        out.m_Db = in.m_Db;
        out.m_uid->set(in.m_uid->id());
        out.m_depends.clean(nullptr);
        trace("procFullYHalfDrDb", __LINE__, why);
        return true;
    };
    if (in.m_Y.empty() || in.m_Y.type() != CV_16UC1)
        return passThrough("<- Passthrough: no luma");
    if (in.m_dec < 1) {
        trace("procFullYHalfDrDb", __LINE__, "<- decimation must be at least 1");
        return false;
    }
    if (cid < 0 || cid >= TIm::NUM_CIMS)
        return false;
    if (!detailActive() && !toneActive())
        return passThrough("<- Passthrough: parameters are default");

    // The luma is made; colour passes through.
    auto finish = [&] {
        // Cleaning happens only here and in passThrough, so a cancelled render leaves out dirty
        // and the next call tries again.
        out.m_Dr = in.m_Dr;
        out.m_Db = in.m_Db;
        out.m_depends.clean(nullptr);
        out.m_uid->update();
        trace("procFullYHalfDrDb", __LINE__, "<- done");
        return true;
    };
    TFinezza3& f = m_finezza[cid];
    // Colour weighting needs smoothed chroma planes of the whole picture, which the bands do not
    // provide, so it takes the cached path even for a full image.
    if (cid == TIm::FULLIMAGE && !colourActive()) {
        // Nothing of a full render is kept for the next one: it would cost
        // whole-picture planes for a render that comes once, at the end.
        trace("procFullYHalfDrDb", __LINE__, "- rendering the luma in bands");
        readParameters(f);
        const bool done = renderInBands(in, out, f);
        // Besides freeing the planes this empties m_base, so a later run on the cached path sees a
        // size mismatch and decomposes again.
        f = TFinezza3();
        if (!done) {
            trace("procFullYHalfDrDb", __LINE__, "<- Canceled");
            return false;
        }
        return finish();
    }
    const bool fresh = m_inputSeen[cid].dirty(nullptr) || f.m_base.size() != in.m_Y.size();
    if (fresh) {
        trace("procFullYHalfDrDb", __LINE__, "- decomposing the luma");
        if (!decompose(in.m_Y, in.m_dec, f)) {
            trace("procFullYHalfDrDb", __LINE__, "<- Canceled");
            return false;
        }
        m_inputSeen[cid].clean(nullptr);
    }
    // Smoothing the colour takes the base and the layers, so it follows the decomposition and is
    // repeated whenever that was. It is skipped while both colour sliders are near 0.
    if (colourActive() && (fresh || m_colourSeen[cid].dirty(nullptr) || f.m_smoothDr.size() != f.m_base.size())) {
        m_progress_p->start(0.2f);
        const bool done = f.setup(f.m_base, f.m_layer[0], f.m_layer[1], f.m_layer[2], in.m_Dr, in.m_Db, m_progress_p);
        // The nested progress range is closed before the result is looked at, so a cancel leaves
        // start and end paired too.
        m_progress_p->end();
        if (!done) {
            trace("procFullYHalfDrDb", __LINE__, "<- Canceled");
            return false;
        }
        m_colourSeen[cid].clean(nullptr);
    }
    readParameters(f);
    setFlags(out, f);
    if (!m_progress_p->prog(700, 1000))
        return false;
    f.proc(cv::Rect(0, 0, in.m_Y.cols, in.m_Y.rows), 1, cv::Mat());

    // The next proc writes into m_result: out keeps a luma plane of its own.
    if (out.m_Y.data == in.m_Y.data || out.m_Y.size() != in.m_Y.size() || out.m_Y.type() != CV_16UC1 ||
        out.m_Y.data == f.m_result.data) {
        out.m_Y = cv::Mat();
        prim::createPlane(out.m_Y, in.m_Y.rows, in.m_Y.cols, CV_16UC1);
    }
    f.m_result.copyTo(out.m_Y);
    return finish();
}
