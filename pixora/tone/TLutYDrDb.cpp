/*
 * Builds luminance and chroma tables from a subclass mapping and applies them to planes. The
 * constructor only allocates, as the pure virtual mapping cannot run yet; computeLUT fills the
 * tables, and both proc overloads call it before applying them. Chroma goes through one table, or
 * through a blend of two neighbouring tables picked by the pixel's luminance. setupCLUT sets the
 * number of tables through m_NC, which the compute and apply steps read, so computeLUT must run
 * again after the number grows.
 */
#include "pixora/tone/TLutYDrDb.h"

#include "pixora/primitives/resize.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"
#include "pixora/tone/tablememory.h"
#include "pixora/tone/ytable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

struct GridTag;

unsigned short* newTable()
{
    return static_cast<unsigned short*>(allocTable(65536 * sizeof(unsigned short)));
}

void prepareOutput(const cv::Mat& like, cv::Mat& out)
{
    // A matching output keeps its buffer, which makes in-place work possible; otherwise create
    // gives it new storage.
    if (out.dims > 2 || out.rows != like.rows || out.cols != like.cols || out.type() != CV_8UC1 || out.data == nullptr)
        out.create(like.rows, like.cols, CV_8UC1);
}

void checkChromaInputs(const cv::Mat& inDr, const cv::Mat& inDb)
{
    if (inDr.type() != inDb.type() || inDr.type() != CV_8UC1 || inDr.dims > 2 || inDb.dims > 2)
        throw "ERROR -TLutYDrDb::applyCLUT: inDr.type() !=inDb_p.type() || inDr.type() != CV_8UC1";
    // Db is read at Dr's positions.
    if (inDr.size() != inDb.size())
        throw "ERROR - TLutYDrDb::applyCLUT - inDr.size != inDb.size";
}

unsigned short lrintSaturated(float v)
{
    // Rounds to nearest, ties to even in the default rounding mode, and clamps before narrowing so
    // that nothing wraps.
    const long r = std::lrint(v);
    return static_cast<unsigned short>(std::clamp(r, 0L, 65535L));
}

} // namespace

// m_NC starts at -1 and the slots at null, so setupCLUT allocates each table it needs. The catch
// block frees what exists because the destructor does not run after a throwing constructor.
TLutYDrDb::TLutYDrDb(int nc)
    : m_lutY_p(nullptr), m_NC(-1), m_lutC_p()
{
    try {
        m_lutY_p = newTable();
        setupCLUT(nc);
    } catch (...) {
        for (unsigned short*& t : m_lutC_p)
            freeTable(t);
        freeTable(m_lutY_p);
        throw;
    }
}

TLutYDrDb::~TLutYDrDb()
{
    freeTable(m_lutY_p);
    m_lutY_p = nullptr;
    for (unsigned short*& t : m_lutC_p) {
        freeTable(t);
        t = nullptr;
    }
}

unsigned short* TLutYDrDb::setupYLUT()
{
    if (m_lutY_p == nullptr)
        m_lutY_p = newTable();
    return m_lutY_p;
}

int TLutYDrDb::setupCLUT(int nc)
{
    m_NC = std::min(nc, 5);
    const int count = tableCount();
    // Tables that stay in use keep their contents. Going from nc = 3 to nc = 1 keeps tables 0 and
    // 1 and frees 2 to 7; a negative nc frees them all.
    for (int t = 0; t < 32; ++t) {
        if (t < count && m_lutC_p[t] == nullptr) {
            m_lutC_p[t] = newTable();
        } else if (t >= count && m_lutC_p[t] != nullptr) {
            freeTable(m_lutC_p[t]);
            m_lutC_p[t] = nullptr;
        }
    }
    return count;
}

void TLutYDrDb::computeChromaTable(unsigned short yc, unsigned short* table)
{
    // Four maps: red and blue on the 128 grid, then on the 256 grid.
    uint8_t* maps = prim::threadScratch<uint8_t, GridTag>(2 * 16384 + 2 * 65536);
    // The scratch block is obtained once by the calling thread and shared with the workers through
    // these pointers: two maps of 128 * 128 bytes, then two of 256 * 256.
    uint8_t* a = maps;
    uint8_t* b = maps + 16384;
    uint8_t* a2 = maps + 2 * 16384;
    uint8_t* b2 = a2 + 65536;
#pragma omp parallel for schedule(static)
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) {
            // The mapping takes references and may change all three values, so each grid point
            // starts from fresh copies. The altered y is dropped, since only chroma is stored
            // here.
            unsigned short y = yc;
            // Grid index 127 stands for the value 254, the largest one sampled; the up-sampling
            // supplies the values in between.
            unsigned char dr = static_cast<unsigned char>(2 * r), db = static_cast<unsigned char>(2 * c);
            mapYDrDb(y, dr, db);
            a[128 * r + c] = dr;
            b[128 * r + c] = db;
        }
    cv::Mat a256(256, 256, CV_8UC1, a2), b256(256, 256, CV_8UC1, b2);
    prim::resizeExact(cv::Mat(128, 128, CV_8UC1, a), a256, 2.0, 2.0, prim::kInterpLinear);
    prim::resizeExact(cv::Mat(128, 128, CV_8UC1, b), b256, 2.0, 2.0, prim::kInterpLinear);
#pragma omp parallel for schedule(static)
    // Rows of the maps are Dr and columns Db, so the flat index k already equals (Dr << 8) | Db: k
    // = 0x8040 is row 128, column 64.
    for (int k = 0; k < 65536; ++k)
        table[k] = static_cast<unsigned short>((a2[k] << 8) | b2[k]);
}

void TLutYDrDb::computeLUT()
{
    if (m_lutY_p != nullptr) {
        uint16_t* samples = lumaGridSamples();
#pragma omp parallel for schedule(static)
        for (int i = 0; i < 4096; ++i) {
            unsigned short y = static_cast<unsigned short>(16 * i);
            // The luminance table is sampled at neutral chroma, so it cannot reflect any
            // dependence of Y on Dr or Db.
            unsigned char dr = 128, db = 128;
            mapYDrDb(y, dr, db);
            samples[i] = y;
        }
        upsampleLumaGrid(samples, m_lutY_p);
    }
    const int count = tableCount();
    if (count < 1)
        return;
    if (count == 1) {
        computeChromaTable(32767, m_lutC_p[0]);
        return;
    }
    // Band centres: 65535 / count wide, the first at half a band.
    const int e = lrintSaturated(65535.0f / static_cast<float>(count));
    const int f = lrintSaturated(32767.0f / static_cast<float>(count));
    for (int t = 0; t < count; ++t)
        computeChromaTable(static_cast<unsigned short>(f + t * e), m_lutC_p[t]);
}

bool TLutYDrDb::proc(cv::Mat& inOutY16U)
{
    if (inOutY16U.type() != CV_16UC1)
        throw "ERROR - TLutYDrDb::proc - inOutY16U.type()!=CV_16UC1";
    computeLUT();
    // A second header on the same pixels, so that the result lands in the caller's plane.
    cv::Mat out = inOutY16U;
    applyYLUT(inOutY16U, out);
    return true;
}

bool TLutYDrDb::proc(const cv::Mat& inY16U, const cv::Mat& inDr8U, const cv::Mat& inDb8U, cv::Mat& outY,
                     cv::Mat& outDr, cv::Mat& outDb)
{
    if (inY16U.type() != CV_16UC1 || inDr8U.type() != CV_8UC1 || inDb8U.type() != CV_8UC1)
        throw "ERROR - TLutYDrDb::proc - inY16U.type()!=CV_16UC1 || inDr8U.type!=CV_8UC1 || inDb8U.type()!=CV_8UC1";
    if (inY16U.size != inDr8U.size || inY16U.size != inDb8U.size)
        throw "ERROR - TLutYDrDb::proc inY16U.size != inDr8U.size || inY16U.size!= inDb8U.size";
    computeLUT();
    // Chroma goes first because it picks its tables by the input luminance; if outY shares memory
    // with inY16U, the other order would select bands from already mapped values. Without chroma
    // tables, outDr and outDb are left untouched.
    if (tableCount() >= 1)
        applyCLUT(inY16U, inDr8U, inDb8U, outDr, outDb);
    applyYLUT(inY16U, outY);
    return true;
}

void TLutYDrDb::applyYLUT(const cv::Mat& inY, cv::Mat& outY)
{
    applyLumaTable(m_lutY_p, inY, outY);
}

void TLutYDrDb::applyCLUT(const cv::Mat& inDr, const cv::Mat& inDb, cv::Mat& outDr, cv::Mat& outDb)
{
    if (tableCount() < 1)
        throw "ERROR - TLutYDrDb::applyCLUT - m_NC<1 ";
    checkChromaInputs(inDr, inDb);
    prepareOutput(inDr, outDr);
    prepareOutput(inDr, outDb);
    const unsigned short* table = m_lutC_p[0];
    const int rows = inDr.rows, cols = inDr.cols;
#pragma omp parallel for schedule(static) if (prim::worthThreads(static_cast<long long>(rows) * cols * 4))
    for (int y = 0; y < rows; ++y) {
        const uint8_t* r = inDr.ptr<uint8_t>(y);
        const uint8_t* b = inDb.ptr<uint8_t>(y);
        uint8_t* oR = outDr.ptr<uint8_t>(y);
        uint8_t* oB = outDb.ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            // Both inputs are read before either output is written, so outDr may share inDr's
            // pixels and outDb those of inDb.
            const unsigned short v = table[(r[x] << 8) | b[x]];
            oR[x] = static_cast<uint8_t>(v >> 8);
            oB[x] = static_cast<uint8_t>(v & 255);
        }
    }
}

void TLutYDrDb::applyCLUT(const cv::Mat& inY, const cv::Mat& inDr, const cv::Mat& inDb, cv::Mat& outDr,
                          cv::Mat& outDb)
{
    const int count = tableCount();
    if (count < 1)
        throw "ERROR - TLutYDrDb::applyCLUT - m_NC<1 ";
    // A single table has no neighbour to blend with: below, n would be 0 and lo would become -1.
    if (count == 1) {
        applyCLUT(inDr, inDb, outDr, outDb);
        return;
    }
    checkChromaInputs(inDr, inDb);
    if (inY.type() != CV_16UC1 || inY.dims > 2)
        throw "ERROR - TLutYDrDb::applyCLUT - inY.type() != CV_16UC1";
    if (inY.size() != inDr.size())
        throw "ERROR - TLutYDrDb::applyCLUT - inY.size != inDr.size";
    prepareOutput(inDr, outDr);
    prepareOutput(inDr, outDb);
    // The top m_NC bits of the luminance give the band. With m_NC = 2 the shift is 14, a band is
    // 16384 wide and n = 3.
    const int shift = 16 - m_NC, n = count - 1;
    const float invBand = 1.0f / static_cast<float>(1 << shift);
    const int rows = inDr.rows, cols = inDr.cols;
#pragma omp parallel for schedule(static) if (prim::worthThreads(static_cast<long long>(rows) * cols * 6))
    for (int yy = 0; yy < rows; ++yy) {
        const uint16_t* ys = inY.ptr<uint16_t>(yy);
        const uint8_t* r = inDr.ptr<uint8_t>(yy);
        const uint8_t* b = inDb.ptr<uint8_t>(yy);
        uint8_t* oR = outDr.ptr<uint8_t>(yy);
        uint8_t* oB = outDb.ptr<uint8_t>(yy);
        for (int x = 0; x < cols; ++x) {
            int lo = ys[x] >> shift, hi = lo + 1;
            // The top band has no table above it, so it reuses the last pair with its weight
            // clamped to 0. With four tables, luminance 60000 gives lo = 2, hi = 3 and w = 0,
            // which is all table 3.
            if (hi > n) {
                hi = n;
                lo = n - 1;
            }
            // Linear across band lo, from all of table lo at its start to all
            // of table hi at its end: continuous across band edges, where a
            // weight between the tables' band centres would jump.
            const float w = std::clamp(1.0f - static_cast<float>(ys[x] - (lo << shift)) * invBand, 0.0f, 1.0f);
            const int idx = (r[x] << 8) | b[x];
            const unsigned short R = m_lutC_p[lo][idx], S = m_lutC_p[hi][idx];
            // The two packed bytes are blended apart, because blending the 16-bit words would let
            // Dr fractions spill into Db. The sum is truncated: 200 and 101 at w = 0.75 give
            // 175.25, stored as 175.
            oR[x] = static_cast<uint8_t>(w * static_cast<float>(R >> 8) + (1.0f - w) * static_cast<float>(S >> 8));
            oB[x] = static_cast<uint8_t>(w * static_cast<float>(R & 255) + (1.0f - w) * static_cast<float>(S & 255));
        }
    }
}
