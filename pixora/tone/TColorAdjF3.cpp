/*
 * Turns four adjustment amounts into a lattice of chroma outputs and reads it for whole planes. A
 * luminance level first gets a 256-entry saturation curve, then its 33 x 33 chroma nodes go
 * through RGB, two shifts and a gain taken from that curve. Applying the lattice scales the chroma
 * by the brightening and blends the eight surrounding nodes. Luminance serves as an index and is
 * not written. The rebuild finishes before the pixel loop starts reading.
 */
#include "pixora/tone/TColorAdjF3.h"

#include "pixora/primitives/ramp.h"
#include "pixora/primitives/threads.h"
#include "pixora/tone/tablesmooth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <iostream>

namespace {

unsigned short sat16(float v)
{
    return static_cast<unsigned short>(std::clamp(std::lrint(v), 0L, 65535L));
}

unsigned short sat16(double v)
{
    return static_cast<unsigned short>(std::clamp(std::lrint(v), 0L, 65535L));
}

// Each channel moves the share w towards its target.
void shiftTowards(float* c, const float* target, float w)
{
    for (int k = 0; k < 3; ++k)
        c[k] = (1.0f - w) * c[k] + w * target[k];
}

// Low-saturation band of one level's curve: entries below |n| flattened to
// entry n (n > 0) or cleared (n < 0), then smoothed.
void applyBand(unsigned char* row, int n)
{
    // The row has 256 entries.
    n = std::clamp(n, -255, 255);
    // row[n] is the first entry left unflattened, so the curve has no step at n; a negative n
    // clears entries 0 to |n| - 1.
    if (n > 0)
        std::fill(row, row + n, row[n]);
    else if (n < 0)
        std::fill(row, row - n, static_cast<unsigned char>(0));
    const float sigma = 0.3f * static_cast<float>(std::abs(n));
    if (sigma > 1.0f)
        smoothTable8u(row, 256, sigma);
}

} // namespace

TColorAdjF3::TColorAdjF3(float p0, float p1, float p2, float p3, float p4, float p5)
    : m_changed(false), m_lut8_p(new unsigned char[33 * 256]), m_shift(11), m_step(2047.96875f), m_levelScale(4.0f),
      m_param{p0, p1, p2, p3, p4, p5}
{
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 33; ++i)
        for (int j = 0; j < 33; ++j)
            for (int k = 0; k < 33; ++k) {
                // Node 32 lands on the top value exactly: 32 * 2047.96875 = 65535.
                m_gridDr[i][j][k] = static_cast<unsigned short>(static_cast<float>(j) * m_step);
                m_gridDb[i][j][k] = static_cast<unsigned short>(static_cast<float>(k) * m_step);
            }
}

TColorAdjF3::~TColorAdjF3()
{
    delete[] m_lut8_p;
    m_lut8_p = nullptr;
}

void TColorAdjF3::computeLevel(int i, float slope, float w0, float w1)
{
    unsigned char* row = m_lut8_p + 256 * i;
    prim::ramp8u(row, 256, 0.0f, slope);
    // The band widens with luminance: for an amount product of 0.5, n is 32 at level 0 and 96 at
    // level 32. A slope above 1 shrinks it, so 96 becomes 48 at slope 2.
    int n = static_cast<int>((m_amount[3] * m_param[5]) * (static_cast<float>(i) * m_levelScale + 64.0f));
    if (slope > 1.0f)
        n = static_cast<int>(static_cast<float>(n) / slope);
    applyBand(row, n);

    const unsigned short yl = static_cast<unsigned short>(m_step * static_cast<float>(i));
    for (int j = 0; j < 33; ++j)
        for (int k = 0; k < 33; ++k) {
            const unsigned short drl = static_cast<unsigned short>(m_step * static_cast<float>(j));
            const unsigned short dbl = static_cast<unsigned short>(m_step * static_cast<float>(k));
            // The chroma planes hold half the difference from luminance around 32768, hence the
            // factor 2: drl = 40000 adds 14464 to yl.
            const float R = static_cast<float>(yl) + 2.0f * static_cast<float>(drl - 32768);
            const float B = static_cast<float>(yl) + 2.0f * static_cast<float>(dbl - 32768);
            const double G = static_cast<double>(static_cast<float>(yl) - 0.299f * R - 0.114f * B) * 1.7036;
            float c[3] = {static_cast<float>(sat16(R)) / 65535.0f, static_cast<float>(sat16(G)) / 65535.0f,
                          static_cast<float>(sat16(B)) / 65535.0f};
            // The sign selects the target: above zero red and green rise and blue stays, below
            // zero green and blue rise and red stays. Values may pass 1 here; limiting waits until
            // the differences are formed.
            const float first[3] = {w0 < 0.0f ? c[0] : 1.5f * c[0] + 0.4f,
                                    w0 < 0.0f ? 1.15f * c[1] + 0.12f : 1.35f * c[1] + 0.28f,
                                    w0 < 0.0f ? 1.6f * c[2] + 0.48f : c[2]};
            shiftTowards(c, first, std::fabs(w0));
            const float second[3] = {w1 < 0.0f ? c[0] : 1.25f * c[0] + 0.2f, w1 < 0.0f ? 1.5f * c[1] + 0.4f : c[1],
                                     w1 < 0.0f ? c[2] : 1.5f * c[2] + 0.4f};
            // This shift starts from the result of the first, so swapping the two would change the
            // colour.
            shiftTowards(c, second, std::fabs(w1));
            const float r2 = 65535.0f * c[0], b2 = 65535.0f * c[2];
            const float yn = (38469.047f * c[1] + 0.299f * r2) + 0.114f * b2;
            const int dr = sat16((r2 - yn) * 0.5f + 32768.0f) - 32768;
            const int db = sat16((b2 - yn) * 0.5f + 32768.0f) - 32768;
            // The products need 64 bits: with both differences at -32768 the sum is 2^31, one more
            // than a 32-bit int holds. The root is then 65536 and rho 256, which is why the table
            // index is clamped to 255.
            const float sq = 2.0f * static_cast<float>(static_cast<long long>(db) * db + static_cast<long long>(dr) * dr);
            const int rho = static_cast<int>(std::sqrt(sq) / 256.0f);
            const int idx = std::clamp(rho, 0, 255);
            // The gain is target over present saturation, with 4 added to both so that greys do
            // not divide by zero. For rho = 100 and a table value of 150 it is 154 / 104, about
            // 1.48.
            const float gain = std::min(4.0f, (4.0f + static_cast<float>(row[idx])) / (4.0f + static_cast<float>(rho)));
            m_gridDr[i][j][k] = sat16(static_cast<float>(dr) * gain + 32768.0f);
            m_gridDb[i][j][k] = sat16(static_cast<float>(db) * gain + 32768.0f);
        }
}

void TColorAdjF3::computeLUT16U()
{
    const clock_t t0 = clock();
    if (m_changed) {
        const float* a = m_amount;
        const float* p = m_param;
        // Amount 1 gives slope p[4], 0 gives 1, and -1 gives 0, a flat curve.
        const float slope = a[2] >= 0.0f ? 1.0f + (p[4] - 1.0f) * a[2] : 1.0f + a[2];
        const float w1 = a[1] > 0.0f ? a[1] * p[2] : a[1] * p[3];
        const float w0 = a[0] > 0.0f ? a[0] * p[0] : a[0] * p[1];
#pragma omp parallel for schedule(static)
        // Levels write separate table rows and lattice slices, so they run in parallel without
        // locks.
        for (int i = 0; i < 33; ++i)
            computeLevel(i, slope, w0, w1);
        m_changed = false;
    }
    std::cout << "time to compute LUT for color adj: " << (float(clock()) - float(t0)) / 1000000 << std::endl;
}

bool TColorAdjF3::proc(const cv::Mat& Y0, const cv::Mat& Y1, const cv::Mat& Dr, const cv::Mat& Db, cv::Mat& outDr,
                       cv::Mat& outDb)
{
    // Y0, Y1 and Db are read at Dr's positions.
    for (const cv::Mat* m : {&Y0, &Y1, &Dr, &Db})
        if (m->type() != CV_16UC1 || m->dims > 2 || m->size() != Dr.size())
            throw "ERROR - TColorAdjF3::proc - four CV_16UC1 planes of one size expected";
    // The pixel loop reads chroma from the output planes and overwrites it in place.
    Dr.copyTo(outDr);
    Db.copyTo(outDb);
    computeLUT16U();
    const float f = 1.0f / static_cast<float>(1 << m_shift);
    const int sh = m_shift, rows = Dr.rows, cols = Dr.cols;
    auto trilinear = [](const unsigned short (*g)[33][33], int iy, int id, int ie, float fy, float fd, float fe) {
        auto lk = [&](int i, int j) { return g[i][j][ie] * (1.0f - fe) + g[i][j][ie + 1] * fe; };
        auto pl = [&](int i) { return lk(i, id) * (1.0f - fd) + lk(i, id + 1) * fd; };
        return pl(iy) * (1.0f - fy) + pl(iy + 1) * fy;
    };
#pragma omp parallel for schedule(static) if (prim::worthThreads(static_cast<long long>(rows) * cols * 8))
    for (int r = 0; r < rows; ++r) {
        const uint16_t* y0 = Y0.ptr<uint16_t>(r);
        const uint16_t* y1 = Y1.ptr<uint16_t>(r);
        uint16_t* oR = outDr.ptr<uint16_t>(r);
        uint16_t* oB = outDb.ptr<uint16_t>(r);
        for (int x = 0; x < cols; ++x) {
            // Brightening scales the chroma, while darkening leaves it because the ratio stops at
            // 1. The added 655.3 restrains dark pixels: going from 0 to 6553 gives 11 instead of a
            // division by zero.
            const float ratio = std::max(1.0f, (static_cast<float>(y1[x]) + 655.3f) / (static_cast<float>(y0[x]) + 655.3f));
            const int d = sat16((static_cast<float>(oR[x]) - 32768.0f) * ratio + 32768.0f);
            const int e = sat16((static_cast<float>(oB[x]) - 32768.0f) * ratio + 32768.0f);
            // A 16-bit value shifted by 11 is at most 31, so the + 1 neighbour stays within the 33
            // nodes; 65535 gives node 31 with fraction 2047 / 2048. A change of m_shift needs a
            // matching m_step and lattice size.
            const int iy = y1[x] >> sh, id = d >> sh, ie = e >> sh;
            const float fy = static_cast<float>(y1[x] - (iy << sh)) * f;
            const float fd = static_cast<float>(d - (id << sh)) * f;
            const float fe = static_cast<float>(e - (ie << sh)) * f;
            oR[x] = sat16(trilinear(m_gridDr, iy, id, ie, fy, fd, fe));
            oB[x] = sat16(trilinear(m_gridDb, iy, id, ie, fy, fd, fe));
        }
    }
    return true;
}
