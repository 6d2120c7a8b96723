/*
 * Draws a gradient over a whole mask by reducing every shape to one number t per pixel. Each shape
 * works out its constants from the start and end points once, and its row function returns a small
 * callable for the pixels of that row. ramp then turns t into coverage through the smooth step and
 * combines it with the old value. A new shape needs only a constructor and such a row function.
 */
#include "pixora/masks/gradients.h"

#include "pixora/masks/falloff.h"
#include "pixora/primitives/fill.h"

#include <algorithm>
#include <cmath>

namespace maskops {

namespace {

const double kPi = 3.141592653589793;

inline uchar coverage(float t)
{
    // Coverage is 255 for t <= 0 and 0 for t >= 1. At t = 0.5 the value 127.5 rounds to the even
    // 128.
    const float q = 255.0f * (1.0f - smoothStep(t));
    const long v = std::lrint(static_cast<double>(q));
    return static_cast<uchar>(std::min(std::max(v, 0L), 255L));
}

inline uchar combine(uchar old, uchar q, int mode)
{
    if (mode == 1)
        return std::min(old, q);
    if (mode == 2)
        return std::max(old, q);
    return q;
}

// Writes every pixel from t(x, y), rows in parallel.
template <class T>
void ramp(cv::Mat& plane, int mode, T t)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < plane.rows; ++y) {
        uchar* p = plane.ptr<uchar>(y);
        // Terms that depend only on y are computed here, once per row. The callable keeps a
        // pointer to t, which lives until ramp returns.
        const auto rowT = t.row(y);
        for (int x = 0; x < plane.cols; ++x)
            p[x] = combine(p[x], coverage(rowT(x)), mode);
    }
}

// Line through sP perpendicular to sP->eP, slope k, offset b; D scales the
// signed distance so that eP's parallel line is at 1.
struct Linear {
    float k, b, D;
    bool reflected;

    Linear(cv::Point sP, cv::Point eP, bool refl) : reflected(refl)
    {
        // The 1e-7 keeps a horizontal sP->eP, whose dividing line is vertical, from dividing by 0;
        // the slope just becomes very large.
        k = static_cast<float>(static_cast<double>(sP.x - eP.x) / (static_cast<double>(eP.y - sP.y) + 1e-7));
        b = static_cast<float>(sP.y) - static_cast<float>(sP.x) * k;
        const float ex = static_cast<float>(eP.x), ey = static_cast<float>(eP.y);
        const float sum = refl ? (ex * k + b) - ey : (ex * k - ey) + b;
        // D carries the sign of eP's side, so t is positive towards eP and negative behind sP.
        // From (0, 0) to (0, 100), k = 0 and D is about -100, and a pixel at y = 50 gets t = -50 /
        // D, about 0.5.
        D = static_cast<float>(static_cast<double>(sum) + 1e-4);
    }
    auto row(int y) const
    {
        const float by = b - static_cast<float>(y);
        return [this, by](int x) {
            const float t = (static_cast<float>(x) * k + by) / D;
            // The absolute value makes the ramp fall off on both sides of the line; without it
            // everything behind sP has full coverage.
            return reflected ? std::fabs(t) : t;
        };
    }
};

struct Radial {
    cv::Point s;
    float r2;

    Radial(cv::Point sP, cv::Point eP) : s(sP)
    {
        const long long dx = eP.x - sP.x, dy = eP.y - sP.y;
        r2 = static_cast<float>(dx * dx + dy * dy);
    }
    auto row(int y) const
    {
        const long long dy = y - s.y;
        return [this, dy](int x) {
            const long long dx = x - s.x;
            // t is a ratio of squared distances, so no root is needed: half way out t is 0.25 and
            // coverage still 215.
            return static_cast<float>(dx * dx + dy * dy) / r2;
        };
    }
};

// Angle of P around s in degrees, 0 <= theta < 360, counter-clockwise on screen.
inline float angleAround(cv::Point s, int px, int py)
{
    // Plane rows grow downwards, so the difference is taken as s.y - py to make angles grow
    // counter-clockwise.
    const float dy = static_cast<float>(s.y - py);
    const float dx = static_cast<float>(static_cast<double>(px - s.x) + 1e-4);
    float th = static_cast<float>(static_cast<double>(std::atan2(dy, dx) * 180.0f) / kPi);
    if (s.y - py < 0)
        th += 360.0f;
    return th;
}

struct Angular {
    cv::Point s;
    float th0;

    Angular(cv::Point sP, cv::Point eP) : s(sP), th0(angleAround(sP, eP.x, eP.y)) {}
    auto row(int y) const
    {
        return [this, y](int x) {
            float a = angleAround(s, x, y) - th0;
            if (a < 0.0f)
                a += 360.0f;
            // The ray through eP has a = 0, hence t = 1 and no coverage. Going counter-clockwise,
            // coverage rises, reaches about half on the opposite side and nears 255 just before
            // the ray, where it drops back to 0 in a hard edge.
            return 1.0f - a / 360.0f;
        };
    }
};

// Two perpendicular lines through sP at 45 degrees either side of sP->eP; t is
// the larger distance to them over eP's distance.
struct TwoLine {
    float m1, m2, b1, b2, n1, n2, N;

    TwoLine(cv::Point sP, cv::Point eP)
    {
        // With dx and dy from sP to eP, A is (dx + dy) / 2 and B is (dy - dx) / 2. For dx = 100,
        // dy = 0 the slopes are 1 and -1, and eP lies 70.7 from both lines, so it is a corner of
        // the square on which coverage reaches 0.
        const float A = static_cast<float>((eP.x - sP.x) + (sP.y + eP.y)) * 0.5f - static_cast<float>(sP.y);
        const float B = static_cast<float>(sP.x) - static_cast<float>((sP.x + eP.x) + (sP.y - eP.y)) * 0.5f;
        // The 1e-4 here and below avoids a division by 0 when sP->eP itself runs at 45 degrees and
        // one line is vertical.
        m1 = static_cast<float>(static_cast<double>(A) / (static_cast<double>(-B) + 1e-4));
        m2 = static_cast<float>(static_cast<double>(B) / (static_cast<double>(A) + 1e-4));
        const float sx = static_cast<float>(sP.x), sy = static_cast<float>(sP.y);
        b1 = sy - sx * m1;
        b2 = sy - sx * m2;
        n1 = std::sqrt(m1 * m1 + 1.0f);
        n2 = std::sqrt(m2 * m2 + 1.0f);
        const float e = std::fabs(static_cast<float>(eP.x) * m1 + b1 - static_cast<float>(eP.y));
        N = static_cast<float>((static_cast<double>(e) + 1e-4) / static_cast<double>(n1));
    }
    auto row(int y) const
    {
        const float fy = static_cast<float>(y);
        const float c1 = b1 - fy, c2 = b2 - fy;
        return [this, c1, c2](int x) {
            const float fx = static_cast<float>(x);
            const float d1 = std::fabs(m1 * fx + c1) / n1;
            const float d2 = std::fabs(m2 * fx + c2) / n2;
            return std::max(d1, d2) / N;
        };
    }
};

} // namespace

bool drawGradient(cv::Mat& plane, int kind, cv::Point sP, cv::Point eP, int blendMode)
{
    // Tested before kind, so equal points leave the plane even for an unknown kind. It also keeps
    // Radial from dividing by r2 = 0.
    if (sP == eP)
        return true;
    switch (kind) {
    case 0:
        ramp(plane, blendMode, Linear(sP, eP, false));
        return true;
    case 1:
        ramp(plane, blendMode, Radial(sP, eP));
        return true;
    case 2:
        ramp(plane, blendMode, Angular(sP, eP));
        return true;
    case 3:
        ramp(plane, blendMode, Linear(sP, eP, true));
        return true;
    case 4:
        ramp(plane, blendMode, TwoLine(sP, eP));
        return true;
    default:
        return prim::set8u(plane, 0);
    }
}

} // namespace maskops
