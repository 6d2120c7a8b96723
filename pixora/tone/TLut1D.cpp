/*
 * Maps planes through a table whose length and entry width follow from the depths chosen at
 * construction. The constructor allocates the table without computing a curve, and applying it
 * reads the entries without changing them. Depths are checked before the lookup, which needs no
 * range test: an 8-bit sample cannot leave 256 entries, nor a 16-bit one 65536.
 */
#include "pixora/tone/TLut1D.h"

#include "pixora/primitives/palette.h"
#include "pixora/primitives/threads.h"
#include "pixora/tone/tablememory.h"

#include <cstdint>

namespace {

// Table entries of a depth pair, 0 for a pair we do not have.
int entryCount(int typeIn, int typeOut, size_t& entryBytes)
{
    const bool in8 = typeIn == CV_8U, in16 = typeIn == CV_16U;
    const bool out8 = typeOut == CV_8U, out16 = typeOut == CV_16U;
    if (!(in8 || in16) || !(out8 || out16))
        return 0;
    // Written for supported pairs alone, so callers test the count first. From 8 to 16 bits the
    // table takes 256 * 2 = 512 bytes.
    entryBytes = out8 ? 1 : 2;
    return in8 ? 256 : 65536;
}

void lookup8u16u(const cv::Mat& in, cv::Mat& out, const uint16_t* table)
{
    const int rows = in.rows, cols = in.cols;
#pragma omp parallel for schedule(static) if (prim::worthThreads(static_cast<long long>(rows) * cols * 3))
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = in.ptr<uint8_t>(y);
        uint16_t* d = out.ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x)
            d[x] = table[s[x]];
    }
}

} // namespace

TLut1D::TLut1D(int typeIn, int typeOut)
    : m_typeIn(typeIn), m_typeOut(typeOut), m_lut_p(nullptr)
{
    size_t bytes = 0;
    const int n = entryCount(typeIn, typeOut, bytes);
    if (n == 0)
        throw "ERROR - TLut1D::TLut1D - type";
    m_lut_p = allocTable(static_cast<size_t>(n) * bytes);
}

TLut1D::~TLut1D()
{
    freeTable(m_lut_p);
    m_lut_p = nullptr;
}

// out is a header passed by value over shared pixels. A plane of the right size and type receives
// the result in the caller's buffer; otherwise create gives this local header a new buffer that
// the caller's header does not refer to.
void TLut1D::apply(const cv::Mat& in, cv::Mat out)
{
    size_t bytes = 0;
    if (entryCount(m_typeIn, m_typeOut, bytes) == 0)
        throw "ERROR - TLut1D::TLut1D - type";
    // Input of another width would index the table with the wrong samples.
    if (in.depth() != m_typeIn || in.channels() != 1 || in.dims > 2)
        throw "ERROR - TLut1D::apply - in.depth() != m_typeIn || in.channels() != 1";
    if (m_lut_p == nullptr)
        throw "ERROR - TLut1D::apply - !m_lut_p";
    const int outType = CV_MAKETYPE(m_typeOut, 1);
    if (out.dims > 2 || out.rows != in.rows || out.cols != in.cols || out.type() != outType || out.data == nullptr)
        out.create(in.rows, in.cols, outType);
    // The temporary matrix wraps the table without copying it.
    if (m_typeIn == CV_8U && m_typeOut == CV_8U)
        cv::LUT(in, cv::Mat(1, 256, CV_8UC1, m_lut_p), out);
    else if (m_typeIn == CV_8U)
        lookup8u16u(in, out, static_cast<const uint16_t*>(m_lut_p));
    else if (m_typeOut == CV_16U)
        prim::lutPalette16u(in, out, static_cast<const uint16_t*>(m_lut_p));
    else
        prim::lutPalette16u8u(in, out, static_cast<const uint8_t*>(m_lut_p));
}

// Working in place needs equal input and output depths, since otherwise the result goes to a new
// buffer.
void TLut1D::apply(cv::Mat m)
{
    apply(m, m);
}

void TLut1D::curve(int*, int*, int, int) {}
