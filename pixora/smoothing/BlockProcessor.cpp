/*
 * Splits 16-bit images into overlapping blocks, hands them out for processing and fades the
 * results together. After initialize, the caller alternates getBlockImage and writeBackBlock until
 * the former returns false: the first advances the position and copies a block with its margin,
 * the second cross-fades it with its neighbours and stores it. The blocks handed out share pixels
 * with m_blocks, so changes have to be made in place. Between calls the strips hold unfinished
 * rows and columns, while m_prevEndX, m_prevEndY and m_flushX record how far the current row, the
 * row above and the output have got.
 */
#include "pixora/smoothing/BlockProcessor.h"

#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

bool isSupportedType(int type)
{
    return type == CV_16UC1 || type == CV_16UC3 || type == CV_16UC4;
}

// Planned block sizes with overlaps near the block size degenerate (steps of 0
// or below never move the walk on).
const char* const kBadOverlap = "BlockProcessor::initialize - overlap too large for the block size.";

// trunc((L - M) / (M x e) + 0.85) + 1: the quotient in single precision, the sum in double.
int blockCount(int length, int blockSize, float e)
{
    const float q = static_cast<float>(length - blockSize) / (static_cast<float>(blockSize) * e);
    const double v = static_cast<double>(q) + 0.85;
    // Written as a negation so that NaN, which fails the comparison, is rejected together with
    // infinities and values too large for the int cast.
    if (!(std::fabs(v) < 1e9))
        throw kBadOverlap;
    return static_cast<int>(v) + 1;
}

} // namespace

BlockProcessor::BlockProcessor()
    : m_weights_p(nullptr), m_count(0), m_layout(0), m_width(0), m_height(0), m_border(0),
      m_taper(EDGE_TAPER_LINEAR), m_blockW(0), m_blockH(0), m_stepX(0), m_stepY(0), m_x(0), m_y(0),
      m_prevEndX(0), m_prevEndY(0), m_flushX(0)
{
}

BlockProcessor::~BlockProcessor()
{
    delete[] m_weights_p;
}

// A run takes either several single-channel planes or one interleaved image. The outputs must
// already be allocated, since results are written into the caller's pixels through shared matrix
// headers; surplus output planes are left alone.
void BlockProcessor::validate(const std::vector<cv::Mat>& input, const std::vector<cv::Mat>& output) const
{
    if (input.empty() || output.empty())
        throw "BlockProcessor::initialize - input or output is empty.";
    const cv::Mat& first = input[0];
    if (!isSupportedType(first.type()))
        throw "BlockProcessor::initialize - input type is not correct.";
    if (first.empty())
        throw "BlockProcessor::initialize - input plane is empty.";
    if (first.type() != CV_16UC1 && input.size() != 1)
        throw "not supported input is given in BlockProcessor::init";
    for (const cv::Mat& m : input)
        if (m.type() != first.type() || m.size() != first.size() || m.dims != 2)
            throw "BlockProcessor::initialize - input planes differ in type or size.";
    if (output.size() < input.size())
        throw "BlockProcessor::initialize - fewer output planes than input planes.";
    for (size_t i = 0; i < input.size(); ++i) {
        const cv::Mat& o = output[i];
        if (o.empty())
            throw "BlockProcessor::initialize - output plane is not allocated.";
        if (o.rows != input[i].rows || o.cols != input[i].cols)
            throw "input size doesn't match with output size!";
        if (o.type() != input[i].type())
            throw "BlockProcessor::initialize - output type doesn't match input type.";
    }
}

void BlockProcessor::initialize(std::vector<cv::Mat> input, std::vector<cv::Mat> output, int maxBlockWidth,
                                int maxBlockHeight, bool /*flag*/, int overlap, int border, EDGE_TAPER_TYPE taper)
{
    validate(input, output);
    if (overlap < 0 || border < 0)
        throw "BlockProcessor::initialize - overlap or border < 0.";

    m_in = input;
    m_out = output;
    m_count = static_cast<int>(input.size());
    m_width = input[0].cols;
    m_height = input[0].rows;
    m_taper = taper;
    m_border = border;

    // The caller's maximum includes the border on both sides, so it is taken off before planning:
    // 316 with a border of 8 leaves 300 for the core, which is what steps and overlaps refer to.
    calculateBlockSizeInOneDimension(m_width, maxBlockWidth - 2 * border, overlap, m_blockW, m_stepX, true);
    calculateBlockSizeInOneDimension(m_height, maxBlockHeight - 2 * border, overlap, m_blockH, m_stepY, true);

    const int type = input[0].type();
    const int fullW = m_blockW + 2 * m_border;
    const int fullH = m_blockH + 2 * m_border;
    if (type == CV_16UC1) {
        m_layout = 0;
        m_blocks.resize(static_cast<size_t>(m_count));
        m_strips.resize(static_cast<size_t>(m_count));
        for (int i = 0; i < m_count; ++i) {
            m_blocks[static_cast<size_t>(i)].create(fullH, fullW, type);
            m_strips[static_cast<size_t>(i)].create(fullH, m_width, type);
        }
    } else {
        m_layout = type == CV_16UC4 ? 1 : 2;
        m_blocks.resize(1);
        m_strips.resize(1);
        m_blocks[0].create(fullH, fullW, type);
        m_strips[0].create(m_blockH, m_width, type);
    }

    delete[] m_weights_p;
    // Cleared first so that a failing new leaves the destructor no stale pointer to delete.
    m_weights_p = nullptr;
    // One spare entry: an overlap can reach the whole block when a block is written back twice.
    m_weights_p = new float[static_cast<size_t>(std::max(m_blockW, m_blockH)) + 1];
    m_x = m_y = m_prevEndX = m_prevEndY = m_flushX = 0;
}

// Plans one axis: returns a block count and sets the block size and the distance between starts.
// The count only shapes those two; hasNextBlock walks until the image edge is reached and does not
// consult it.
int BlockProcessor::calculateBlockSizeInOneDimension(int length, int maxBlock, int overlap, int& blockSize,
                                                     int& step, bool multipleOf16)
{
    const int L = length, M = maxBlock, O = overlap;
    if (M >= L) {
        // One block covers the axis. Its size is rounded up past L, so 1000 becomes 1008 and 1008
        // becomes 1024; the surplus is filled with repeated edge pixels.
        blockSize = step = (L / 16) * 16 + 16;
        return 1;
    }
    if (M < 1)
        throw "BlockProcessor::initialize - block size too small.";
    // The share of a block that is new: an overlap of 30 in 300 gives 0.9.
    const float e = 1.0f - static_cast<float>(O) / static_cast<float>(M);
    if (!(e > 0.0f))
        throw kBadOverlap;

    int n;
    // Two blocks suffice when twice the new share exceeds the length. For L = 1000, M = 600, O =
    // 60: 1080 > 1000, half is 555.6, the block 560 and the step 512. The second block would end
    // at 1072, so the walk pulls it back to start at 440.
    if (multipleOf16 && 2.0f * static_cast<float>(M) * e > static_cast<float>(L)) {
        const double half = static_cast<double>(L) * 0.5 / static_cast<double>(e);
        if (half > 1e9)
            throw kBadOverlap;
        blockSize = (static_cast<int>(half) / 16) * 16 + 16;
        step = ((L / 2) / 16) * 16 + 16;
        n = 2;
    } else if (multipleOf16) {
        // For L = 1000, M = 300, O = 30 the rounded size 304 serves the count: 696 / 273.6 + 0.85
        // = 3.39, so 4. The block is then 1000 / 4 / 0.9 = 277 and the step 723 / 3 + 1 = 242,
        // with starts at 0, 242, 484 and, pulled back from 726, 723.
        const int M16 = (M / 16) * 16 + 16;
        n = blockCount(L, M16, e);
        n = std::max(n, 3);
        blockSize = static_cast<int>(static_cast<float>(L) / static_cast<float>(n) / e);
        step = (L - blockSize) / (n - 1) + 1;
        // A step longer than the block would leave uncovered pixels between neighbours, so it
        // falls back to the new share of the block.
        if (step > blockSize)
            step = static_cast<int>(static_cast<float>(blockSize) * e);
    } else {
        blockSize = M;
        n = blockCount(L, M, e);
        n = std::max(n, 2);
        step = (L - M) / (n - 1) + 1;
        if (step > blockSize)
            step = static_cast<int>(static_cast<float>(blockSize) * e);
    }
    if (step < 1 || blockSize < 1)
        throw kBadOverlap;
    return n;
}

// overlapFraction is a share of the block. A length somewhat below the block size gives 1: for
// 100, 272 and 0.1 the quotient is -0.70, and adding 0.85 truncates to 0.
int BlockProcessor::estimateNumOfBlocks(int length, int blockSize, float overlapFraction)
{
    return blockCount(length, blockSize, 1.0f - overlapFraction);
}

// Moves along the row, then down to the next one; on false the position stays. The last block of a
// row or column is pulled back to end at the image edge, which widens its overlap. Each successful
// call advances, because the step is at least 1 and the pulled-back start still lies beyond the
// current one.
bool BlockProcessor::hasNextBlock()
{
    if (m_x + m_blockW < m_width) {
        int next = m_x + m_stepX;
        if (next + m_blockW > m_width)
            next = m_width - m_blockW;
        m_x = std::max(next, 0);
        return true;
    }
    if (m_y + m_blockH >= m_height)
        return false;
    m_x = 0;
    m_prevEndX = 0;
    m_flushX = 0;
    m_prevEndY = std::min(m_height, m_y + m_blockH);
    int next = m_y + m_stepY;
    if (next + m_blockH > m_height)
        next = m_height - m_blockH;
    m_y = std::max(next, 0);
    return true;
}

bool BlockProcessor::getBlockImage(int* rect, std::vector<cv::Mat>& blocks)
{
    // The first block needs no advance. Both ends stay 0 until writeBackBlock runs, so asking
    // again before that hands out the same block.
    const bool firstBlock = m_prevEndX == 0 && m_prevEndY == 0;
    if (!firstBlock && !hasNextBlock())
        return false;
    convertBlockDuplicateBorder(rect);
    blocks = m_blocks;
    return true;
}

// With image width 1000, block 1008 and border 8 at column 0, the full width is 1024: 8 columns
// are padded on the left, 1000 are copied and 16 repeat the last pixel. rect reports the copied
// part in image coordinates, including border pixels that exist in the image but no padding.
bool BlockProcessor::convertBlockDuplicateBorder(int* rect)
{
    const int sx = m_x - m_border, sy = m_y - m_border;
    const int padLeft = std::max(0, -sx), padTop = std::max(0, -sy);
    const int fullW = m_blockW + 2 * m_border, fullH = m_blockH + 2 * m_border;
    const int copyW = m_x + m_border + m_blockW > m_width ? m_width - sx : fullW;
    const int copyH = m_y + m_border + m_blockH > m_height ? m_height - sy : fullH;
    const int w = copyW - padLeft, h = copyH - padTop;
    if (w < 1 || h < 1)
        throw "BlockProcessor::convertBlockDuplicatedBorder roiSize<1";
    const int x0 = std::max(sx, 0), y0 = std::max(sy, 0);

    // The copy and the replication of all four margins in one pass over the
    // block's rows: each block row reads the nearest source row, then repeats
    // its first and last copied pixels outwards (the corners thus repeat the
    // rectangle's corner pixels, as imageExtendBorder leaves them).
    for (size_t p = 0; p < m_blocks.size(); ++p) {
        const cv::Mat& src = m_in[p];
        cv::Mat& blk = m_blocks[p];
        const int cn = blk.channels();
        const size_t pixBytes = blk.elemSize();
        const bool threads = prim::worthThreads(static_cast<long long>(blk.total()) * static_cast<long long>(pixBytes));
#pragma omp parallel for schedule(static) if (threads)
        for (int r = 0; r < fullH; ++r) {
            const int srcRow = y0 + std::min(std::max(r - padTop, 0), h - 1);
            uint16_t* d = blk.ptr<uint16_t>(r);
            std::memcpy(d + padLeft * cn, src.ptr<uint16_t>(srcRow) + x0 * cn, static_cast<size_t>(w) * pixBytes);
            const uint16_t* firstPx = d + padLeft * cn;
            for (int x = 0; x < padLeft; ++x)
                std::memcpy(d + x * cn, firstPx, pixBytes);
            const uint16_t* lastPx = d + (padLeft + w - 1) * cn;
            for (int x = padLeft + w; x < fullW; ++x)
                std::memcpy(d + x * cn, lastPx, pixBytes);
        }
    }
    rect[0] = x0;
    rect[1] = y0;
    rect[2] = w;
    rect[3] = h;
    return true;
}

void BlockProcessor::imageExtendBorder(cv::Mat& plane, int left, int top, int right, int bottom)
{
    if (!isSupportedType(plane.type()))
        return;
    const int rows = plane.rows, cols = plane.cols;
    // Bands that reach across the whole plane have no pixel to repeat.
    if (left < 0 || top < 0 || right < 0 || bottom < 0 || left >= cols || right >= cols || top >= rows ||
        bottom >= rows)
        return;
    const size_t pixBytes = plane.elemSize();
    const size_t rowBytes = static_cast<size_t>(cols) * pixBytes;
    // Rows are filled before columns, so the corners repeat pixels already replicated vertically.
    // The bottom and right bands copy from the line just before, which passes the last inner pixel
    // on step by step.
    for (int r = 0; r < top; ++r)
        std::memcpy(plane.ptr(r), plane.ptr(top), rowBytes);
    for (int r = rows - bottom; r < rows; ++r)
        std::memcpy(plane.ptr(r), plane.ptr(r - 1), rowBytes);
    for (int r = 0; r < rows; ++r) {
        uchar* row = plane.ptr(r);
        for (int x = 0; x < left; ++x)
            std::memcpy(row + x * pixBytes, row + left * pixBytes, pixBytes);
        for (int x = cols - right; x < cols; ++x)
            std::memcpy(row + x * pixBytes, row + (x - 1) * pixBytes, pixBytes);
    }
}

// Ramp for the new block's share: n = 3 gives 0.25, 0.5 and 0.75, followed by 1 at index n. With n
// = 0 just the closing 1 is written.
void BlockProcessor::makeWeights(int n)
{
    const float inv = 1.0f / static_cast<float>(n + 1);
    for (int k = 0; k < n; ++k)
        m_weights_p[k] = static_cast<float>(k + 1) * inv;
    m_weights_p[n] = 1.0f;
}

// Must follow the same rule as hasNextBlock: writeBackBlock uses it to tell which input columns
// the next block has yet to read, and a different answer could overwrite them when input and
// output share pixels.
int BlockProcessor::nextBlockX() const
{
    int next = m_x + m_stepX;
    if (next + m_blockW > m_width)
        next = m_width - m_blockW;
    return std::max(next, 0);
}

// The strip holds what the overlaps still need: the rows that will be
// cross-faded with the strip above, and the columns the next blocks of this
// row will fade into or still read from the input (which may be the output
// itself). Every other block row goes straight to the output, so the tiling
// costs about one copy in and one copy out. The output ends up exactly as if
// whole strips were assembled first and written at the end of each row.
void BlockProcessor::writeBackBlock()
{
    const int n = m_prevEndX - m_x;
    if (n < 0)
        throw "in BlockProcessor::copyOneBlock, overlapX<0";
    const int r = m_prevEndY - m_y;
    if (r < 0)
        throw "in BlockProcessor::copyOneBlock, overlapY<0";
    const int bw = std::min(m_blockW, m_width - m_x);
    const int bh = std::min(m_blockH, m_height - m_y);
    if (n > 0) {
        makeWeights(n);
        doEdgeTaperInX(n, bh);
    }
    const bool rowEnd = m_x + m_blockW >= m_width;
    // Columns left of `safe` are finished. With blocks of 277, step 242 and border 8, the block at
    // 242 is followed by one at 484 that reads from 476, so `safe` is 476. At the row end it is
    // the image width, and the outer max stops it from falling behind what is already flushed.
    const int safe = std::max(rowEnd ? m_x + bw : std::min(nextBlockX() - m_border, m_x + bw), m_flushX);
    writeBlockThrough(bw, bh, r, safe);
    m_flushX = safe;
    if (rowEnd) {
        // The horizontal fade is over, so the weight buffer can be refilled for the vertical one.
        // Passing r twice restricts the call to the overlapping rows, as the others have already
        // gone out.
        makeWeights(r);
        writeStripToOutput(r, r);
    }
    m_prevEndX = std::min(m_width, m_x + bw);
}

// Rows below `overlapRows` go to the strip; in the others the columns left of
// `safe` are final: earlier blocks' waiting columns are flushed from the strip
// and this block's columns are written to the output, the rest waits.
void BlockProcessor::writeBlockThrough(int bw, int bh, int overlapRows, int safe)
{
    const int lo = m_flushX;
    // In the same example m_flushX is 234: columns 234 to 241 come from the strip, 242 to 475 from
    // the block, and 476 to 518 wait in the strip.
    const int flushEnd = std::min(m_x, safe);
    const int direct = std::max(m_x, safe);
    for (size_t p = 0; p < m_blocks.size(); ++p) {
        const cv::Mat& blk = m_blocks[p];
        cv::Mat& strip = m_strips[p];
        cv::Mat& out = m_out[p];
        const size_t px = blk.elemSize();
        const bool threads = prim::worthThreads(static_cast<long long>(bw) * bh * static_cast<long long>(px));
#pragma omp parallel for schedule(static) if (threads)
        for (int i = 0; i < bh; ++i) {
            const uchar* src = blk.ptr(m_border + i) + static_cast<size_t>(m_border) * px;
            uchar* s = strip.ptr(i);
            if (i < overlapRows) {
                std::memcpy(s + static_cast<size_t>(m_x) * px, src, static_cast<size_t>(bw) * px);
                continue;
            }
            uchar* o = out.ptr(m_y + i);
            if (flushEnd > lo)
                std::memcpy(o + static_cast<size_t>(lo) * px, s + static_cast<size_t>(lo) * px,
                            static_cast<size_t>(flushEnd - lo) * px);
            if (direct > m_x)
                std::memcpy(o + static_cast<size_t>(m_x) * px, src, static_cast<size_t>(direct - m_x) * px);
            if (m_x + bw > direct)
                std::memcpy(s + static_cast<size_t>(direct) * px, src + static_cast<size_t>(direct - m_x) * px,
                            static_cast<size_t>(m_x + bw - direct) * px);
        }
    }
}

// Blends the block's left columns with what the strip kept from its left neighbour, writing into
// the block so that later copies carry the faded values. In keep mode the neighbour's pixels
// replace the block's own.
void BlockProcessor::doEdgeTaperInX(int overlap, int rows)
{
    const bool keep = m_taper == EDGE_TAPER_KEEP;
    for (size_t p = 0; p < m_blocks.size(); ++p) {
        cv::Mat& blk = m_blocks[p];
        const cv::Mat& strip = m_strips[p];
        const int cn = blk.channels();
        const int n = overlap * cn;
        // Per-sample weights, so the row loop below is one plain vector loop.
        std::vector<float> wNew(static_cast<size_t>(n)), wOld(static_cast<size_t>(n));
        for (int e = 0; e < n; ++e) {
            wNew[static_cast<size_t>(e)] = m_weights_p[e / cn];
            wOld[static_cast<size_t>(e)] = 1.0f - m_weights_p[e / cn];
        }
        const float* wn = wNew.data();
        const float* wo = wOld.data();
        const bool threads = prim::worthThreads(static_cast<long long>(rows) * n * 8);
#pragma omp parallel for schedule(static) if (threads)
        for (int i = 0; i < rows; ++i) {
            uint16_t* b = blk.ptr<uint16_t>(m_border + i) + m_border * cn;
            const uint16_t* s = strip.ptr<uint16_t>(i) + m_x * cn;
            if (keep) {
                std::memcpy(b, s, static_cast<size_t>(n) * sizeof(uint16_t));
                continue;
            }
            // The two weights add up to 1, so the mix stays within 16 bits, and the cast drops the
            // fraction. New 1000 over old 2000 at weight 0.25 gives 1750.
            for (int e = 0; e < n; ++e)
                b[e] = static_cast<uint16_t>(wn[e] * static_cast<float>(b[e]) + wo[e] * static_cast<float>(s[e]));
        }
    }
}

// Copies the block's core, without its border, to its image column in the strip. It replaces what
// an earlier block left there, so a fade that needs those pixels must come first.
void BlockProcessor::writeBlockToStrip(int w, int h)
{
    for (size_t p = 0; p < m_blocks.size(); ++p) {
        const cv::Mat& blk = m_blocks[p];
        cv::Mat& strip = m_strips[p];
        const size_t pixBytes = blk.elemSize();
        const bool threads = prim::worthThreads(static_cast<long long>(w) * h * static_cast<long long>(pixBytes));
#pragma omp parallel for schedule(static) if (threads)
        for (int i = 0; i < h; ++i)
            std::memcpy(strip.ptr(i) + static_cast<size_t>(m_x) * pixBytes,
                        blk.ptr(m_border + i) + static_cast<size_t>(m_border) * pixBytes,
                        static_cast<size_t>(w) * pixBytes);
    }
}

// Rows before overlapRows are mixed with what the blocks above left in the output, so m_weights_p
// must hold the ramp for overlapRows; later rows are copied. In keep mode the overlapping rows of
// the output stay as they are.
void BlockProcessor::writeStripToOutput(int overlapRows, int rows)
{
    const bool keep = m_taper == EDGE_TAPER_KEEP;
    const int planes = static_cast<int>(m_strips.size());
    for (int p = 0; p < planes; ++p) {
        const cv::Mat& strip = m_strips[static_cast<size_t>(p)];
        cv::Mat& out = m_out[static_cast<size_t>(p)];
        const int n = m_width * strip.channels();
        const int last = std::min(rows, m_height - m_y);
        const bool threads = prim::worthThreads(static_cast<long long>(last) * n * 2);
#pragma omp parallel for schedule(static) if (threads)
        for (int j = 0; j < last; ++j) {
            const uint16_t* s = strip.ptr<uint16_t>(j);
            uint16_t* o = out.ptr<uint16_t>(m_y + j);
            if (j >= overlapRows) {
                std::memcpy(o, s, static_cast<size_t>(n) * sizeof(uint16_t));
                continue;
            }
            if (keep)
                continue;
            const float w = m_weights_p[j];
            for (int e = 0; e < n; ++e)
                o[e] = static_cast<uint16_t>(w * static_cast<float>(s[e]) + (1.0f - w) * static_cast<float>(o[e]));
        }
    }
}

void BlockProcessor::edgeTaper()
{
}
