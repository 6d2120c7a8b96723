/*
 * Averages the input into small planes and turns them into two displays, one through the picture's
 * profile and one through the working space. prepare() builds this state and has to succeed first;
 * the source's stamp in m_sourceId says which view it belongs to, and -1 means none. addChange()
 * then corrects an output's display pixel by pixel, while composeExactly() runs the output through
 * the composer on a copy of the averaged samples.
 */
#include "app/shell/ReducedView.h"

#include "engine/TCMS.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Levels of change over which the quick correction fades out.
const int kFade = 64;

// The pixel loops step four bytes at a time and treat the fourth as alpha, so other formats must
// be refused.
bool is32Bit(const QImage& im)
{
    const QImage::Format f = im.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// The span of a block along one side: dec samples from origin + i * dec,
// cut by the edge (at least one sample).
void span(int origin, int i, int dec, int size, int& b, int& e)
{
    // With size 10 and dec 4, block 2 covers 8 to 10, and block 3, wholly outside, falls back to
    // sample 9. The count is therefore never 0 and the division in blockMeans() is defined.
    b = std::min(origin + i * dec, size - 1);
    e = std::max(b + 1, std::min(b + dec, size));
}

} // namespace

bool ReducedView::blockMeans(const InputRow& input, int width, int height, int x, int y, int w, int h, int dec,
                             std::vector<uint16_t> (&out)[3])
{
    if (w < 1 || h < 1 || dec < 1 || x < 0 || y < 0 || x >= width || y >= height)
        return false;
    for (auto& plane : out)
        plane.resize(static_cast<size_t>(w) * h);
    bool whole = true;
#pragma omp parallel if (prim::worthThreads(6LL * std::min<long long>(width, 1LL * w * dec) * std::min<long long>(height, 1LL * h * dec)))
    {
        // One buffer for each thread, made outside the loop and reused for its rows.
        std::vector<uint32_t> sums(static_cast<size_t>(w));
#pragma omp for schedule(static)
        for (int j = 0; j < h; ++j) {
            int y0, y1;
            span(y, j, dec, height, y0, y1);
            for (int c = 0; c < 3; ++c) {
                std::fill(sums.begin(), sums.end(), 0u);
                for (int r = y0; r < y1; ++r) {
                    const unsigned short* row = input(c, r);
                    if (!row) {
#pragma omp atomic write
                        // Several threads may store this at once, hence the atomic write. An
                        // OpenMP loop cannot be left early, so the other rows still run and the
                        // result false marks the planes as unusable.
                        whole = false;
                        break;
                    }
                    for (int i = 0; i < w; ++i) {
                        int x0, x1;
                        span(x, i, dec, width, x0, x1);
                        uint32_t s = 0;
                        for (int k = x0; k < x1; ++k)
                            s += row[k];
                        sums[static_cast<size_t>(i)] += s;
                    }
                }
                uint16_t* o = out[c].data() + static_cast<size_t>(j) * w;
                for (int i = 0; i < w; ++i) {
                    int x0, x1;
                    span(x, i, dec, width, x0, x1);
                    const uint32_t n = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
                    // Rounds to nearest, halves upwards: a sum of 10 over 4 samples gives (20 + 4)
                    // / 8 = 3.
                    o[i] = static_cast<uint16_t>((2 * sums[static_cast<size_t>(i)] + n) / (2 * n));
                }
            }
        }
    }
    return whole;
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
            // The sum is formed as int and clipped before it is stored: 250 + 30 - 10 gives 255
            // instead of wrapping round.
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
    m_composer.reset();
}

bool ReducedView::readyFor(const TPImage& src) const
{
    return m_sourceId >= 0 && src.m_uid && m_sourceId == src.m_uid->id() && m_picture.width() == src.m_Y.cols
        && m_picture.height() == src.m_Y.rows;
}

bool ReducedView::prepare(const InputRow& input, int width, int height, const TPImage& src, TCMS& cms)
{
    if (readyFor(src))
        return true;
    clear();
    // A dec below 2 means the view is not reduced, so there are no blocks to average.
    if (src.m_dec < 2 || src.m_Y.empty() || !src.m_uid)
        return false;
    const int w = src.m_Y.cols, h = src.m_Y.rows;
    const bool made = blockMeans(input, width, height, src.m_roiX, src.m_roiY, w, h, src.m_dec, m_input);
    unsigned short* planes[3] = {m_input[0].data(), m_input[1].data(), m_input[2].data()};
    if (!made || !cms.convertPicture(planes, 2 * w, w, h, m_picture) || !cms.convert(src, m_before)) {
        clear();
        return false;
    }
    // Set last, so a preparation that failed halfway never passes readyFor().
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
    // bits() detaches a shared image, so it is called once here, before the threads start.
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
            // the output only while the output stays near the source.
            int change = 0;
            for (int c = 0; c < 3; ++c)
                change = std::max(change, std::abs(now[x + c] - was[x + c]));
            // The largest change of the three channels sets one weight for the pixel. For a
            // channel with picture 120, before 100 and after 116, and no larger change elsewhere,
            // keep is 48 and the result is 116 + 20 * 48 / 64 = 131; from a change of 64 on,
            // nothing is added.
            const int keep = std::max(0, kFade - change);
            for (int c = 0; c < 3; ++c) {
                const int v = now[x + c] + (in[x + c] - was[x + c]) * keep / kFade;
                now[x + c] = static_cast<uchar>(std::min(255, std::max(0, v)));
            }
        }
    }
    return true;
}

bool ReducedView::composeExactly(const TPImage& out, const TPImage& src, TCMS& cms, QImage& shown)
{
    if (!readyFor(src) || out.m_Y.size() != src.m_Y.size())
        return false;
    const int w = src.m_Y.cols, h = src.m_Y.rows;
    // The composer reads the input from these rows until it keeps its own.
    unsigned short* planes[3];
    for (int c = 0; c < 3; ++c) {
        // The composer works on a copy, so m_input stays intact for the next output of the same
        // source.
        m_composed[c] = m_input[c];
        planes[c] = m_composed[c].data();
    }
    return m_composer.keep(planes, 2 * w, w, h) && m_composer.compose(out, src, cms, planes, 2 * w)
        && cms.convertPicture(planes, 2 * w, w, h, shown);
}
