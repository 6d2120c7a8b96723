#include "engine/TOutputComposer.h"

#include "engine/TCMS.h"
#include "engine/trace.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"

#include <algorithm>
#include <cstring>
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

void TOutputComposer::reset()
{
    m_regionKey = RegionKey{};
    m_planes[0] = m_planes[1] = m_planes[2] = nullptr;
    m_width = m_height = 0;
    m_difference = false;
}

bool TOutputComposer::samePixels(const TPImage& a, const TPImage& b)
{
    return a.m_halfY.empty() && b.m_halfY.empty() && samePlane(a.m_Y, b.m_Y) && samePlane(a.m_Dr, b.m_Dr) &&
        samePlane(a.m_Db, b.m_Db);
}

bool TOutputComposer::render(const TPImage& im, TCMS& cms, unsigned short** planes, int stride, int w, int h)
{
    return cms.convert(im, planes, stride, w, h);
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
    // Full row y of the guided enlargement reads luma rows y - 3 .. y + 3 (the
    // picture's first and last rows repeat their inner neighbours') and
    // chroma rows y/2 - 2 .. y/2 + 2, all within half rows y/2 - 2 .. y/2 + 2;
    // the colour transform works pixel by pixel. One half row more for
    // safety.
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

bool TOutputComposer::compose(const TPImage& processed, const TPImage& source, TCMS& cms, unsigned short** planes,
                              int stride)
{
    const int w = m_width, h = m_height;
    if (!m_planes[2] || !planes || processed.m_Y.cols != w || processed.m_Y.rows != h ||
        source.m_Y.cols != w || source.m_Y.rows != h) {
        FX_TRACE("nothing to compose") << w << h << processed.m_Y.cols << processed.m_Y.rows;
        return false;
    }
    if (!m_difference && samePixels(processed, source)) {
        FX_TRACE("no pixel changed: the input stands");
        return true;
    }
    // Both at full resolution, as the conversion makes them.
    TPImage p(0, 0), s(0, 0);
    try {
        p.m_Y = TCMS::fullLuma(processed);
        s.m_Y = TCMS::fullLuma(source);
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    p.m_Dr = processed.m_Dr;
    p.m_Db = processed.m_Db;
    s.m_Dr = source.m_Dr;
    s.m_Db = source.m_Db;
    // Both conversions checked before any row is written: a refused one
    // leaves the caller's planes and the kept rows as they were.
    if (!cms.canConvertRows(s, w, h) || !cms.canConvertRows(p, w, h, &s.m_Y))
        return false;
    const std::vector<uint8_t> changed = changedRows(p, s);
    // Rows whose input is still the caller's get input - render(source)
    // kept; rows that no longer change but hold an earlier output need
    // render(source) + the kept difference back.
    std::vector<int> fresh, back, ahead;
    for (int y = 0; y < h; ++y) {
        const bool held = m_held[static_cast<size_t>(y)];
        if (changed[static_cast<size_t>(y)]) {
            ahead.push_back(y);
            if (!held)
                fresh.push_back(y);
        } else if (held) {
            back.push_back(y);
        }
    }
    FX_TRACE("rows converted") << ahead.size() << fresh.size() << back.size() << h;
    if (!cms.convertRows(s, m_planes, 0, w, h, fresh) || !cms.convertRows(s, planes, stride, w, h, back))
        return false;
#pragma omp parallel for schedule(dynamic, 64)
    for (size_t k = 0; k < fresh.size(); ++k)
        for (int c = 0; c < 3; ++c) {
            const uint16_t* in = rowOf(planes[c], stride, w, fresh[k]);
            uint16_t* d = rowOf(m_planes[c], 0, w, fresh[k]);
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<uint16_t>(std::min<int>(in[x], kTop) - d[x]);
        }
    for (int y : fresh)
        m_held[static_cast<size_t>(y)] = 1;
    m_difference = m_difference || !fresh.empty();
    if (!cms.convertRows(p, planes, stride, w, h, ahead, &s.m_Y))
        return false;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c) {
            uint16_t* out = rowOf(planes[c], stride, w, y);
            if (!m_held[static_cast<size_t>(y)]) {
                for (int x = 0; x < w; ++x)
                    out[x] = static_cast<uint16_t>(std::min<int>(out[x], kTop));
                continue;
            }
            const uint16_t* d = rowOf(m_planes[c], 0, w, y);
            for (int x = 0; x < w; ++x) {
                const int v = out[x] + static_cast<int16_t>(d[x]);
                out[x] = static_cast<uint16_t>(std::min(kTop, std::max(0, v)));
            }
        }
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
    if (!m_difference && samePixels(processed, source)) {
        for (int c = 0; c < 3; ++c) {
            out[c].resize(n);
            for (int y = 0; y < h; ++y)
                std::memcpy(out[c].data() + static_cast<size_t>(y) * w, rowOf(planes[c], stride, m_width, y0 + y) + x0,
                            2 * static_cast<size_t>(w));
        }
        return true;
    }
    unsigned short* o[3];
    unsigned short* s[3];
    for (int c = 0; c < 3; ++c) {
        out[c].resize(n);
        m_regionSource[c].resize(n);
        o[c] = reinterpret_cast<unsigned short*>(out[c].data());
        s[c] = reinterpret_cast<unsigned short*>(m_regionSource[c].data());
    }
    TPImage p(0, 0);
    cv::Mat guide;
    try {
        p.m_Y = TCMS::fullLuma(processed);
        guide = TCMS::fullLuma(source);
    } catch (const char* e) {
        FX_TRACE(e);
        return false;
    }
    p.m_Dr = processed.m_Dr;
    p.m_Db = processed.m_Db;
    std::vector<int> all(static_cast<size_t>(h));
    std::iota(all.begin(), all.end(), 0);
    if (!cms.convertRows(p, o, 0, w, h, all, &guide))
        return false;
    // The source's region stays while a slider moves: rendered once.
    const RegionKey key{source.m_uid->id(), x0, y0, w, h};
    if (!(key == m_regionKey)) {
        m_regionKey = RegionKey{};
        if (!render(source, cms, s, 0, w, h))
            return false;
        m_regionKey = key;
    }
    // The input is the caller's row until a render changed it, then
    // render(source) + the kept difference, which the full-size render
    // wrote the same way.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c) {
            uint16_t* po = rowOf(o[c], 0, w, y);
            const uint16_t* ps = rowOf(s[c], 0, w, y);
            const bool held = m_held[static_cast<size_t>(y0 + y)];
            const uint16_t* in = held ? rowOf(m_planes[c], 0, m_width, y0 + y) + x0
                                      : rowOf(planes[c], stride, m_width, y0 + y) + x0;
            for (int x = 0; x < w; ++x) {
                const int base = held ? ps[x] + static_cast<int16_t>(in[x]) : std::min<int>(in[x], kTop);
                const int v = base + po[x] - ps[x];
                po[x] = static_cast<uint16_t>(std::min(kTop, std::max(0, v)));
            }
        }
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
