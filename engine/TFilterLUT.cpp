#include "engine/TFilterLUT.h"

#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "pixora/primitives/memory.h"
#include "pixora/primitives/resize.h"

#include <cmath>

namespace {

const std::size_t kEntries = 65536;

unsigned short* newTable()
{
    return static_cast<unsigned short*>(prim::mallocAligned(kEntries * sizeof(unsigned short)));
}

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

unsigned short TFilterLUT::bandLuma(int k, int n)
{
    const float step = std::nearbyint(65535.0f / static_cast<float>(n));
    const float start = std::nearbyint(32767.0f / static_cast<float>(n));
    const float v = start + static_cast<float>(k) * step;
    return static_cast<unsigned short>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

void TFilterLUT::fillCTable(unsigned short y0, unsigned short* table)
{
    cv::Mat a(64, 64, CV_8UC1), b(64, 64, CV_8UC1);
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
    cv::Mat a2(256, 256, CV_8UC1), b2(256, 256, CV_8UC1);
    prim::resizeExact(a, a2, 4.0, 4.0, prim::kInterpLinear);
    prim::resizeExact(b, b2, 4.0, 4.0, prim::kInterpLinear);
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j)
            table[256 * i + j] = static_cast<unsigned short>(a2.at<unsigned char>(i, j) * 256 + b2.at<unsigned char>(i, j));
    }
}

void TFilterLUT::computeLUT()
{
    setupParams();
    if (m_yLUT_p) {
        cv::Mat s(1, 4096, CV_16UC1);
        for (int i = 0; i < 4096; ++i) {
            unsigned short y = static_cast<unsigned short>(16 * i);
            unsigned char c0 = 128, c1 = 128;
            mapYC(y, c0, c1);
            s.at<unsigned short>(0, i) = y;
        }
        cv::Mat t(1, 65536, CV_16UC1, m_yLUT_p);
        prim::resizeExact(s, t, 16.0, 1.0, prim::kInterpLinear);
    }
    if (m_NC < 0)
        return;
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
    for (int r = 0; r < out->size().height; ++r) {
        const unsigned short* s = reinterpret_cast<const unsigned short*>(in->m_planes_p[0] + r * in->m_step);
        unsigned short* d = reinterpret_cast<unsigned short*>(out->m_planes_p[0] + r * out->m_step);
        for (int x = 0; x < out->size().width; ++x)
            d[x] = m_yLUT_p[s[x]];
    }
}

void TFilterLUT::applyCLUT(const TImage* inC_p, TImage* outC_p) const
{
    checkC(inC_p, outC_p);
    if (!m_cLUT_p[0])
        fail("ERROR - TFilterLUT::applyCLUT - m_NC<1 ");
    const unsigned short* t = m_cLUT_p[0];
    for (int r = 0; r < outC_p->size().height; ++r) {
        const unsigned char* s0 = inC_p->m_planes_p[0] + r * inC_p->m_step;
        const unsigned char* s1 = inC_p->m_planes_p[1] + r * inC_p->m_step;
        unsigned char* d0 = outC_p->m_planes_p[0] + r * outC_p->m_step;
        unsigned char* d1 = outC_p->m_planes_p[1] + r * outC_p->m_step;
        for (int x = 0; x < outC_p->size().width; ++x) {
            const unsigned short v = t[s0[x] * 256 + s1[x]];
            d0[x] = static_cast<unsigned char>(v >> 8);
            d1[x] = static_cast<unsigned char>(v & 255);
        }
    }
}

void TFilterLUT::applyCLUT(const TImage* inY_p, const TImage* inC_p, TImage* outC_p) const
{
    if (m_NC < 0)
        fail("ERROR - TFilterLUT::applyCLUT - m_NC<1 ");
    if (m_NC == 0)
        return applyCLUT(inC_p, outC_p);
    checkC(inC_p, outC_p);
    if (!inY_p || inY_p->type() != TImage::Y)
        fail("ERROR - TFilterLUT::applyCLUT - inY_p->type() != TImage::Y");
    const cv::Mat h = inY_p->halfY8U();
    if (h.cols != inC_p->size().width || h.rows != inC_p->size().height)
        fail("ERROR - TFilterLUT::applyCLUT - inY_p half size != inC_p->size()");
    const int n = 1 << m_NC;
    for (int r = 0; r < outC_p->size().height; ++r) {
        const unsigned char* hy = h.ptr<unsigned char>(r);
        const unsigned char* s0 = inC_p->m_planes_p[0] + r * inC_p->m_step;
        const unsigned char* s1 = inC_p->m_planes_p[1] + r * inC_p->m_step;
        unsigned char* d0 = outC_p->m_planes_p[0] + r * outC_p->m_step;
        unsigned char* d1 = outC_p->m_planes_p[1] + r * outC_p->m_step;
        for (int x = 0; x < outC_p->size().width; ++x) {
            // Between the two nearest band centres, so equal tables give
            // exactly the table's value.
            float pos = (hy[x] + 0.5f) * static_cast<float>(n) / 256.0f - 0.5f;
            pos = pos < 0 ? 0 : pos > n - 1 ? static_cast<float>(n - 1) : pos;
            const int lo = static_cast<int>(pos);
            const int hi = lo + 1 < n ? lo + 1 : n - 1;
            const float w = pos - static_cast<float>(lo);
            const int i = s0[x] * 256 + s1[x];
            const unsigned short t0 = m_cLUT_p[lo][i], t1 = m_cLUT_p[hi][i];
            d0[x] = static_cast<unsigned char>(std::lround((t0 >> 8) * (1 - w) + (t1 >> 8) * w));
            d1[x] = static_cast<unsigned char>(std::lround((t0 & 255) * (1 - w) + (t1 & 255) * w));
        }
    }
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
            if (m_NC < 0 || (m_NC >= 1 && !inY))
                return QStringLiteral("ERROR - TFilterLUT::proc - chroma tables missing");
            outC->resize(inC->size());
            if (m_NC >= 1)
                applyCLUT(inY, inC, outC);
            else
                applyCLUT(inC, outC);
        } else {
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
