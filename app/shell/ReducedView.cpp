#include "app/shell/ReducedView.h"

#include "engine/TCMS.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

const int kFade = 64;

bool is32Bit(const QImage& im)
{
    const QImage::Format f = im.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// One output row of block means: rows [y0, y1) of the picture, blocks of dec
// columns from x.
void meanRow(const QImage& picture, int x, int y0, int y1, int dec, int w, std::vector<uint32_t>& sums, uchar* out)
{
    const int W = picture.width();
    sums.assign(3 * static_cast<size_t>(w), 0);
    for (int y = y0; y < y1; ++y) {
        const uchar* row = picture.constScanLine(y);
        for (int i = 0; i < w; ++i) {
            const int x0 = std::min(x + i * dec, W - 1), x1 = std::max(x0 + 1, std::min(x0 + dec, W));
            uint32_t s0 = 0, s1 = 0, s2 = 0;
            for (const uchar* p = row + 4 * x0; p < row + 4 * x1; p += 4) {
                s0 += p[0];
                s1 += p[1];
                s2 += p[2];
            }
            sums[3 * i] += s0;
            sums[3 * i + 1] += s1;
            sums[3 * i + 2] += s2;
        }
    }
    for (int i = 0; i < w; ++i) {
        const int x0 = std::min(x + i * dec, W - 1), x1 = std::max(x0 + 1, std::min(x0 + dec, W));
        const uint32_t n = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = static_cast<uchar>((2 * sums[3 * i + c] + n) / (2 * n));
        out[4 * i + 3] = 255;
    }
}

} // namespace

bool ReducedView::blockMeans(const QImage& picture, int x, int y, int w, int h, int dec, QImage& out)
{
    const int W = picture.width(), H = picture.height();
    if (!is32Bit(picture) || w < 1 || h < 1 || dec < 1 || x < 0 || y < 0 || x >= W || y >= H)
        return false;
    if (out.width() != w || out.height() != h || out.format() != QImage::Format_ARGB32 || !out.isDetached())
        out = QImage(w, h, QImage::Format_ARGB32);
    uchar* bits = out.bits();
    const size_t line = static_cast<size_t>(out.bytesPerLine());
#pragma omp parallel if (prim::worthThreads(4LL * std::min<long long>(W, 1LL * w * dec) * std::min<long long>(H, 1LL * h * dec)))
    {
        std::vector<uint32_t> sums;
#pragma omp for schedule(static)
        for (int j = 0; j < h; ++j) {
            const int y0 = std::min(y + j * dec, H - 1), y1 = std::max(y0 + 1, std::min(y0 + dec, H));
            meanRow(picture, x, y0, y1, dec, w, sums, bits + j * line);
        }
    }
    return true;
}

void ReducedView::addChangeRows(const uchar* picture, size_t pictureLine, const uchar* before, size_t beforeLine,
                                uchar* after, size_t afterLine, int w, int h)
{
#pragma omp parallel for schedule(static) if (prim::worthThreads(12LL * w * h))
    for (int y = 0; y < h; ++y) {
        const uchar* in = picture + y * pictureLine;
        const uchar* was = before + y * beforeLine;
        uchar* now = after + y * afterLine;
        for (int i = 0; i < 4 * w; ++i) {
            if ((i & 3) != 3)
                now[i] = static_cast<uchar>(std::min(255, std::max(0, in[i] + now[i] - was[i])));
        }
    }
}

void ReducedView::clear()
{
    m_sourceId = -1;
    m_picture = QImage();
    m_before = QImage();
}

bool ReducedView::readyFor(const TPImage& src) const
{
    return m_sourceId >= 0 && src.m_uid && m_sourceId == src.m_uid->id() && m_picture.width() == src.m_Y.cols
        && m_picture.height() == src.m_Y.rows;
}

bool ReducedView::prepare(const QImage& picture, const TPImage& src, TCMS& cms)
{
    if (readyFor(src))
        return true;
    clear();
    if (src.m_dec < 2 || src.m_Y.empty() || !src.m_uid)
        return false;
    if (!blockMeans(picture, src.m_roiX, src.m_roiY, src.m_Y.cols, src.m_Y.rows, src.m_dec, m_picture)
        || !cms.convert(src, m_before)) {
        clear();
        return false;
    }
    m_sourceId = src.m_uid->id();
    return true;
}

bool ReducedView::addChange(QImage& after) const
{
    if (m_sourceId < 0 || after.size() != m_picture.size() || after.size() != m_before.size() || !is32Bit(after))
        return false;
    const int w = after.width(), h = after.height();
    const uchar* pictureBits = m_picture.constBits();
    const uchar* beforeBits = m_before.constBits();
    uchar* afterBits = after.bits();
    const size_t pictureLine = m_picture.bytesPerLine(), beforeLine = m_before.bytesPerLine(),
                 afterLine = after.bytesPerLine();
#pragma omp parallel for schedule(static) if (prim::worthThreads(12LL * w * h))
    for (int y = 0; y < h; ++y) {
        const uchar* in = pictureBits + y * pictureLine;
        const uchar* was = beforeBits + y * beforeLine;
        uchar* now = afterBits + y * afterLine;
        for (int x = 0; x < 4 * w; x += 4) {
            // The working space's error at the source stands for the one at
            // the output only while the output stays near the source: the
            // correction fades out over kFade levels of change.
            int change = 0;
            for (int c = 0; c < 3; ++c)
                change = std::max(change, std::abs(now[x + c] - was[x + c]));
            const int keep = std::max(0, kFade - change);
            for (int c = 0; c < 3; ++c) {
                const int v = now[x + c] + (in[x + c] - was[x + c]) * keep / kFade;
                now[x + c] = static_cast<uchar>(std::min(255, std::max(0, v)));
            }
        }
    }
    return true;
}

