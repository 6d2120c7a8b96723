/*
 * Keeps a picture as full-size 16-bit luma, half-size red and blue difference planes and a
 * half-size 8-bit alpha, and converts between that form and RGB. The loaders wrap or unpack the
 * caller's samples and meet in load, which derives the luma, halves red and blue, subtracts the
 * halved luma and renews the stamp. The full-size planar writers go the other way: getfY supplies
 * the luma, the chroma is enlarged along it, and row rules from colormodel produce the samples.
 * Copying an image shares its pixels and stamp id; clone separates the pixels.
 */
#include "pixora/image/TPImage.h"

#include "pixora/image/TUid.h"
#include "pixora/image/chromaup.h"
#include "pixora/image/colormodel.h"
#include "pixora/image/displayconv.h"
#include "pixora/image/resampling.h"
#include "pixora/image/viewcut.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"
#include "pixora/primitives/workmem.h"

#include <algorithm>
#include <array>

int TPImage::m_count = 0;
unsigned char* TPImage::m_lutFullToEdge_p = nullptr;
unsigned short* TPImage::m_lutEdgeToFull_p = nullptr;

TPImage::TPImage(int w, int h)
    : m_scaleFactor(1.0f), m_roiX(0), m_roiY(0), m_dec(1), m_uid(new TUid(this)), m_uidBorrowed(false)
{
    // For 0 by 0, as clone asks, the new m_Y already has that size, so no plane is allocated.
    create(w, h, false);
    ++m_count;
}

TPImage::TPImage(const TPImage& other)
    : m_scaleFactor(1.0f), m_roiX(0), m_roiY(0), m_dec(1), m_uid(new TUid(this)), m_uidBorrowed(false)
{
    *this = other;
    ++m_count;
}

TPImage::~TPImage()
{
    // A borrowed stamp belongs to whoever handed it to setUid.
    if (!m_uidBorrowed)
        delete m_uid;
    --m_count;
}

// Copies plane headers, not pixels, so a later write through either image shows in both. The stamp
// object stays this image's own and only takes over the id, which marks both as the same content.
TPImage& TPImage::operator=(const TPImage& other)
{
    if (this != &other) {
        m_Y = other.m_Y;
        m_halfY = other.m_halfY;
        m_Dr = other.m_Dr;
        m_Db = other.m_Db;
        m_alpha = other.m_alpha;
        m_colourRule = other.m_colourRule;
    }
    m_scaleFactor = other.m_scaleFactor;
    m_roiX = other.m_roiX;
    m_roiY = other.m_roiY;
    m_dec = other.m_dec;
    m_uid->set(other.m_uid->id());
    return *this;
}

namespace {

// Keeps a matching plane together with its old contents. Otherwise the header gets a new buffer,
// and other headers on the old one are unaffected.
void ensurePlane(cv::Mat& m, int rows, int cols, int type)
{
    if (m.rows != rows || m.cols != cols || m.type() != type || m.dims != 2)
        m = cv::Mat(rows, cols, type);
}

} // namespace

// Allocates only when the luma size changes and clears no pixels, so the caller has to fill the
// planes. At an unchanged size m_halfY survives too, which is why load releases it separately. The
// unnamed flag has no effect.
void TPImage::create(int w, int h, bool)
{
    m_colourRule.reset();
    if (w != m_Y.cols || h != m_Y.rows) {
        m_Y = cv::Mat(h, w, CV_16UC1);
        m_halfY = cv::Mat();
        // Rounds up so that an odd last row or column still has chroma: 5 rows give 2 + 1 = 3.
        const int hr = h / 2 + h % 2;
        const int wr = w / 2 + w % 2;
        ensurePlane(m_Dr, hr, wr, CV_16UC1);
        ensurePlane(m_Db, hr, wr, CV_16UC1);
        ensurePlane(m_alpha, hr, wr, CV_8UC1);
    }
    m_scaleFactor = 1.0f;
    m_roiX = 0;
    m_roiY = 0;
    m_dec = 1;
}

// Drops this image's references; pixels shared with another image live on there. The stamp, scale
// factor and region origin are left as they were.
void TPImage::release()
{
    m_colourRule.reset();
    m_Y.release();
    m_halfY.release();
    m_Dr.release();
    m_Db.release();
    m_alpha.release();
    m_dec = 1;
}

// Deep copy of the planes that keeps the stamp id, since the content is the same. Returning it by
// value costs no further pixel copy, as the copy constructor shares planes.
TPImage TPImage::clone() const
{
    TPImage c(0, 0);
    c.m_Y = m_Y.clone();
    c.m_halfY = m_halfY.clone();
    c.m_Dr = m_Dr.clone();
    c.m_Db = m_Db.clone();
    c.m_alpha = m_alpha.clone();
    c.m_scaleFactor = m_scaleFactor;
    c.m_roiX = m_roiX;
    c.m_roiY = m_roiY;
    c.m_dec = m_dec;
    c.m_uid->set(m_uid->id());
    c.m_colourRule = m_colourRule;
    return c;
}

// Gives the luma at full size, with a non-empty m_halfY taking precedence over m_Y. Treat the
// result as read-only: in the first case it shares m_Y's pixels, in the second it is a separate
// matrix.
cv::Mat TPImage::getfY() const
{
    if (m_halfY.empty())
        return m_Y;
    cv::Mat full;
    // The half size alone is ambiguous, as 3 half rows can stand for 5 or 6 full ones, so the
    // target takes m_Y's size beforehand when there is one.
    if (!m_Y.empty())
        full.create(m_Y.size(), CV_16UC1);
    upSize2X(m_halfY, full, 4);
    return full;
}

// The image does not take ownership: the lender must keep the stamp alive for as long as this
// image may use it. Loading or assigning to the image then changes the lender's stamp.
void TPImage::setUid(const TUid* uid)
{
    if (!m_uidBorrowed)
        delete m_uid;
    // A borrowed stamp is re-stamped through assignment, never deleted here.
    m_uid = const_cast<TUid*>(uid);
    m_uidBorrowed = true;
}

cv::Mat TPImage::MatRoi(const cv::Mat& src, int x, int y, int w, int h, int dec, bool half, bool smooth)
{
    return viewcut::fastCut(src, x, y, w, h, dec, half, smooth);
}

// --- Colour model: loading, writing, same-size converters --------------------

namespace {

using colormodel::forRows;

// Errors leave this code as plain const char* values, so a handler must catch that type; one for
// std::exception does not match.
const char* const kWrapLoad = "ERROR - TPImage::convertFrompRGB - null plane or stride shorter than a row";
const char* const kWrapStore = "ERROR - TPImage::convertTopRGB - null plane or stride shorter than a row";
const char* const kWrap8 = "ERROR - TPImage::convertTopRGB8U - null plane or stride shorter than a row";
const char* const kWrapHalf = "ERROR - TPImage::convertToHalfpRGB - null plane or stride shorter than a row";

// One-thread cost of the luma-guided chroma rows and what is made of them, in
// ns per byte read and written (about four 16-bit planes' worth).
constexpr double kGuidedCost = 0.12;
// The display rows take about half that on one thread, but a team sized by
// their own cost finished later at preview size: they share the figure.
constexpr double kDisplayCost = kGuidedCost;

// Counts pixels only, without row padding: 4000 by 3000 16-bit samples make 24,000,000 bytes. The
// callers use multiples of it to tell the row loops how much memory they move.
long long planeBytes(const cv::Mat& m)
{
    return static_cast<long long>(m.total()) * static_cast<long long>(m.elemSize());
}

// The caller's three planes, wrapped without copying.
void wrapThree(void* const* planes, int rows, int cols, int type, int stride, const char* who, cv::Mat* out)
{
    // Tested before the null check, so an empty picture is accepted even with null planes. The
    // headers in out then stay empty, which the writers test for.
    if (rows <= 0 || cols <= 0)
        return;
    if (planes == nullptr)
        throw who;
    for (int c = 0; c < 3; ++c)
        out[c] = colormodel::wrapPlane(planes[c], rows, cols, type, stride, who);
}

// Luma from the full planes, red and blue halved into Dr and Db, halved luma
// subtracted there; the fourth plane opaque and the stamp renewed.
void load(TPImage& im, const cv::Mat& R, const cv::Mat& G, const cv::Mat& B, bool fifteen)
{
    // R alone sets the size; G and B are read with the same row and column counts and must match
    // it.
    const int w = R.cols, h = R.rows;
    im.create(w, h, true);
    // A half-resolution luma left from earlier content would stand in for
    // the luma just loaded.
    im.m_halfY.release();
    forRows(h, 4 * planeBytes(R), [&](int i) {
        auto rowLuma = fifteen ? colormodel::rowF15Luma : colormodel::rowF16Luma;
        rowLuma(R.ptr<uint16_t>(i), G.ptr<uint16_t>(i), B.ptr<uint16_t>(i), im.m_Y.ptr<uint16_t>(i), w);
    });
    prim::ScratchPlanes work({{im.m_Dr.rows, im.m_Dr.cols, CV_16UC1}});
    cv::Mat& halfY = work[0];
    // Needs the finished luma, so the row loop above has to be complete before this. The halved
    // luma stays in scratch memory and is not stored in m_halfY, where getfY would prefer it to
    // m_Y.
    downSize2X(im.m_Y, halfY, 4);
    downSize2X(R, im.m_Dr, 4);
    downSize2X(B, im.m_Db, 4);
    forRows(halfY.rows, 3 * planeBytes(halfY), [&](int i) {
        auto rowDiff = fifteen ? colormodel::rowF15Diff : colormodel::rowF16Diff;
        // Works in place: until here Dr and Db hold plain halved red and blue.
        rowDiff(im.m_Dr.ptr<uint16_t>(i), halfY.ptr<uint16_t>(i), halfY.cols);
        rowDiff(im.m_Db.ptr<uint16_t>(i), halfY.ptr<uint16_t>(i), halfY.cols);
    });
    im.m_alpha.setTo(255);
    // Renewed last, once the planes hold the new content.
    im.m_uid->update();
}

void loadPlanar(TPImage& im, unsigned short** planes, int width, int height, int stride, bool fifteen)
{
    // A size below 1 is ignored without an error, and the image keeps its previous content and
    // stamp.
    if (width < 1 || height < 1)
        return;
    cv::Mat rgb[3];
    wrapThree(reinterpret_cast<void* const*>(planes), height, width, CV_16UC1, stride, kWrapLoad, rgb);
    load(im, rgb[0], rgb[1], rgb[2], fifteen);
}

// Interleaved blue, green, red, ignored into three 16-bit planes; `shift`
// widens 8-bit samples to value * 256.
struct LoadRowTag;
using RowFn = void (*)(void*, const unsigned char*, unsigned char*, int);

template <class T>
void loadInterleaved(TPImage& im, const T* data, int width, int height, long long stride, int shift,
                     RowFn rowFn = nullptr, void* ctx = nullptr)
{
    if (width < 1 || height < 1)
        return;
    if (data == nullptr)
        throw "ERROR - TPImage::convertFrom - null data";
    prim::ScratchPlanes work({{height, width, CV_16UC1}, {height, width, CV_16UC1}, {height, width, CV_16UC1}});
    cv::Mat &r = work[0], &g = work[1], &b = work[2];
    forRows(height, 5 * planeBytes(r), [&](int i) {
        // The stride counts samples of T, not bytes: unpadded 16-bit rows of 100 pixels have a
        // stride of 400. Being long long, it also keeps the row offset from overflowing int.
        const T* p = data + i * stride;
        // The row hook exists for 8-bit input only; with 16-bit samples the assignment to p below
        // would not compile, so the branch must be dropped at compile time. The hook writes its
        // pixels to a per-thread row, which leaves the caller's buffer unchanged. Rows may run on
        // several threads at once, so rowFn and ctx must cope with concurrent calls.
        if constexpr (sizeof(T) == 1) {
            if (rowFn) {
                unsigned char* row = prim::threadScratch<unsigned char, LoadRowTag>(4 * static_cast<size_t>(width));
                rowFn(ctx, p, row, width);
                p = row;
            }
        }
        uint16_t* pr = r.ptr<uint16_t>(i);
        uint16_t* pg = g.ptr<uint16_t>(i);
        uint16_t* pb = b.ptr<uint16_t>(i);
        for (int x = 0; x < width; ++x) {
            // With a shift of 8, a sample of 200 becomes 51200 and 255 becomes 65280, so nothing
            // overflows 16 bits, though the top value 65535 is not reached. A shift of 0 passes
            // 16-bit samples through. The fourth sample is skipped.
            pb[x] = static_cast<uint16_t>(p[4 * x] << shift);
            pg[x] = static_cast<uint16_t>(p[4 * x + 1] << shift);
            pr[x] = static_cast<uint16_t>(p[4 * x + 2] << shift);
        }
    });
    load(im, r, g, b, false);
}

inline void prefetchRow(const uchar* p, int bytes)
{
    // One hint per 64 bytes: a row of 100 bytes gets two, at offsets 0 and 64. A prefetch changes
    // no data, so leaving one out can cost only time.
    for (int at = 0; at < bytes; at += 64)
        __builtin_prefetch(p + at);
}

// Calls rowFn(state, i) for every row i of Y in chunks shared out among the
// threads, each thread with its own state from make() (holding the
// chromaup::GuidedRows `up` it fills rows from); the rows the next row pair
// reads first are asked for while this one runs.
template <class Make, class F>
void guidedRowLoop(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, double cost, Make&& make, F&& rowFn)
{
    // Checked before the work is shared out, so a mismatch is reported on the calling thread and
    // before any output row is written.
    chromaup::checkSimple(Y, Dr);
    chromaup::checkSimple(Y, Db);
    prim::parallelChunksWith(Y.rows, 4 * planeBytes(Y), cost, make, [&](auto& state, int b, int e) {
        for (int i = b; i < e; ++i) {
            if (i + 3 < Y.rows)
                prefetchRow(Y.ptr(i + 3), Y.cols * 2);
            // Two luma rows share one chroma row, so even rows alone ask for chroma: row 4 uses
            // chroma row 2 and requests row 4. The bounds tests keep ptr inside the planes near
            // the bottom.
            if (i % 2 == 0 && i / 2 + 2 < Dr.rows) {
                prefetchRow(Dr.ptr(i / 2 + 2), Dr.cols * 2);
                prefetchRow(Db.ptr(i / 2 + 2), Db.cols * 2);
            }
            rowFn(state, i);
        }
    });
}

// Full-resolution rows of Y with the luma-guided chroma, handed to
// rowFn(i, y, dr, db).
template <class F>
void guidedChromaRows(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, F&& rowFn)
{
    // Working state of one thread. The two buffers are overwritten by that thread's next row, so
    // rowFn must use them at once and not keep the pointers.
    struct Rows {
        chromaup::GuidedRows up;
        std::vector<uint16_t> dr, db;
    };
    const size_t w = static_cast<size_t>(Y.cols);
    auto make = [&] {
        return Rows{chromaup::GuidedRows(Y, Dr, Db), std::vector<uint16_t>(w), std::vector<uint16_t>(w)};
    };
    guidedRowLoop(Y, Dr, Db, kGuidedCost, make, [&](Rows& r, int i) {
        r.up.row(i, r.dr.data(), r.db.data());
        rowFn(i, Y.ptr<uint16_t>(i), r.dr.data(), r.db.data());
    });
}

// Three input planes of one size and type, three outputs of that size.
void checkConverter(const cv::Mat* in, int inType, const cv::Mat* out, int outType, const char* who)
{
    colormodel::checkPlanes(in, 3, inType, in[0].size(), who);
    colormodel::checkPlanes(out, 3, outType, in[0].size(), who);
}

// One row rule over three equal-size planes into three others.
template <class TI, class TO, class Row>
void convertPlanes(const cv::Mat* in, int inType, const cv::Mat* out, int outType, const char* who, Row row)
{
    checkConverter(in, inType, out, outType, who);
    // These header copies share the caller's pixels; they are needed because ptr on a const matrix
    // gives no write access. The outputs are never allocated here, so they must arrive with the
    // right size and type.
    cv::Mat o0 = out[0], o1 = out[1], o2 = out[2];
    forRows(in[0].rows, 6 * planeBytes(in[0]), [&](int i) {
        row(in[0].ptr<TI>(i), in[1].ptr<TI>(i), in[2].ptr<TI>(i), o0.ptr<TO>(i), o1.ptr<TO>(i), o2.ptr<TO>(i),
            in[0].cols);
    });
}

// The same for the vector forms, which must hold three planes each.
template <class TI, class TO, class Row>
void convertVectors(const std::vector<cv::Mat>& in, int inType, const std::vector<cv::Mat>& out, int outType,
                    const char* who, Row row)
{
    // Comes before the arrays are indexed, as the plane check reads three entries from each.
    // Entries after the third are ignored.
    if (in.size() < 3 || out.size() < 3)
        throw who;
    convertPlanes<TI, TO>(in.data(), inType, out.data(), outType, who, row);
}

void planarLuma(const cv::Mat& R, const cv::Mat& G, const cv::Mat& B, cv::Mat& Y, bool fifteen, const char* who)
{
    const cv::Mat rgb[3] = {R, G, B};
    colormodel::checkPlanes(rgb, 3, CV_16UC1, R.size(), who);
    // Unlike the three-plane converters, this one provides its own output: a fitting Y is written
    // in place, any other is replaced by a new matrix.
    if (Y.dims != 2 || Y.type() != CV_16UC1 || Y.size() != R.size())
        Y = cv::Mat(R.size(), CV_16UC1);
    forRows(R.rows, 4 * planeBytes(R), [&](int i) {
        auto rowLuma = fifteen ? colormodel::rowF15Luma : colormodel::rowF16Luma;
        rowLuma(R.ptr<uint16_t>(i), G.ptr<uint16_t>(i), B.ptr<uint16_t>(i), Y.ptr<uint16_t>(i), R.cols);
    });
}

} // namespace

void TPImage::convertFrompRGB(unsigned short** planes, int width, int height, int stride)
{
    loadPlanar(*this, planes, width, height, stride, false);
}

void TPImage::convertFrompRGB15U(unsigned short** planes, int width, int height, int stride)
{
    loadPlanar(*this, planes, width, height, stride, true);
}

void TPImage::convertFrom(const unsigned char* data, int width, int height, int stride)
{
    loadInterleaved(*this, data, width, height, stride, 8);
}

void TPImage::convertFrom(const unsigned char* data, int width, int height, int stride, RowFn rowFn, void* ctx)
{
    loadInterleaved(*this, data, width, height, stride, 8, rowFn, ctx);
}

void TPImage::convertFrom(const unsigned short* data, int width, int height, int stride)
{
    loadInterleaved(*this, data, width, height, stride, 0);
}

void TPImage::convertTopRGB(unsigned short** planes, int stride) const
{
    const cv::Mat Y = getfY();
    cv::Mat rgb[3];
    // The size comes from m_Y, which is also the size getfY gives its result, so rows and columns
    // agree in the loop below.
    wrapThree(reinterpret_cast<void* const*>(planes), m_Y.rows, m_Y.cols, CV_16UC1, stride, kWrapStore, rgb);
    if (rgb[0].empty())
        return;
    // Enlarges and converts row by row, so it needs no full-size chroma planes, just two row
    // buffers per thread.
    guidedChromaRows(Y, m_Dr, m_Db, [&](int i, const uint16_t* y, const uint16_t* dr, const uint16_t* db) {
        colormodel::rowI16(y, dr, db, rgb[0].ptr<uint16_t>(i), rgb[1].ptr<uint16_t>(i), rgb[2].ptr<uint16_t>(i),
                           Y.cols);
    });
}

void TPImage::convertTopRGB15U(unsigned short** planes, int stride) const
{
    const cv::Mat Y = getfY();
    cv::Mat rgb[3];
    wrapThree(reinterpret_cast<void* const*>(planes), m_Y.rows, m_Y.cols, CV_16UC1, stride, kWrapStore, rgb);
    if (rgb[0].empty())
        return;
    // The caller's red and blue planes serve as storage for the enlarged differences, which saves
    // two scratch planes. The enlarging must fill these headers in place; a reallocated one would
    // no longer point at the caller's memory.
    upSize2XGuidedByY(Y, m_Dr, rgb[0], false, 4);
    upSize2XGuidedByY(Y, m_Db, rgb[2], false, 4);
    forRows(Y.rows, 4 * planeBytes(Y), [&](int i) {
        uint16_t* r = rgb[0].ptr<uint16_t>(i);
        uint16_t* b = rgb[2].ptr<uint16_t>(i);
        // r and b are both input and output here, so the row rule has to read both differences of
        // a pixel before it stores that pixel's red or blue.
        colormodel::rowI15(Y.ptr<uint16_t>(i), r, b, r, rgb[1].ptr<uint16_t>(i), b, Y.cols);
    });
}

void TPImage::RGB2YDRDB(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out)
{
    convertVectors<uint16_t, uint16_t>(in, CV_16UC1, out, CV_16UC1, "ERROR - TPImage::RGB2YDRDB - planes", colormodel::rowF16);
}

void TPImage::YDRDB2RGB(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out)
{
    convertVectors<uint16_t, uint16_t>(in, CV_16UC1, out, CV_16UC1, "ERROR - TPImage::YDRDB2RGB - planes", colormodel::rowI16);
}

void TPImage::YDRDB2RGB32F(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out)
{
    convertVectors<uint16_t, float>(in, CV_16UC1, out, CV_32FC1, "ERROR - TPImage::YDRDB2RGB32F - planes", colormodel::rowI32);
}

void TPImage::RGB32F2YDRDB(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out)
{
    convertVectors<float, uint16_t>(in, CV_32FC1, out, CV_16UC1, "ERROR - TPImage::RGB32F2YDRDB - planes", colormodel::rowF32);
}

// R, G and B must already be allocated at Y's size and type. They are wrapped as headers, so the
// results land in the caller's pixels and the references themselves are never reassigned.
void TPImage::YDRDB2RGB(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& R, cv::Mat& G, cv::Mat& B)
{
    const cv::Mat in[3] = {Y, Dr, Db}, out[3] = {R, G, B};
    convertPlanes<uint16_t, uint16_t>(in, CV_16UC1, out, CV_16UC1, "ERROR - TPImage::YDRDB2RGB - planes",
                                      colormodel::rowI16);
}

void TPImage::YDRDB2RGB15U(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& R, cv::Mat& G,
                           cv::Mat& B) const
{
    const cv::Mat in[3] = {Y, Dr, Db}, out[3] = {R, G, B};
    convertPlanes<uint16_t, uint16_t>(in, CV_16UC1, out, CV_16UC1, "ERROR - TPImage::YDRDB2RGB15U - planes",
                                      colormodel::rowI15);
}

void TPImage::YDRDB2RGB8U(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& R, cv::Mat& G,
                          cv::Mat& B) const
{
    const cv::Mat in[3] = {Y, Dr, Db}, out[3] = {R, G, B};
    convertPlanes<uint16_t, uint8_t>(in, CV_16UC1, out, CV_8UC1, "ERROR - TPImage::YDRDB2RGB8U - planes",
                                     colormodel::rowI8);
}

// Applies rowI32H where the vector overload applies rowI32, so the two are not interchangeable
// without comparing those row rules. It reads no member of the image.
void TPImage::YDRDB2RGB32F(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& R, cv::Mat& G,
                           cv::Mat& B) const
{
    const cv::Mat in[3] = {Y, Dr, Db}, out[3] = {R, G, B};
    convertPlanes<uint16_t, float>(in, CV_16UC1, out, CV_32FC1, "ERROR - TPImage::YDRDB2RGB32F - planes",
                                   colormodel::rowI32H);
}

void TPImage::PRGB2Y(const cv::Mat& R, const cv::Mat& G, const cv::Mat& B, cv::Mat& Y)
{
    planarLuma(R, G, B, Y, false, "ERROR - TPImage::PRGB2Y - planes");
}

void TPImage::PRGB15U2Y(const cv::Mat& R, const cv::Mat& G, const cv::Mat& B, cv::Mat& Y)
{
    planarLuma(R, G, B, Y, true, "ERROR - TPImage::PRGB15U2Y - planes");
}

// --- Display and preview conversions -----------------------------------------

void TPImage::YDRDBToQImage(const cv::Mat& Y, const cv::Mat& Dr, const cv::Mat& Db, unsigned char* data, int width,
                            int height, int stride)
{
    if (Y.type() != CV_16UC1 || Dr.type() != CV_16UC1 || Db.type() != CV_16UC1)
        throw "ERROR TPImage::YDrDbToQImage - input type";
    if (width != Y.cols || height != Y.rows)
        throw "ERROR TPImage::YDrDbToQImage - width and height must be Y's";
    // Placed after the size test and before the null test: an empty Y needs width and height 0,
    // and then data may be null.
    if (Y.empty())
        return;
    if (data == nullptr)
        throw "ERROR TPImage::YDrDbToQImage - null picture";
    // The per-thread state is the row source alone, because displayRow writes finished pixels
    // straight to the picture and no chroma buffers are needed.
    auto make = [&] { return chromaup::GuidedRows(Y, Dr, Db); };
    guidedRowLoop(Y, Dr, Db, kDisplayCost, make, [&](chromaup::GuidedRows& up, int i) {
        // The stride is in bytes here. The offset is widened first because int would overflow on
        // large pictures: 40,000 rows of 160,000 bytes reach 6.4 billion.
        up.displayRow(i, data + static_cast<long long>(i) * stride);
    });
}

void TPImage::convertTo(unsigned char* data, int stride) const
{
    YDRDBToQImage(m_Y, m_Dr, m_Db, data, m_Y.cols, m_Y.rows, stride);
}

void TPImage::RGBC3ToQImage(const cv::Mat& src, unsigned char* data, int width, int height, int stride)
{
    const bool eight = src.type() == CV_8UC3;
    if (!eight && src.type() != CV_16UC3)
        throw "TPImage::RGBC3ToQImage - Wrong input data type";
    // A smaller picture is allowed and receives the top left part of the matrix.
    if (width < 0 || height < 0 || width > src.cols || height > src.rows)
        throw "TPImage::RGBC3ToQImage - picture larger than the matrix";
    // Null is accepted only when there is nothing to write.
    if (data == nullptr && width > 0 && height > 0)
        throw "TPImage::RGBC3ToQImage - null picture";
    // The leading 8LL makes the whole product 64-bit; 30,000 by 30,000 gives 7.2 billion, beyond
    // int.
    forRows(height, 8LL * width * height, [&](int i) {
        uint8_t* row = data + static_cast<long long>(i) * stride;
        if (eight)
            displayconv::packRow(src.ptr<uint8_t>(i), row, width);
        else
            displayconv::packRow(src.ptr<uint16_t>(i), row, width);
    });
}

void TPImage::convertTopRGB8U(unsigned char** planes, int stride) const
{
    const cv::Mat Y = getfY();
    cv::Mat rgb[3];
    wrapThree(reinterpret_cast<void* const*>(planes), m_Y.rows, m_Y.cols, CV_8UC1, stride, kWrap8, rgb);
    if (rgb[0].empty())
        return;
    // The output planes have 8-bit samples and cannot hold the 16-bit differences in between, as
    // the 15U writer's planes do, so scratch planes are used.
    prim::ScratchPlanes work({{Y.rows, Y.cols, CV_16UC1}, {Y.rows, Y.cols, CV_16UC1}});
    cv::Mat &dr = work[0], &db = work[1];
    upSize2XGuidedByY(Y, m_Dr, dr, false, 4);
    upSize2XGuidedByY(Y, m_Db, db, false, 4);
    // The temporary array lives until the end of this full expression, so the pointer from data()
    // stays valid throughout the call.
    convertPlanes<uint16_t, uint8_t>(std::array<cv::Mat, 3>{Y, dr, db}.data(), CV_16UC1, rgb, CV_8UC1, kWrap8,
                                     colormodel::rowI8);
}

void TPImage::convertToHalfpRGB(unsigned char** planes, int stride) const
{
    cv::Mat rgb[3];
    // Rounds up just as create does, 5 giving (5 + 1) / 2 = 3, so Dr and Db fit the output and are
    // used without enlarging.
    wrapThree(reinterpret_cast<void* const*>(planes), (m_Y.rows + 1) / 2, (m_Y.cols + 1) / 2, CV_8UC1, stride,
              kWrapHalf, rgb);
    if (rgb[0].empty())
        return;
    // Asks for zero rows when m_halfY already supplies the luma.
    prim::ScratchPlanes work({{m_halfY.empty() ? rgb[0].rows : 0, rgb[0].cols, CV_16UC1}});
    cv::Mat halfY = m_halfY;
    if (halfY.empty()) {
        // Only a header on the scratch plane, so work must outlive the conversion below. The
        // result is not kept in m_halfY, since a filled m_halfY would replace m_Y in getfY.
        halfY = work[0];
        downSize2X(m_Y, halfY, 4);
    }
    const cv::Mat in[3] = {halfY, m_Dr, m_Db};
    convertPlanes<uint16_t, uint8_t>(in, CV_16UC1, rgb, CV_8UC1, kWrapHalf, colormodel::rowI8);
}
