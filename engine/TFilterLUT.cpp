/*
 * Precomputes a colour mapping into lookup tables, then applies it to images by indexing.
 * setupYLUT and setupCLUT allocate the tables, computeLUT fills them from sparse mapYC samples
 * with interpolation between, and the apply functions only read them. That order matters, because
 * a new table has no usable values until computeLUT has run. proc refills the tables when
 * parameters changed, maps chroma and then luma, and turns thrown C strings into returned error
 * text. With several chroma tables, a pixel blends the two whose bands lie nearest its luma.
 */
#include "engine/TFilterLUT.h"

#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "pixora/primitives/memory.h"
#include "pixora/primitives/palette.h"
#include "pixora/primitives/resize.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>

namespace {

const std::size_t kEntries = 65536;

unsigned short* newTable()
{
    return static_cast<unsigned short*>(prim::mallocAligned(kEntries * sizeof(unsigned short)));
}

// Throws the pointer itself, so text must outlive the unwinding; the callers pass string literals
// and proc catches const char*.
[[noreturn]] void fail(const char* text)
{
    throw text;
}

void checkC(const TImage* inC_p, const TImage* outC_p)
{
    if (!inC_p || !outC_p || outC_p->size() != inC_p->size())
        fail("ERROR - TFilterLUT::applyCLUT - outSz != inC_p->size()");
    if (inC_p->type() != outC_p->type() || outC_p->type() != TImage::C)
        fail("ERROR - TFilterLUT::applyCLUT: inC_p->type() !=outC_p->type || outC_p->type != TImage::C");
}

// Where a half-size luma h falls between the band centres: lower band lo,
// upper band hi and the upper band's weight w in 512ths. Integer form of
// pos = (h + 0.5) * n / 256 - 0.5 held to 0..n-1, exact for n a power of two
// up to 32.
struct BandPos {
    unsigned char lo, hi;
    unsigned short w;
};

void bandPositions(int n, BandPos (&pos)[256])
{
    for (int h = 0; h < 256; ++h) {
        // num is pos scaled by 512, so num >> 9 is the band and num & 511 the weight. For n = 4
        // and h = 100 it is 201 * 4 - 256 = 548, giving lo 1, hi 2 and w 36. Below the first
        // centre num is negative, as -172 for h = 10, and band 0 is used alone.
        const int num = (2 * h + 1) * n - 256;
        int lo = num < 0 ? 0 : num >> 9;
        int w = num < 0 ? 0 : num & 511;
        // Past the last centre there is no upper band: for n = 4, h = 250 gives num 1748 and lo 3,
        // so w drops to 0 and band 3 is used alone.
        if (lo >= n - 1) {
            lo = n - 1;
            w = 0;
        }
        pos[h] = {static_cast<unsigned char>(lo), static_cast<unsigned char>(std::min(lo + 1, n - 1)),
                  static_cast<unsigned short>(w)};
    }
}

// Blend of two table bytes, rounded half up.
inline unsigned char blend(unsigned a, unsigned b, unsigned w)
{
    // The largest sum, 255 * 512 + 256, still yields 255, and equal a and b come back unchanged.
    return static_cast<unsigned char>((a * (512 - w) + b * w + 256) >> 9);
}

// Wraps the plane's memory without copying, so writes land in the image and im must outlive the
// result. size may be smaller than the image, since the row step comes from im.
cv::Mat plane(const TImage* im, int p, int type, const TSize& size)
{
    return cv::Mat(size.height, size.width, type, im->m_planes_p[p], static_cast<size_t>(im->m_step));
}

} // namespace

TFilterLUT::TFilterLUT(const QString& key, QObject* parent)
    : TFilterYC(key, parent)
{
}

TFilterLUT::~TFilterLUT()
{
    prim::freeAligned(m_yLUT_p);
    for (unsigned short*& t : m_cLUT_p)
        prim::freeAligned(t);
}

void TFilterLUT::setupYLUT()
{
    if (!m_yLUT_p)
        m_yLUT_p = newTable();
}

// nc is an exponent: 3 gives 8 tables, 0 gives one, anything above 5 is held to 32 tables, and a
// negative value frees them all. Tables already present keep their old contents, so computeLUT
// must run after a change.
void TFilterLUT::setupCLUT(int nc)
{
    m_NC = nc > 5 ? 5 : nc;
    const int count = m_NC < 0 ? 0 : 1 << m_NC;
    for (int k = 0; k < 32; ++k) {
        if (k < count && !m_cLUT_p[k]) {
            m_cLUT_p[k] = newTable();
        } else if (k >= count && m_cLUT_p[k]) {
            prim::freeAligned(m_cLUT_p[k]);
            m_cLUT_p[k] = nullptr;
        }
    }
}

// Bands are sampled at their centres: for n = 4 the step rounds to 16384 and the start to 8192, so
// k = 1 gives 24576.
unsigned short TFilterLUT::bandLuma(int k, int n)
{
    const float step = std::nearbyint(65535.0f / static_cast<float>(n));
    const float start = std::nearbyint(32767.0f / static_cast<float>(n));
    const float v = start + static_cast<float>(k) * step;
    return static_cast<unsigned short>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// Samples mapYC at every fourth value of both chroma bytes, 4096 calls rather than 65536, and
// interpolates the rest. The grids are scratch space shared by all calls, so two fills must not
// run at once on one filter.
void TFilterLUT::fillCTable(unsigned short y0, unsigned short* table)
{
    // The grids stay with the filter: fresh pages cost more than the fill.
    cv::Mat& a = m_grid[0];
    cv::Mat& b = m_grid[1];
    cv::Mat& a2 = m_grid[2];
    cv::Mat& b2 = m_grid[3];
    a.create(64, 64, CV_8UC1);
    b.create(64, 64, CV_8UC1);
    a2.create(256, 256, CV_8UC1);
    b2.create(256, 256, CV_8UC1);
    unsigned short y = y0;
    for (int r = 0; r < 64; ++r) {
        for (int k = 0; k < 64; ++k) {
            unsigned char c0 = static_cast<unsigned char>(4 * r);
            unsigned char c1 = static_cast<unsigned char>(4 * k);
            mapYC(y, c0, c1);
            a.at<unsigned char>(r, k) = c0;
            b.at<unsigned char>(r, k) = c1;
        }
    }
    prim::resizeExact(a, a2, 4.0, 4.0, prim::kInterpLinear);
    prim::resizeExact(b, b2, 4.0, 4.0, prim::kInterpLinear);
    // Packs the mapped c0 into the high byte and c1 into the low one; both applyCLUT overloads
    // unpack in that order.
    for (int i = 0; i < 256; ++i) {
        const unsigned char* ra = a2.ptr<unsigned char>(i);
        const unsigned char* rb = b2.ptr<unsigned char>(i);
        for (int j = 0; j < 256; ++j)
            table[256 * i + j] = static_cast<unsigned short>(ra[j] * 256 + rb[j]);
    }
}

void TFilterLUT::computeLUT()
{
    // Goes first because the table pointers and m_NC are read after it, so an override can still
    // change them.
    setupParams();
    if (m_yLUT_p) {
        cv::Mat s(1, 4096, CV_16UC1);
        // Luma is sampled every 16 steps at neutral chroma 128, and the chroma results are
        // dropped.
        for (int i = 0; i < 4096; ++i) {
            unsigned short y = static_cast<unsigned short>(16 * i);
            unsigned char c0 = 128, c1 = 128;
            mapYC(y, c0, c1);
            s.at<unsigned short>(0, i) = y;
        }
        // t is a header over m_yLUT_p, so the 16-fold stretch writes straight into the table.
        cv::Mat t(1, 65536, CV_16UC1, m_yLUT_p);
        prim::resizeExact(s, t, 16.0, 1.0, prim::kInterpLinear);
    }
    if (m_NC < 0)
        return;
    // One table has no bands to choose from, so it is sampled at mid luma, the value bandLuma(0,
    // 1) also gives.
    if (m_NC == 0) {
        fillCTable(32767, m_cLUT_p[0]);
        return;
    }
    // Band tables are filled whether or not a luma table exists: otherwise
    // they would be read uninitialised.
    const int n = 1 << m_NC;
    for (int k = 0; k < n; ++k)
        fillCTable(bandLuma(k, n), m_cLUT_p[k]);
}

void TFilterLUT::applyYLUT(const TImage* in, TImage* out) const
{
    if (!m_yLUT_p || !in || !out || in->type() != TImage::Y || out->type() != TImage::Y
        || in->size().width < out->size().width || in->size().height < out->size().height)
        fail("ERROR - TFilterLUT::applyYLUT - bad arguments");
    if (out->size().width < 1 || out->size().height < 1)
        return;
    // in may be larger: its top-left part of out's size is mapped.
    cv::Mat dst = plane(out, 0, CV_16UC1, out->size());
    prim::lutPalette16u(plane(in, 0, CV_16UC1, out->size()), dst, m_yLUT_p);
}

void TFilterLUT::applyCLUT(const TImage* inC_p, TImage* outC_p) const
{
    checkC(inC_p, outC_p);
    if (!m_cLUT_p[0])
        fail("ERROR - TFilterLUT::applyCLUT - m_NC<1 ");
    const unsigned short* t = m_cLUT_p[0];
    const int width = outC_p->size().width;
    // Each worker writes its own rows and only reads the table, so no locking is needed. Chroma 10
    // and 20 reads entry 10 * 256 + 20 = 2580.
    prim::parallelRows(outC_p->size().height, [&](int rb, int re) {
        for (int r = rb; r < re; ++r) {
            const unsigned char* s0 = inC_p->m_planes_p[0] + r * inC_p->m_step;
            const unsigned char* s1 = inC_p->m_planes_p[1] + r * inC_p->m_step;
            unsigned char* d0 = outC_p->m_planes_p[0] + r * outC_p->m_step;
            unsigned char* d1 = outC_p->m_planes_p[1] + r * outC_p->m_step;
            for (int x = 0; x < width; ++x) {
                const unsigned short v = t[s0[x] * 256 + s1[x]];
                d0[x] = static_cast<unsigned char>(v >> 8);
                d1[x] = static_cast<unsigned char>(v & 255);
            }
        }
    });
}

void TFilterLUT::applyCLUT(const TImage* inY_p, const TImage* inC_p, TImage* outC_p) const
{
    if (m_NC < 0)
        fail("ERROR - TFilterLUT::applyCLUT - m_NC<1 ");
    // The single table needs no luma, so inY_p may be null in this case.
    if (m_NC == 0)
        return applyCLUT(inC_p, outC_p);
    checkC(inC_p, outC_p);
    if (!inY_p || inY_p->type() != TImage::Y)
        fail("ERROR - TFilterLUT::applyCLUT - inY_p->type() != TImage::Y");
    const TSize ySize = inY_p->size();
    if (TImage::dec2Size(ySize) != inC_p->size())
        fail("ERROR - TFilterLUT::applyCLUT - inY_p half size != inC_p->size()");
    // Between the two nearest band centres, so equal tables give exactly the
    // table's value.
    BandPos pos[256];
    bandPositions(1 << m_NC, pos);
    const int width = outC_p->size().width;
    prim::parallelRows(outC_p->size().height, [&](int rb, int re) {
        for (int r = rb; r < re; ++r) {
            // The half-size luma of TImage::halfY8U, made row by row here so
            // no plane is allocated: each 2 x 2 sum shifted right by 10 bits,
            // the last row and column repeated at an odd edge.
            const unsigned short* y0 =
                reinterpret_cast<const unsigned short*>(inY_p->m_planes_p[0] + 2 * r * inY_p->m_step);
            const unsigned short* y1 = reinterpret_cast<const unsigned short*>(
                inY_p->m_planes_p[0] + std::min(2 * r + 1, ySize.height - 1) * inY_p->m_step);
            const unsigned char* s0 = inC_p->m_planes_p[0] + r * inC_p->m_step;
            const unsigned char* s1 = inC_p->m_planes_p[1] + r * inC_p->m_step;
            unsigned char* d0 = outC_p->m_planes_p[0] + r * outC_p->m_step;
            unsigned char* d1 = outC_p->m_planes_p[1] + r * outC_p->m_step;
            for (int x = 0; x < width; ++x) {
                const int xa = 2 * x, xb = std::min(2 * x + 1, ySize.width - 1);
                // Four lumas of 25600 sum to 102400 and index 100. With four bands that is lo 1,
                // hi 2 and w 36, so table bytes 100 and 200 blend to 107.
                const BandPos& p = pos[(y0[xa] + y0[xb] + y1[xa] + y1[xb]) >> 10];
                const int i = s0[x] * 256 + s1[x];
                const unsigned t0 = m_cLUT_p[p.lo][i], t1 = m_cLUT_p[p.hi][i];
                d0[x] = blend(t0 >> 8, t1 >> 8, p.w);
                d1[x] = blend(t0 & 255, t1 & 255, p.w);
            }
        }
    });
}

QString TFilterLUT::proc()
{
    if (!bInsChanged())
        return QString();
    // Slots never throw: a script calling one could not catch it.
    try {
        if (!m_outY_p->bOwnImage() || !m_outC_p->bOwnImage())
            return QStringLiteral("ERROR - TFilterLUT::proc - output does not own its image");
        if (bParamsChanged())
            computeLUT();
        const TImage* inC = m_inC_p->imagePtr();
        const TImage* inY = m_inY_p->imagePtr();
        TImage* outC = m_outC_p->ownImage();
        TImage* outY = m_outY_p->ownImage();
        if (inC) {
            // A single table works without luma; two or more need inY to pick their bands.
            if (m_NC < 0 || (m_NC >= 1 && !inY))
                return QStringLiteral("ERROR - TFilterLUT::proc - chroma tables missing");
            outC->resize(inC->size());
            if (m_NC >= 1)
                applyCLUT(inY, inC, outC);
            else
                applyCLUT(inC, outC);
        } else {
            // A missing input empties its output, so no stale picture stays behind.
            outC->resize(TSize{0, 0});
        }
        if (inY) {
            if (!m_yLUT_p)
                return QStringLiteral("ERROR - TFilterLUT::proc - luma table missing");
            outY->resize(inY->size());
            applyYLUT(inY, outY);
        } else {
            outY->resize(TSize{0, 0});
        }
    } catch (const char* text) {
        return QString::fromLatin1(text);
    } catch (...) {
        return QStringLiteral("ERROR - TFilterLUT::proc - failed");
    }
    return QString();
}
