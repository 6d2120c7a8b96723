#include "engine/TOutputComposer.h"

#include "engine/TCMS.h"
#include "engine/trace.h"
#include "pixora/image/TColourRule.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/image/chromaup.h"
#include "pixora/image/colormodel.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numeric>

namespace {

const int kTop = 32767; // the host's largest sample

uint16_t* rowOf(unsigned short* plane, int stride, int w, int y)
{
    const size_t step = stride > 0 ? static_cast<size_t>(stride) : 2 * static_cast<size_t>(w);
    return reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(plane) + y * step);
}

const uint16_t* rowOf(const unsigned short* plane, int stride, int w, int y)
{
    return rowOf(const_cast<unsigned short*>(plane), stride, w, y);
}

bool samePlane(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    if (a.data == b.data && a.step == b.step)
        return true;
    const size_t bytes = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), bytes) != 0)
            return false;
    return true;
}

// The input's working codes and own chroma (full resolution) of the rows
// around the one composed, and the mean chroma of each pixel's
// neighbourhood, for a colour rule. Rows are made once while the rows asked
// for go down the picture.
class Neighbourhood {
public:
    struct Rows {
        const uint16_t* c[3];
    };
    // The working codes of a picture row: made into scratch, or found elsewhere.
    using Source = std::function<Rows(int row, uint16_t* const* scratch)>;

    Neighbourhood(int w, int h, Source source)
        : m_w(w), m_h(h), m_source(std::move(source)), m_codes(kSpan * 5 * static_cast<size_t>(w)),
          m_sum(2 * static_cast<size_t>(w))
    {
        std::fill(m_row, m_row + kSpan, -1);
    }

    Rows working(int y) { return m_rows[load(y)]; }

    // Each pixel's mean over the rows and columns within kReach (the
    // picture's edges repeated), rounded.
    void mean(int y, uint16_t* dr, uint16_t* db)
    {
        const int R = TColourRule::kReach, w = m_w;
        int* s0 = m_sum.data();
        int* s1 = s0 + w;
        std::fill(m_sum.begin(), m_sum.end(), 0);
        for (int j = -R; j <= R; ++j) {
            const uint16_t* c0 = chroma(load(std::min(std::max(y + j, 0), m_h - 1)));
            const uint16_t* c1 = c0 + w;
            for (int x = 0; x < w; ++x) {
                s0[x] += c0[x];
                s1[x] += c1[x];
            }
        }
        auto at = [w](int x) { return std::min(std::max(x, 0), w - 1); };
        const int area = kSpan * kSpan;
        int a0 = 0, a1 = 0;
        for (int j = -R; j <= R; ++j) {
            a0 += s0[at(j)];
            a1 += s1[at(j)];
        }
        for (int x = 0; x < w; ++x) {
            dr[x] = static_cast<uint16_t>((a0 + area / 2) / area);
            db[x] = static_cast<uint16_t>((a1 + area / 2) / area);
            const int gone = at(x - R), come = at(x + R + 1);
            a0 += s0[come] - s0[gone];
            a1 += s1[come] - s1[gone];
        }
    }

private:
    static constexpr int kSpan = 2 * TColourRule::kReach + 1;

    uint16_t* slot(int k) { return m_codes.data() + static_cast<size_t>(k) * 5 * m_w; }
    const uint16_t* chroma(int k) { return slot(k) + 3 * static_cast<size_t>(m_w); }

    int load(int y)
    {
        const int k = y % kSpan;
        if (m_row[k] == y)
            return k;
        uint16_t* base = slot(k);
        uint16_t* scratch[3] = {base, base + m_w, base + 2 * static_cast<size_t>(m_w)};
        const Rows rows = m_source(y, scratch);
        uint16_t* dr = base + 3 * static_cast<size_t>(m_w);
        uint16_t* db = dr + m_w;
        using namespace colormodel;
        for (int x = 0; x < m_w; ++x) {
            const int r = rows.c[0][x], b = rows.c[2][x], luma = lumaF16(r, rows.c[1][x], b);
            dr[x] = static_cast<uint16_t>(diffF16(r, luma));
            db[x] = static_cast<uint16_t>(diffF16(b, luma));
        }
        m_rows[k] = rows;
        m_row[k] = y;
        return k;
    }

    int m_w;
    int m_h;
    Source m_source;
    int m_row[kSpan];
    Rows m_rows[kSpan] = {};
    // Per slot: three rows of working codes, then Dr and Db.
    std::vector<uint16_t> m_codes;
    std::vector<int> m_sum;
};

// The change of one full row, laid on the input's own colours:
//   out = input + T(W + dW) - T(W)
// W: the input in the working space, pixel by pixel (no chroma halving);
// dW: the working-space change from the source to the processed image, its
// chroma changes enlarged with the source's luma (chromaup::softChangeRow);
// T: the way back to the picture, carried past both gamuts, so that only
// the sum is saturated. A pixel with dW = 0 gives the input exactly. The
// change is measured where the pixel's colour really is: a round trip
// through half-resolution chroma can put a saturated pixel elsewhere on the
// curves (a blue of 0 beside an orange), where the same edit moves it by
// other amounts, and one level more in can flip that round trip.
//
// When the picture's transforms are matrix-shapers, T(W) lies within a few
// host samples of the input (at most about a tenth of a level of 8 bits)
// and is not rendered: a changed pixel is T(W + dW) itself, which saves a
// third of the composition's colour work.
//
// Where the processed image's chroma was made by a per-pixel colour rule
// (p carries one only when fullImages found it fit), the chroma change is
// the rule's for each pixel's own colour, as the effect was given it (the
// input plus what came before the rule), instead of its half-resolution
// samples' change: a sample of a 2 x 2 block that straddles an edge has the
// mixed colour, whose change is meant for neither side. The rule also gets
// the mean colour around each pixel, from the picture's own pixels: the
// result does not depend on where the picture's 2 x 2 blocks lie.
class ChangeRows {
public:
    // source: the working codes of any of the picture's h rows (read only
    // when p carries a colour rule).
    ChangeRows(const TPImage& p, const TPImage& s, TCMS& cms, int w, int h, const Neighbourhood::Source& source)
        : m_p(p), m_s(s), m_cms(cms), m_w(w), m_closeBack(cms.closeRoundTrip()), m_rule(p.m_colourRule.get()),
          m_chroma(2 * static_cast<size_t>(w)), m_working(3 * static_cast<size_t>(w)),
          m_codes(9 * static_cast<size_t>(w)), m_scratch(3 * static_cast<size_t>(w))
    {
        if (!m_rule)
            return;
        m_near = std::make_unique<Neighbourhood>(w, h, source);
        m_ruleIn.resize(5 * static_cast<size_t>(w));
        m_ruleChange.resize(2 * static_cast<size_t>(w));
        m_chromaBefore = m_rule->m_inDr.data != s.m_Dr.data || m_rule->m_inDb.data != s.m_Db.data;
    }

    // The input's working codes and, unless the way back is close, their
    // render back (kept offset by kBaseBias: a render back of the picture's
    // own colours lies within half the scale of it), for later compose()s.
    void prepare(const uint16_t* const* in, uint16_t* const* working, uint16_t* const* kept)
    {
        m_cms.hostToWorkingRow(in, working, m_w);
        if (m_closeBack)
            return;
        int* const* base = renderBack(working);
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < m_w; ++x)
                kept[c][x] = static_cast<uint16_t>(std::min(65535, std::max(0, base[c][x] + kBaseBias)));
    }

    // Row y into out; working and kept from prepare(), or null to make them here.
    void compose(int y, const uint16_t* const* in, const uint16_t* const* working, const uint16_t* const* kept,
                 uint16_t* const* out)
    {
        uint16_t* own[3];
        for (int c = 0; c < 3; ++c)
            own[c] = m_working.data() + static_cast<size_t>(c) * m_w;
        Neighbourhood::Rows near;
        if (m_near) {
            near = m_near->working(y);
            working = near.c;
        } else if (!working) {
            m_cms.hostToWorkingRow(in, own, m_w);
            working = own;
        }
        int* const* base = nullptr;
        if (!m_closeBack && kept) {
            base = baseRows();
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x < m_w; ++x)
                    base[c][x] = int(kept[c][x]) - kBaseBias;
        } else if (!m_closeBack) {
            base = renderBack(working);
        }
        composeRow(y, in, working, base, out);
    }

private:
    static const int kBaseBias = 16384;

    int* const* baseRows()
    {
        for (int c = 0; c < 3; ++c)
            m_base[c] = m_codes.data() + static_cast<size_t>(3 + c) * m_w;
        return m_base;
    }

    // T(W) into the base rows.
    int* const* renderBack(const uint16_t* const* working)
    {
        int* codes[3];
        for (int c = 0; c < 3; ++c) {
            codes[c] = m_codes.data() + static_cast<size_t>(c) * m_w;
            std::copy(working[c], working[c] + m_w, codes[c]);
        }
        int* const* base = baseRows();
        m_cms.workingToHostRow(codes, base, m_w, m_scratch.data());
        return base;
    }

    // base: T(W), or null where the input stands for it.
    void composeRow(int y, const uint16_t* const* in, const uint16_t* const* working, const int* const* base,
                    uint16_t* const* out)
    {
        int* moved[3];
        int* back[3];
        for (int c = 0; c < 3; ++c) {
            moved[c] = m_codes.data() + static_cast<size_t>(c) * m_w;
            back[c] = m_codes.data() + static_cast<size_t>(6 + c) * m_w;
        }
        int* ddr = m_chroma.data();
        int* ddb = ddr + m_w;
        if (m_rule)
            ruleChange(y, working, ddr, ddb);
        else
            chromaup::softChangeRow(m_s.m_Y, m_p.m_Dr, m_s.m_Dr, m_p.m_Db, m_s.m_Db, y, ddr, ddb);
        const uint16_t* py = m_p.m_Y.ptr<uint16_t>(y);
        const uint16_t* sy = m_s.m_Y.ptr<uint16_t>(y);
        using namespace colormodel;
        for (int x = 0; x < m_w; ++x) {
            // The colour model is linear: red and blue are the luma plus
            // twice their differences, green what the luma leaves.
            const int dy = int(py[x]) - int(sy[x]);
            const int dr = dy + (m_rule ? ddr[x] : 2 * ddr[x]);
            const int db = dy + (m_rule ? ddb[x] : 2 * ddb[x]);
            const int dg = static_cast<int>(nearest(greenDiff(float(dy), float(dr), float(db)) * kGreenF));
            moved[0][x] = working[0][x] + dr;
            moved[1][x] = working[1][x] + dg;
            moved[2][x] = working[2][x] + db;
        }
        m_cms.workingToHostRow(moved, back, m_w, m_scratch.data());
        for (int x = 0; x < m_w; ++x) {
            const bool same = moved[0][x] == working[0][x] && moved[1][x] == working[1][x] &&
                moved[2][x] == working[2][x];
            for (int c = 0; c < 3; ++c) {
                const int input = std::min<int>(in[c][x], kTop);
                const int v = same ? input : base ? input + back[c][x] - base[c][x] : back[c][x];
                out[c][x] = static_cast<uint16_t>(std::min(kTop, std::max(0, v)));
            }
        }
    }

    // The chroma change of row y with the rule: what came before it
    // (enlarged as without one) plus the rule's for each pixel's colour, as
    // changes of red and blue less the luma's (twice those of Dr and Db).
    void ruleChange(int y, const uint16_t* const* working, int* ddr, int* ddb)
    {
        if (m_chromaBefore)
            chromaup::softChangeRow(m_s.m_Y, m_rule->m_inDr, m_s.m_Dr, m_rule->m_inDb, m_s.m_Db, y, ddr, ddb);
        else
            std::fill(ddr, ddr + 2 * static_cast<size_t>(m_w), 0);
        uint16_t* iy = m_ruleIn.data();
        uint16_t* idr = iy + m_w;
        uint16_t* idb = idr + m_w;
        uint16_t* mdr = idb + m_w;
        uint16_t* mdb = mdr + m_w;
        int* rdr = m_ruleChange.data();
        int* rdb = rdr + m_w;
        m_near->mean(y, mdr, mdb);
        const uint16_t* given = m_rule->m_inY.ptr<uint16_t>(y);
        using namespace colormodel;
        for (int x = 0; x < m_w; ++x) {
            const int r = working[0][x], b = working[2][x], own = lumaF16(r, working[1][x], b);
            iy[x] = given[x];
            idr[x] = static_cast<uint16_t>(sat16(diffF16(r, own) + ddr[x]));
            idb[x] = static_cast<uint16_t>(sat16(diffF16(b, own) + ddb[x]));
            mdr[x] = static_cast<uint16_t>(sat16(mdr[x] + ddr[x]));
            mdb[x] = static_cast<uint16_t>(sat16(mdb[x] + ddb[x]));
        }
        m_rule->chromaChange(m_w, iy, idr, idb, mdr, mdb, rdr, rdb);
        for (int x = 0; x < m_w; ++x) {
            ddr[x] = 2 * ddr[x] + rdr[x];
            ddb[x] = 2 * ddb[x] + rdb[x];
        }
    }

    const TPImage& m_p;
    const TPImage& m_s;
    TCMS& m_cms;
    int m_w;
    bool m_closeBack;
    const TColourRule* m_rule;
    std::unique_ptr<Neighbourhood> m_near;
    bool m_chromaBefore = false;
    std::vector<uint16_t> m_ruleIn;
    std::vector<int> m_ruleChange;
    std::vector<int> m_chroma;
    std::vector<uint16_t> m_working;
    std::vector<int> m_codes;
    std::vector<uint16_t> m_scratch;
    int* m_base[3] = {nullptr, nullptr, nullptr};
};

} // namespace

TOutputComposer::TOutputComposer() = default;
TOutputComposer::~TOutputComposer() = default;

bool TOutputComposer::reserve(size_t samples, int w, int h)
{
    reset();
    if (samples > m_capacity) {
        // Not value-initialised: the copy writes every sample.
        m_buffer.reset(new (std::nothrow) uint16_t[samples]);
        m_capacity = m_buffer ? samples : 0;
        if (!m_buffer) {
            FX_TRACE("no memory for the input's copy") << w << h;
            return false;
        }
    }
    m_width = w;
    m_height = h;
    return true;
}

unsigned short** TOutputComposer::keep(unsigned short* const* planes, int stride, int w, int h)
{
    if (!planes || !planes[0] || !planes[1] || !planes[2] || w < 1 || h < 1) {
        reset();
        FX_TRACE("no planes to keep") << w << h;
        return nullptr;
    }
    const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (!reserve(3 * plane, w, h))
        return nullptr;
    for (int c = 0; c < 3; ++c)
        m_planes[c] = reinterpret_cast<unsigned short*>(m_buffer.get() + c * plane);
    m_held.assign(static_cast<size_t>(h), 0);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c)
            std::memcpy(rowOf(m_planes[c], 0, w, y), rowOf(planes[c], stride, w, y), 2 * static_cast<size_t>(w));
    return m_planes;
}

const unsigned short* TOutputComposer::inputRow(unsigned short* const* planes, int stride, int c, int y) const
{
    if (c < 0 || c > 2 || y < 0 || y >= m_height || !m_planes[c] || (!m_inputKept && (!planes || !planes[c])))
        return nullptr;
    return m_inputKept ? rowOf(m_planes[c], 0, m_width, y) : rowOf(planes[c], stride, m_width, y);
}

void TOutputComposer::reset()
{
    m_regionKey = RegionKey{};
    m_planes[0] = m_planes[1] = m_planes[2] = nullptr;
    m_width = m_height = 0;
    m_inputKept = false;
}

bool TOutputComposer::samePixels(const TPImage& a, const TPImage& b)
{
    return a.m_halfY.empty() && b.m_halfY.empty() && samePlane(a.m_Y, b.m_Y) && samePlane(a.m_Dr, b.m_Dr) &&
        samePlane(a.m_Db, b.m_Db);
}

std::vector<uint8_t> TOutputComposer::changedRows(const TPImage& a, const TPImage& b) const
{
    const int h = a.m_Y.rows, halfRows = a.m_Dr.rows;
    const size_t yBytes = 2 * static_cast<size_t>(a.m_Y.cols), cBytes = 2 * static_cast<size_t>(a.m_Dr.cols);
    auto differs = [](const cv::Mat& p, const cv::Mat& q, int y, size_t bytes) {
        return p.ptr(y) != q.ptr(y) && std::memcmp(p.ptr(y), q.ptr(y), bytes) != 0;
    };
    // Half row r covers full rows 2r and 2r + 1.
    std::vector<uint8_t> half(static_cast<size_t>(halfRows));
#pragma omp parallel for schedule(static)
    for (int r = 0; r < halfRows; ++r)
        half[static_cast<size_t>(r)] = differs(a.m_Dr, b.m_Dr, r, cBytes) || differs(a.m_Db, b.m_Db, r, cBytes) ||
            differs(a.m_Y, b.m_Y, 2 * r, yBytes) || (2 * r + 1 < h && differs(a.m_Y, b.m_Y, 2 * r + 1, yBytes));
    // The change of full row y reads its own luma row and the chroma of half
    // rows y/2 and (y + 1)/2 (softChangeRow); the colour transform works
    // pixel by pixel. Three half rows either way keep a margin.
    const int reach = 3;
    std::vector<int> before(static_cast<size_t>(halfRows) + 1, 0); // changed half rows below r
    for (int r = 0; r < halfRows; ++r)
        before[static_cast<size_t>(r) + 1] = before[static_cast<size_t>(r)] + half[static_cast<size_t>(r)];
    std::vector<uint8_t> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const int lo = std::max(0, y / 2 - reach), hi = std::min(halfRows, y / 2 + reach + 1);
        rows[static_cast<size_t>(y)] = before[static_cast<size_t>(hi)] > before[static_cast<size_t>(lo)];
    }
    return rows;
}

std::shared_ptr<const TColourRule> TOutputComposer::fitRule(const TPImage& processed, const TPImage& s)
{
    const std::shared_ptr<const TColourRule>& rule = processed.m_colourRule;
    if (!rule || !rule->made(processed))
        return nullptr;
    const cv::Mat& y = rule->m_inY;
    if (y.type() != CV_16UC1 || y.size() != s.m_Y.size())
        return nullptr;
    try {
        chromaup::checkSimple(s.m_Y, rule->m_inDr);
        chromaup::checkSimple(s.m_Y, rule->m_inDb);
    } catch (const char* e) {
        FX_TRACE(e);
        return nullptr;
    }
    return rule;
}

bool TOutputComposer::fullImages(const TPImage& processed, const TPImage& source, TCMS& cms, TPImage& p,
                                 TPImage& s)
{
    try {
        p.m_Y = TCMS::fullLuma(processed);
        s.m_Y = TCMS::fullLuma(source);
        p.m_Dr = processed.m_Dr;
        p.m_Db = processed.m_Db;
        s.m_Dr = source.m_Dr;
        s.m_Db = source.m_Db;
        chromaup::checkSimple(s.m_Y, p.m_Dr);
        chromaup::checkSimple(s.m_Y, p.m_Db);
        chromaup::checkSimple(s.m_Y, s.m_Dr);
        chromaup::checkSimple(s.m_Y, s.m_Db);
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    p.m_colourRule = fitRule(processed, s);
    return p.m_Y.size() == s.m_Y.size() && cms.canComposeRows();
}

void TOutputComposer::keepInput(unsigned short* const* planes, int stride)
{
    if (m_inputKept)
        return;
    const int w = m_width;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < m_height; ++y)
        for (int c = 0; c < 3; ++c)
            std::memcpy(rowOf(m_planes[c], 0, w, y), rowOf(planes[c], stride, w, y), 2 * static_cast<size_t>(w));
    m_inputKept = true;
}

bool TOutputComposer::compose(const TPImage& processed, const TPImage& source, TCMS& cms, unsigned short** planes,
                              int stride)
{
    const int w = m_width, h = m_height;
    if (!m_planes[2] || !planes || processed.m_Y.cols != w || processed.m_Y.rows != h ||
        source.m_Y.cols != w || source.m_Y.rows != h) {
        FX_TRACE("nothing to compose") << w << h << processed.m_Y.cols << processed.m_Y.rows;
        return false;
    }
    if (!holdsOutput() && samePixels(processed, source)) {
        FX_TRACE("no pixel changed: the input stands");
        return true;
    }
    // Checked before any row is written: a refused composition leaves the
    // caller's planes as they were.
    TPImage p(0, 0), s(0, 0);
    if (!fullImages(processed, source, cms, p, s))
        return false;
    keepInput(planes, stride);
    const std::vector<uint8_t> changed = changedRows(p, s);
    std::vector<int> ahead;
    for (int y = 0; y < h; ++y)
        if (changed[static_cast<size_t>(y)])
            ahead.push_back(y);
    // The other rows give the input (saturated as every output is), again
    // where an earlier output stands.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        if (changed[static_cast<size_t>(y)])
            continue;
        const bool held = m_held[static_cast<size_t>(y)];
        for (int c = 0; c < 3; ++c) {
            uint16_t* out = rowOf(planes[c], stride, w, y);
            const uint16_t* in = held ? rowOf(m_planes[c], 0, w, y) : out;
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<uint16_t>(std::min<int>(in[x], kTop));
        }
        m_held[static_cast<size_t>(y)] = 0;
    }
    FX_TRACE("rows composed") << ahead.size() << h;
    const int n = static_cast<int>(ahead.size());
    const Neighbourhood::Source rowsAround = [&](int row, uint16_t* const* scratch) {
        const uint16_t* in[3];
        for (int c = 0; c < 3; ++c)
            in[c] = rowOf(m_planes[c], 0, w, row);
        cms.hostToWorkingRow(in, scratch, w);
        return Neighbourhood::Rows{{scratch[0], scratch[1], scratch[2]}};
    };
    try {
        prim::parallelChunksWith(
            n, 24LL * w * n, 0.12, [&] { return ChangeRows(p, s, cms, w, h, rowsAround); },
            [&](ChangeRows& r, int b, int e) {
                for (int k = b; k < e; ++k) {
                    const int y = ahead[static_cast<size_t>(k)];
                    const uint16_t* in[3];
                    uint16_t* out[3];
                    for (int c = 0; c < 3; ++c) {
                        in[c] = rowOf(m_planes[c], 0, w, y);
                        out[c] = rowOf(planes[c], stride, w, y);
                    }
                    r.compose(y, in, nullptr, nullptr, out);
                }
            });
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    for (int y : ahead)
        m_held[static_cast<size_t>(y)] = 1;
    return true;
}

bool TOutputComposer::composeRegion(const TPImage& processed, const TPImage& source, TCMS& cms,
                                    unsigned short* const* planes, int stride, std::vector<uint16_t> (&out)[3])
{
    const int w = source.m_Y.cols, h = source.m_Y.rows, x0 = source.m_roiX, y0 = source.m_roiY;
    if (!m_planes[2] || !planes || w < 1 || h < 1 || source.m_dec != 1 || processed.m_dec != 1 ||
        processed.m_Y.cols != w || processed.m_Y.rows != h || x0 < 0 || y0 < 0 || x0 + w > m_width ||
        y0 + h > m_height) {
        FX_TRACE("no region to compose") << x0 << y0 << w << h;
        return false;
    }
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The input: the caller's rows until a render wrote them, then the copy.
    auto input = [&](int c, int y) { return inputRow(planes, stride, c, y0 + y) + x0; };
    for (int c = 0; c < 3; ++c)
        out[c].resize(n);
    if (samePixels(processed, source)) {
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                std::memcpy(out[c].data() + static_cast<size_t>(y) * w, input(c, y), 2 * static_cast<size_t>(w));
        return true;
    }
    TPImage p(0, 0), s(0, 0);
    if (!fullImages(processed, source, cms, p, s))
        return false;
    // The region's own colours and their render stay while a slider moves:
    // made once.
    const RegionKey key{source.m_uid->id(), x0, y0, w, h};
    const bool known = key == m_regionKey;
    m_regionKey = RegionKey{};
    const bool needBase = !cms.closeRoundTrip();
    for (int c = 0; c < 3; ++c) {
        m_regionWorking[c].resize(n);
        if (needBase)
            m_regionBase[c].resize(n);
        else
            std::vector<uint16_t>().swap(m_regionBase[c]);
    }
    // A colour rule reads the rows around each row: all are made first.
    const Neighbourhood::Source rowsAround = [&](int row, uint16_t* const*) {
        const size_t at = static_cast<size_t>(row) * w;
        return Neighbourhood::Rows{
            {m_regionWorking[0].data() + at, m_regionWorking[1].data() + at, m_regionWorking[2].data() + at}};
    };
    auto rows = [&](int y, const uint16_t** in, uint16_t** working, uint16_t** base, uint16_t** o) {
        const size_t at = static_cast<size_t>(y) * w;
        for (int c = 0; c < 3; ++c) {
            in[c] = input(c, y);
            working[c] = m_regionWorking[c].data() + at;
            base[c] = needBase ? m_regionBase[c].data() + at : nullptr;
            o[c] = out[c].data() + at;
        }
    };
    auto pass = [&](bool prepare, bool compose, const Neighbourhood::Source& around) {
        prim::parallelChunksWith(
            h, 24LL * w * h, 0.12, [&] { return ChangeRows(p, s, cms, w, h, around); },
            [&](ChangeRows& r, int b, int e) {
                for (int y = b; y < e; ++y) {
                    const uint16_t* in[3];
                    uint16_t *working[3], *base[3], *o[3];
                    rows(y, in, working, base, o);
                    if (prepare)
                        r.prepare(in, working, base);
                    if (compose)
                        r.compose(y, in, working, needBase ? base : nullptr, o);
                }
            });
    };
    const bool prepareFirst = !known && p.m_colourRule;
    try {
        if (prepareFirst)
            pass(true, false, nullptr);
        pass(!known && !prepareFirst, true, rowsAround);
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    m_regionKey = key;
    return true;
}

bool TOutputComposer::loadGrey(const unsigned short* plane, int stride, int w, int h, TPImage& im)
{
    if (!plane || w < 1 || h < 1) {
        reset();
        FX_TRACE("no grey plane") << w << h;
        return false;
    }
    if (!reserve(static_cast<size_t>(w) * static_cast<size_t>(h), w, h))
        return false;
    m_planes[0] = reinterpret_cast<unsigned short*>(m_buffer.get());
    im.create(w, h, true);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const uint16_t* in = rowOf(plane, stride, w, y);
        uint16_t* kept = rowOf(m_planes[0], 0, w, y);
        uint16_t* luma = im.m_Y.ptr<uint16_t>(y);
        std::memcpy(kept, in, 2 * static_cast<size_t>(w));
        for (int x = 0; x < w; ++x)
            luma[x] = static_cast<uint16_t>(2 * std::min<int>(in[x], kTop));
    }
    im.m_Dr.setTo(32768);
    im.m_Db.setTo(32768);
    im.m_alpha.setTo(255);
    im.m_uid->update();
    return true;
}

bool TOutputComposer::composeGrey(const TPImage& processed, unsigned short* plane, int stride)
{
    const int w = m_width, h = m_height;
    if (!m_planes[0] || m_planes[1] || !plane || processed.m_Y.cols != w || processed.m_Y.rows != h) {
        FX_TRACE("nothing to compose") << w << h << processed.m_Y.cols << processed.m_Y.rows;
        return false;
    }
    cv::Mat luma;
    try {
        luma = TCMS::fullLuma(processed);
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    // Half the luma's change, toward zero, lands on the plane's scale: a
    // luma one level off (a colour rule's rounding on a neutral pixel)
    // leaves the sample as it was.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const uint16_t* l = luma.ptr<uint16_t>(y);
        const uint16_t* in = rowOf(m_planes[0], 0, w, y);
        uint16_t* out = rowOf(plane, stride, w, y);
        for (int x = 0; x < w; ++x) {
            const int change = (int(l[x]) - 2 * std::min<int>(in[x], kTop)) / 2;
            out[x] = change == 0 ? in[x] : static_cast<uint16_t>(std::min(kTop, std::max(0, in[x] + change)));
        }
    }
    return true;
}
