/*
 * Scales two 16-bit planes about 32769 by a gain read at each pixel from a before and after pair.
 * Types and sizes are checked first, then rows run in parallel, each writing only its own pixels.
 */
#include "pixora/masks/Normalization.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest, ties to even, clamped; NaN gives 0.
unsigned short toU16(float v)
{
    const double d = v;
    if (!(d > 0.0))
        return 0;
    if (d >= 65535.0)
        return 65535;
    return static_cast<unsigned short>(std::lrint(d));
}

bool covers(const cv::Mat& m, const cv::Mat& db)
{
    return m.type() == CV_16UC1 && m.dims == 2 && m.rows >= db.rows && m.cols >= db.cols;
}

} // namespace

void Normalization::normalizeDBDR(const cv::Mat& before, const cv::Mat& after, cv::Mat& db, cv::Mat& dr, float scale)
{
    if (db.type() != CV_16UC1 || db.dims != 2)
        throw "ERROR - Normalization::normalizeDBDR - db must be CV_16UC1";
    // Checked ahead of the parallel loop, because an exception must not leave an OpenMP region.
    if (!covers(before, db) || !covers(after, db) || !covers(dr, db))
        throw "ERROR - Normalization::normalizeDBDR - before, after and dr must be CV_16UC1 and at least db's size";
#pragma omp parallel for schedule(static)
    for (int y = 0; y < db.rows; ++y) {
        const unsigned short* b = before.ptr<unsigned short>(y);
        const unsigned short* a = after.ptr<unsigned short>(y);
        unsigned short* pb = db.ptr<unsigned short>(y);
        unsigned short* pr = dr.ptr<unsigned short>(y);
        for (int x = 0; x < db.cols; ++x) {
            // With a = 3072 and b = 1023 the ratio is 4096 / 2048 = 2; at scale 1 off is -32769,
            // so 33769 becomes 34769.
            const float ratio = (static_cast<float>(a[x]) + 1024.0f) / (static_cast<float>(b[x]) + 1025.0f);
            float g = std::min(4.0f, ratio);
            g = std::max(0.5f, g);
            g = g * scale;
            const float off = (1.0f - g) * 32769.0f;
            pb[x] = toU16(static_cast<float>(pb[x]) * g + off);
            pr[x] = toU16(off + static_cast<float>(pr[x]) * g);
        }
    }
}
