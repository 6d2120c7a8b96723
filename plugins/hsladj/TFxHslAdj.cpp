#include "plugins/hsladj/TFxHslAdj.h"

#include "plugins/hsladj/THslColourRule.h"
#include "plugins/hsladj/hslpixel.h"

#include "engine/TParamFloat.h"
#include "engine/TParamGroup.h"
#include "pixora/image/Pixora.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TProgress.h"
#include "pixora/image/TUid.h"
#include "pixora/image/colormodel.h"
#include "pixora/image/resampling.h"
#include "pixora/primitives/hls.h"
#include "pixora/primitives/threads.h"

#include <QDebug>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void trace(const char* function, int line, const char* message)
{
    qDebug("%s", Pixora::traceMsg(function, line, message).c_str());
}

// Neighbouring ranges' ramps cover each other exactly, so the eight weights
// sum to one all round the hue circle.
const float kOuter[8] = {27.5f, 25.0f, 22.5f, 47.5f, 35.0f, 42.5f, 20.0f, 40.0f};
const float kCenter[8] = {2.5f, 35.0f, 62.5f, 112.5f, 175.0f, 232.5f, 275.0f, 315.0f};
const float kInner[8] = {7.5f, 5.0f, 2.5f, 27.5f, 15.0f, 22.5f, 0.0f, 20.0f};

struct SliderText {
    const char* key;
    const char* name;
    const char* desc;
    const char* type;
};

struct PageText {
    const char* key;
    const char* name;
    const char* desc;
    SliderText sliders[TFxHslAdj::kSliders];
};

const PageText kHuePage = {
    "SelectiveHue", "Hue", "Changes the color.",
    {{"SelectiveHueReds", "Red", "Adjust the hue of red color.", "SLIDER_RED_HUE"},
     {"SelectiveHueOranges", "Orange", "Adjust the hue of orange color.", "SLIDER_ORANGE_HUE"},
     {"SelectiveHueYellows", "Yellow", "Adjust the hue of yellow color.", "SLIDER_YELLOW_HUE"},
     {"SelectiveHueGreens", "Green", "Adjust the hue of green color.", "SLIDER_GREEN_HUE"},
     {"SelectiveHueAquas", "Aqua", "Adjust the hue of aqua color.", "SLIDER_AQUA_HUE"},
     {"SelectiveHueBlues", "Blue", "Adjust the hue of blue color. ", "SLIDER_BLUE_HUE"},
     {"SelectiveHuePurples", "Purple", " Adjust the hue of purple color.", "SLIDER_PURPLE_HUE"},
     {"SelectiveHueMagentas", "Magenta", "Adjust the hue of magenta color. ", "SLIDER_MAGENTA_HUE"},
     {"SelectiveHueOverall", "Overall", "Adjust the overall hue. ", "SLIDER_OVERALL"}}};

const PageText kSatPage = {
    "SelectiveSat", "Sat", "Changes the color vividness.",
    {{"SelectiveSatReds", "Red", "Adjust the saturation of red color.", "SLIDER_RED_SAT"},
     {"SelectiveSatOranges", "Orange", "Adjust the saturation of orange color. ", "SLIDER_ORANGE_SAT"},
     {"SelectiveSatYellows", "Yellow", "Adjust the saturation of yellow color. ", "SLIDER_YELLOW_SAT"},
     {"SelectiveSatGreens", "Green", "Adjust the saturation of green color. ", "SLIDER_GREEN_SAT"},
     {"SelectiveSatAquas", "Aqua", "Adjust the saturation of aqua color. ", "SLIDER_AQUA_SAT"},
     {"SelectiveSatBlues", "Blue", "Adjust the saturation of blue color. ", "SLIDER_BLUE_SAT"},
     {"SelectiveSatPurples", "Purple", "Adjust the saturation of purple color. ", "SLIDER_PURPLE_SAT"},
     {"SelectiveSatMagentas", "Magenta", "Adjust the saturation of magenta color. ", "SLIDER_MAGENTA_SAT"},
     {"SelectiveSatOverall", "Overall", "Adjust the overall saturation. ", "SLIDER_OVERALL"}}};

const PageText kLumPage = {
    "SelectiveLum", "Lum", "Changes the brightness of the color range.",
    {{"SelectiveLumReds", "Red", "Adjust the luminance of red color. ", "SLIDER_RED_LUM"},
     {"SelectiveLumOranges", "Orange", "Adjust the luminance of orange color. ", "SLIDER_ORANGE_LUM"},
     {"SelectiveLumYellows", "Yellow", "Adjust the luminance of yellow color. ", "SLIDER_YELLOW_LUM"},
     {"SelectiveLumGreens", "Green", "Adjust the luminance of green color. ", "SLIDER_GREEN_LUM"},
     {"SelectiveLumAquas", "Aqua", "Adjust the luminance of aqua color. ", "SLIDER_AQUA_LUM"},
     {"SelectiveLumBlues", "Blue", "Adjust the luminance of blue color. ", "SLIDER_BLUE_LUM"},
     {"SelectiveLumPurples", "Purple", "Adjust the luminance of purple color. ", "SLIDER_PURPLE_LUM"},
     {"SelectiveLumMagentas", "Magenta", "Adjust the luminance of magenta color. ", "SLIDER_MAGENTA_LUM"},
     {"SelectiveLumOverall", "Overall", "Adjust the overall luminance. ", "SLIDER_OVERALL"}}};

TParamGroup* makePage(QObject* parent, const PageText& page, TParamFloat* sliders[TFxHslAdj::kSliders])
{
    TParamGroup* group = new TParamGroup(parent, page.key, QObject::tr(page.name), QObject::tr(page.desc),
                                         "TABPAGE", true, false);
    for (int k = 0; k < TFxHslAdj::kSliders; ++k) {
        const SliderText& s = page.sliders[k];
        sliders[k] = new TParamFloat(group, s.key, QObject::tr(s.name), QObject::tr(s.desc), s.type, 0.0f, -1.0f, 1.0f);
    }
    return group;
}

using Params = SelectiveColorFilter::SelectiveColorParameters;
float Params::*const kFields[8] = {&Params::reds,  &Params::oranges, &Params::yellows, &Params::greens,
                                   &Params::aquas, &Params::blues,   &Params::purples, &Params::magentas};

using hslpixel::kZeroOverall;
using hslpixel::kZeroSet;

// Interleaved pixels into three planar rows.
void toPlanar(const uint16_t* px, uint16_t* r, uint16_t* g, uint16_t* b, int n)
{
    for (int x = 0; x < n; ++x) {
        r[x] = px[3 * x];
        g[x] = px[3 * x + 1];
        b[x] = px[3 * x + 2];
    }
}

uint16_t plusChange(uint16_t in, uint16_t adjusted, uint16_t unadjusted)
{
    return static_cast<uint16_t>(std::min(65535, std::max(0, int(in) + int(adjusted) - int(unadjusted))));
}

// A sample beyond the range of its two neighbours along a row or column by
// at most an eighth of their step is the halving's ringing (its cubic kernel
// overshoots by 1/16 of an edge's step), not a colour: it is put back
// within that range. A thin line stands out by a quarter or more and is
// kept; in between the sample is put back in part, so that a level more
// in never switches the clamp on or off at once.
int withinNeighbours(int v, int a, int b)
{
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int over = v < lo ? lo - v : v - hi;
    if (over <= 0 || 4 * over >= hi - lo)
        return v;
    // The share of the overshoot taken back: 1 up to an eighth, 0 at a quarter.
    const int back = 8 * over <= hi - lo ? over : static_cast<int>((2LL * (hi - lo) - 8LL * over) * over / (hi - lo));
    return v < lo ? v + back : v - back;
}

// Row i of a chroma plane without the halving's ringing, along the row and
// then along the column.
void unringRow(const cv::Mat& C, int i, uint16_t* out)
{
    const int n = C.cols;
    const uint16_t* row = C.ptr<uint16_t>(i);
    const uint16_t* up = C.ptr<uint16_t>(std::max(0, i - 1));
    const uint16_t* down = C.ptr<uint16_t>(std::min(C.rows - 1, i + 1));
    for (int x = 0; x < n; ++x) {
        const int v = withinNeighbours(row[x], row[std::max(0, x - 1)], row[std::min(n - 1, x + 1)]);
        out[x] = static_cast<uint16_t>(withinNeighbours(v, up[x], down[x]));
    }
}

// A hue code moved by a shift, wrapped round the circle (0..65535).
uint16_t shiftedHue(int hue, int shift)
{
    int h = hue + shift;
    if (h < 0)
        h += 65535;
    else if (h > 65535)
        h -= 65535;
    return static_cast<uint16_t>(h);
}

// Row i of the chroma averaged over the samples of the 3 x 3 neighbourhood
// whose chroma is near the centre's: noise calmed, edges kept.
void calmRow(const cv::Mat& Dr, const cv::Mat& Db, int i, uint16_t* dr, uint16_t* db)
{
    const int n = Dr.cols;
    const uint16_t* r[3];
    const uint16_t* b[3];
    for (int k = 0; k < 3; ++k) {
        const int row = std::min(Dr.rows - 1, std::max(0, i + k - 1));
        r[k] = Dr.ptr<uint16_t>(row);
        b[k] = Db.ptr<uint16_t>(row);
    }
    for (int x = 0; x < n; ++x) {
        const int cr = r[1][x], cb = b[1][x], left = std::max(0, x - 1), right = std::min(n - 1, x + 1);
        float sr = 0, sb = 0, weight = 0;
        for (int k = 0; k < 3; ++k)
            for (int j : {left, x, right}) {
                const int vr = r[k][j], vb = b[k][j];
                const int d = std::abs(vr - cr) + std::abs(vb - cb);
                const float near = hslpixel::nearness(d);
                sr += near * float(vr);
                sb += near * float(vb);
                weight += near;
            }
        // At the row's ends the edge sample counts twice, as a border copy.
        dr[x] = static_cast<uint16_t>(sr / weight + 0.5f);
        db[x] = static_cast<uint16_t>(sb / weight + 0.5f);
    }
}

// YDrDb -> RGB -> HLS, the adjustment, and back, a row at a time, into new
// planes y, dr, db. adjust(hls, row, n, zero) adjusts one row of HLS pixels
// by the sliders, or by all sliders at 0 when zero is set. The result is
// the input plus the adjustment's own change: the same way with the sliders
// at 0 is subtracted, so a colour no slider reaches keeps its samples
// exactly. On its own that way moved such colours by a fixed amount
// whatever the sliders said: it clips half-resolution colours outside the
// RGB cube (cyan's red, edges' overshoot), rounds, truncates the hue and
// renormalises the saturation with a guard (1.001) even at zero.
// The colour adjusted is the sample's with the halving's ringing removed
// (unringRow): beside a strong edge the ringing is a faint tint of the
// opposite hue, which a slider for that hue would turn into a fringe.
// With calm set, the hue-range weights come from the hue of the calmed
// chroma (calmRow): in pale colours the noise swings the hue across a
// range's 20-degree ramp, and the weights with it, which a strong slider
// turns into speckle. The sample keeps its own hue plus the shift.
template <class Adjust>
void adjustRows(const cv::Mat& halfY, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& y, cv::Mat& dr, cv::Mat& db,
                bool calm, Adjust adjust)
{
    const int rows = halfY.rows, cols = halfY.cols;
    y.create(rows, cols, CV_16UC1);
    dr.create(rows, cols, CV_16UC1);
    db.create(rows, cols, CV_16UC1);
    prim::parallelStrips(rows, [&](int, int begin, int end) {
        const size_t n = static_cast<size_t>(cols);
        std::vector<uint16_t> planar(3 * n), pixels(3 * n), kept(3 * n), same(3 * n), unrung(2 * n), calmed(2 * n),
            own(n), weighed(3 * n);
        std::vector<int> gathered(n);
        int* at = gathered.data();
        uint16_t* r = planar.data();
        uint16_t* g = r + cols;
        uint16_t* b = g + cols;
        uint16_t* px = pixels.data();
        uint16_t* hls = kept.data();
        uint16_t* y0 = same.data();
        uint16_t* dr0 = y0 + cols;
        uint16_t* db0 = dr0 + cols;
        for (int i = begin; i < end; ++i) {
            const uint16_t* inY = halfY.ptr<uint16_t>(i);
            const uint16_t* inDr = Dr.ptr<uint16_t>(i);
            const uint16_t* inDb = Db.ptr<uint16_t>(i);
            unringRow(Dr, i, unrung.data());
            unringRow(Db, i, unrung.data() + cols);
            colormodel::rowI16(inY, unrung.data(), unrung.data() + cols, r, g, b, cols);
            for (int x = 0; x < cols; ++x) {
                px[3 * x] = r[x];
                px[3 * x + 1] = g[x];
                px[3 * x + 2] = b[x];
            }
            prim::rgbToHlsRow(px, px, cols);
            int m = 0;
            if (calm) {
                calmRow(Dr, Db, i, calmed.data(), calmed.data() + cols);
                // Only samples whose calmed chroma differs need a hue of their
                // own; they are gathered into one run.
                const uint16_t* cDr = calmed.data();
                const uint16_t* cDb = calmed.data() + cols;
                for (int x = 0; x < cols; ++x) {
                    own[x] = px[3 * x];
                    if (cDr[x] != unrung[x] || cDb[x] != unrung[cols + x]) {
                        at[m] = x;
                        r[m] = cDr[x];
                        b[m] = cDb[x];
                        g[m] = inY[x];
                        ++m;
                    }
                }
                uint16_t* w = weighed.data();
                colormodel::rowI16(g, r, b, w, w + m, w + 2 * m, m);
                for (int k = 0; k < m; ++k) {
                    const uint16_t rr = w[k], gg = w[m + k], bb = w[2 * m + k];
                    r[k] = rr;
                    g[k] = gg;
                    b[k] = bb;
                }
                for (int k = 0; k < m; ++k) {
                    w[3 * k] = r[k];
                    w[3 * k + 1] = g[k];
                    w[3 * k + 2] = b[k];
                }
                prim::rgbToHlsRow(w, w, m);
                for (int k = 0; k < m; ++k)
                    px[3 * at[k]] = w[3 * k];
            }
            std::copy(px, px + 3 * n, hls);
            adjust(px, i, cols, false);
            adjust(hls, i, cols, true);
            if (calm)
                for (int k = 0; k < m; ++k) {
                    const int x = at[k], weighedHue = weighed[3 * k];
                    px[3 * x] = shiftedHue(own[x], px[3 * x] - weighedHue);
                    hls[3 * x] = shiftedHue(own[x], hls[3 * x] - weighedHue);
                }
            prim::hlsToRgbRow(px, px, cols);
            prim::hlsToRgbRow(hls, hls, cols);
            uint16_t* outY = y.ptr<uint16_t>(i);
            uint16_t* outDr = dr.ptr<uint16_t>(i);
            uint16_t* outDb = db.ptr<uint16_t>(i);
            toPlanar(px, r, g, b, cols);
            colormodel::rowF16(r, g, b, outY, outDr, outDb, cols);
            toPlanar(hls, r, g, b, cols);
            colormodel::rowF16(r, g, b, y0, dr0, db0, cols);
            for (int x = 0; x < cols; ++x) {
                outY[x] = plusChange(inY[x], outY[x], y0[x]);
                outDr[x] = plusChange(inDr[x], outDr[x], dr0[x]);
                outDb[x] = plusChange(inDb[x], outDb[x], db0[x]);
            }
        }
    });
}

} // namespace

TFxHslAdj::TFxHslAdj(const QString& accKey, QObject* parent)
    : TFxFullProc(accKey, parent)
{
    setProperty("name", QObject::tr("HUE / SAT / LUM"));
    setProperty("version", QString("1.0.0"));
    setProperty("shortDesc", QObject::tr(""));
    setProperty("longDesc", QObject::tr(""));
    setProperty("www", QString("http://www.velmorlabs.com/orvella"));
    setProperty("hasLucky", true);
    setProperty("noPreproc", true);
    buildParameters();
    m_planes.resize(3);
    m_cachePlanes.resize(3);
    m_hueRanges.resize(TIm::NUM_CIMS);
    for (std::vector<cv::Mat>& ranges : m_hueRanges)
        ranges.resize(2);
    m_scFilter.setupLUT16UTrapezoid(8, kOuter, kCenter, kInner);
    auto pixelFilter = std::make_shared<SelectiveColorFilter>();
    pixelFilter->setupLUT16UTrapezoid(8, kOuter, kCenter, kInner);
    m_pixelFilter = pixelFilter;
}

TFxHslAdj::~TFxHslAdj() = default;

void TFxHslAdj::buildParameters()
{
    m_selective_p = new TParamGroup(this, "Selective", QObject::tr("HSL Filter"),
                                    QObject::tr("Adjust individual color ranges in your photo. To display which group \n"
                                                "to work in, click on the Hue, Saturation or Luminance button."),
                                    "TABGROUP", true, false);
    m_huePage_p = makePage(m_selective_p, kHuePage, m_hue_p);
    m_satPage_p = makePage(m_selective_p, kSatPage, m_sat_p);
    m_lumPage_p = makePage(m_selective_p, kLumPage, m_lum_p);
}

void TFxHslAdj::setTPImageDepends(TIm::CImId cid, const TPImage& in, TPImage& out)
{
    if (cid < 0 || cid >= TIm::NUM_CIMS)
        return;
    TUidDepends& cache = m_cacheIm.m_cims[cid]->m_depends;
    cache.clearUids();
    cache.addDepedentUid(in.m_uid);

    out.m_depends.addDepedentUid(in.m_uid);
    out.m_depends.addDepedentUid(m_selective_p->uid());
    for (int k = 0; k < kSliders; ++k) {
        out.m_depends.addDepedentUid(m_lum_p[k]->uid());
        out.m_depends.addDepedentUid(m_sat_p[k]->uid());
        out.m_depends.addDepedentUid(m_hue_p[k]->uid());
    }
}

bool TFxHslAdj::procFullYHalfDrDb(TIm::CImId cid, const TPImage& in, TPImage& out)
{
    if (!out.m_depends.dirty(nullptr)) {
        trace("procFullYHalfDrDb", __LINE__, "<- NO change. do nothing");
        return true;
    }
    out = in;
    if (!m_selective_p->enabled()) {
        out.m_depends.clean(m_selective_p->uid());
        trace("procFullYHalfDrDb", __LINE__, "<- Passthrough: group disable ");
        return true;
    }
    if (m_selective_p->bDefault()) {
        out.m_depends.clean(nullptr);
        trace("procFullYHalfDrDb", __LINE__, "<- Passthrough: parameters are default");
        return true;
    }
    // The grid's cell size is 32 / decimation.
    if (in.m_dec < 1) {
        trace("procFullYHalfDrDb", __LINE__, "<- decimation must be at least 1");
        return false;
    }

    trace("procFullYHalfDrDb", __LINE__, "<- start compute");
    m_progress_p->prog(0, 1000);
    cv::Mat halfY(in.m_Dr.rows, in.m_Dr.cols, in.m_Dr.type());
    downSize2X(in.m_Y, halfY, 4);
    if (!m_progress_p->prog(100, 1000))
        return false;

    cv::Mat newHalfY;
    procHalfYDrDbSimple(cid, halfY, in.m_Dr, in.m_Db, newHalfY, out.m_Dr, out.m_Db, in.m_dec);
    if (out.m_Y.data == in.m_Y.data || out.m_Y.size != in.m_Y.size)
        out.m_Y = in.m_Y.clone();
    if (!m_progress_p->prog(250, 1000))
        return false;

    TPImage::reconstructFull(in.m_Y, newHalfY, out.m_Y, 1.0f, 0.01f);
    if (!m_progress_p->prog(400, 1000))
        return false;

    m_progress_p->start(0.58f);
    m_tmr.setup(static_cast<float>(32 / in.m_dec + 2), 0.04f);
    const bool done = m_tmr.procC1(out.m_Y, in.m_Y, m_progress_p);
    m_progress_p->end();
    if (!done) {
        trace("procFullYHalfDrDb", __LINE__, "<- Canceled");
        return false;
    }
    out.m_depends.clean(nullptr);
    out.m_uid->update();
    out.m_colourRule = colourRule(in, out);
    trace("procFullYHalfDrDb", __LINE__, " - tmr.proc6 done");
    m_progress_p->prog(1000, 1000);
    return true;
}

std::shared_ptr<const TColourRule> TFxHslAdj::colourRule(const TPImage& in, const TPImage& out) const
{
    auto rule = std::make_shared<THslColourRule>(m_pixelFilter, m_lumSet, m_satSet, m_hueSet, m_overall);
    rule->m_inY = in.m_Y;
    rule->m_inDr = in.m_Dr;
    rule->m_inDb = in.m_Db;
    rule->m_made = out.m_uid->id();
    rule->m_outDr = out.m_Dr;
    rule->m_outDb = out.m_Db;
    return rule;
}

void TFxHslAdj::readSliders()
{
    const float third = 0.33333334f;
    for (int k = 0; k < 8; ++k)
        m_lumSet.*kFields[k] = m_lum_p[k]->value() * 0.85f;
    m_overall.lightness = m_lum_p[8]->value() * 0.85f;
    for (int k = 0; k < 8; ++k)
        m_satSet.*kFields[k] = m_sat_p[k]->value();
    m_overall.saturation = m_sat_p[8]->value();
    for (int k = 0; k < 8; ++k)
        m_hueSet.*kFields[k] = (m_hue_p[k]->value() * third) * 0.5f;
    m_overall.hue = m_hue_p[8]->value() * third;
}

bool TFxHslAdj::procHalfYDrDbSimple(TIm::CImId, const cv::Mat& halfY, const cv::Mat& Dr, const cv::Mat& Db,
                                    cv::Mat& outHalfY, cv::Mat& outDr, cv::Mat& outDb, int)
{
    trace("procHalfYDrDbSimple", __LINE__, "<- start compute");
    m_planes[0] = halfY;
    m_planes[1] = Dr;
    m_planes[2] = Db;
    readSliders();

    const cv::Mat in[3] = {halfY, Dr, Db};
    colormodel::checkPlanes(in, 3, CV_16UC1, halfY.size(), "ERROR - TFxHslAdj::procHalfYDrDbSimple - planes");
    cv::Mat y, dr, db;
    adjustRows(halfY, Dr, Db, y, dr, db, true, [this](uint16_t* hls, int, int n, bool zero) {
        if (zero)
            m_scFilter.procInHLSRowSimple(hls, n, kZeroSet, kZeroSet, kZeroSet, kZeroOverall);
        else
            m_scFilter.procInHLSRowSimple(hls, n, m_lumSet, m_satSet, m_hueSet, m_overall);
    });
    outHalfY = y;
    outDr = dr;
    outDb = db;
    trace("procHalfYDrDbSimple", __LINE__, " - tmr.proc6 done");
    return true;
}

void TFxHslAdj::readSlidersCached()
{
    for (int k = 0; k < 8; ++k)
        m_lumSet.*kFields[k] = m_lum_p[k]->value();
    m_overall.lightness = m_lum_p[8]->value();
    for (int k = 0; k < 8; ++k)
        m_satSet.*kFields[k] = m_sat_p[k]->value();
    m_overall.saturation = m_sat_p[8]->value();
    for (int k = 0; k < 8; ++k)
        m_hueSet.*kFields[k] = (m_hue_p[k]->value() * 0.25f) * 0.5f;
    m_overall.hue = m_hue_p[8]->value() * 0.25f;
}

bool TFxHslAdj::procHalfYDrDb(TIm::CImId cid, const cv::Mat& halfY, const cv::Mat& Dr, const cv::Mat& Db,
                              cv::Mat& outHalfY, cv::Mat& outDr, cv::Mat& outDb, int dec)
{
    trace("procHalfYDrDb", 227, "<- start compute");
    if (static_cast<int>(cid) < 0 || static_cast<int>(cid) >= TIm::NUM_CIMS)
        throw "ERROR - TFxHslAdj::procHalfYDrDb - component image out of range";
    if (dec < 1)
        throw "ERROR - TFxHslAdj::procHalfYDrDb - decimation must be at least 1";
    const cv::Mat in[3] = {halfY, Dr, Db};
    colormodel::checkPlanes(in, 3, CV_16UC1, halfY.size(), "ERROR - TFxHslAdj::procHalfYDrDb - planes");
    m_planes[0] = halfY;
    m_planes[1] = Dr;
    m_planes[2] = Db;

    TPImage& cache = *m_cacheIm.m_cims[cid];
    m_cachePlanes[0] = cache.m_halfY;
    m_cachePlanes[1] = cache.m_Dr;
    m_cachePlanes[2] = cache.m_Db;
    std::vector<cv::Mat>& ranges = m_hueRanges[cid];
    // Planes smoothed for another size (or never made) cannot serve, whatever
    // the stamp says; another decimation of the same size can.
    const bool unfit = ranges.size() < 2 || ranges[0].empty() || ranges[0].size() != halfY.size();
    if (cache.m_depends.dirty(nullptr) || unfit) {
        float weights[3] = {1.0f, 6.0f, 6.0f};
        m_scFilter.compute2(m_planes, weights, m_cachePlanes, static_cast<float>(11.2 / dec + 1.0), 277.0f);
        cache.m_halfY = m_cachePlanes[0];
        cache.m_Dr = m_cachePlanes[1];
        cache.m_Db = m_cachePlanes[2];
        m_scFilter.compHueRange(m_cachePlanes, ranges);
        cache.m_depends.clean(nullptr);
        trace("procHalfYDrDb", 291, " - computeHueAndRange done");
    }
    readSlidersCached();

    const cv::Mat hue = ranges[0];
    cv::Mat y, dr, db;
    adjustRows(halfY, Dr, Db, y, dr, db, false, [this, &hue](uint16_t* hls, int row, int n, bool zero) {
        if (zero)
            m_scFilter.procInHLSRow(hls, hue.ptr<uint16_t>(row), n, kZeroSet, kZeroSet, kZeroSet, kZeroOverall);
        else
            m_scFilter.procInHLSRow(hls, hue.ptr<uint16_t>(row), n, m_lumSet, m_satSet, m_hueSet, m_overall);
    });
    outHalfY = y;
    outDr = dr;
    outDb = db;
    trace("procHalfYDrDb", 365, " - tmr.proc6 done");
    return true;
}
