/*
 * Brightens or darkens a colour by one gain shared by its three channels, so their ratios hold
 * until a limit is reached. The parameters are turned once into a 64-entry curve and a shift and
 * gain of the square-root position, which the mapping then reads for every sample. The channel
 * gain divides the adjusted curve by the reference at the same luminance, so all-zero parameters
 * give about 1. Parameters must be set before mapping starts and stay unchanged while it runs.
 */
#include "pixora/tone/TLightAdjLUTf3.h"

#include "pixora/tone/TSpline.h"

#include <algorithm>
#include <cmath>

const float toneCurveRef[64] = {
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0222222228f, 0.0444444455f, 0.0666666701f, 0.088888891f, 0.111111112f, 0.13333334f,
    0.155555561f, 0.177777782f, 0.200000003f, 0.222222224f, 0.244444445f, 0.266666681f, 0.288888901f, 0.311111122f,
    0.333333343f, 0.355555564f, 0.377777785f, 0.400000006f, 0.422222227f, 0.444444448f, 0.466666669f, 0.48888889f,
    0.51111114f, 0.533333361f, 0.555555582f, 0.577777803f, 0.600000024f, 0.622222245f, 0.644444466f, 0.666666687f,
    0.688888907f, 0.711111128f, 0.733333349f, 0.75555557f, 0.777777791f, 0.800000012f, 0.822222233f, 0.844444454f,
    0.866666675f, 0.888888896f, 0.911111116f, 0.933333337f, 0.955555558f, 0.977777779f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
};

namespace {

unsigned short sat16(float v)
{
    return static_cast<unsigned short>(std::clamp(std::lrint(v), 0L, 65535L));
}

unsigned short sat16(double v)
{
    return static_cast<unsigned short>(std::clamp(std::lrint(v), 0L, 65535L));
}

// Linear read of a 64-entry curve at 64 * position, the position clamped to
// the half-entry margins; add goes between the two terms.
float readCurve(const float* curve, float pos, float add)
{
    // p then lies between 0.5 and 63.5, so i is at most 63; there j repeats 63 and the two weights
    // still add to 1.
    pos = std::clamp(pos, 0.0078125f, 0.9921875f);
    const float p = 64.0f * pos;
    const int i = static_cast<int>(p);
    const int j = std::min(i + 1, 63);
    return (static_cast<float>(i + 1) - p) * curve[i] + add + (p - static_cast<float>(i)) * curve[j];
}

} // namespace

TLightAdjLUTf3::TLightAdjLUTf3()
    : m_curve(), m_sqrtShift(0.0f), m_sqrtGain(1.0f), m_highLift(0.0f), m_lowLift(0.0f), m_whitePoint(0.0f),
      m_blackPoint(0.0f)
{
}

TLightAdjLUTf3::~TLightAdjLUTf3() = default;

void TLightAdjLUTf3::setupParams(float p0, float p1, float p2, float p3, float p4, float p5)
{
    m_sqrtShift = static_cast<float>(((p0 * 0.343) * p0) * p0);
    m_highLift = p2;
    m_lowLift = p3;
    m_whitePoint = p4;
    m_blackPoint = p5;
    const float c = p1 * p1 * p1;
    // Both forms meet at 1 for p1 = 0 and stay positive: p1 = 1 yields 3, p1 = -1 yields 1 / 6.
    m_sqrtGain = c > 0.0f ? 2.0f * c + 1.0f : 1.0f / (1.0f - 5.0f * c);

    float u[5];
    u[0] = static_cast<float>(-0.2 * p5);
    u[4] = static_cast<float>(1.0 - 0.2 * p4);
    u[1] = u[0] + 0.5f * (0.5f - u[0]);
    u[2] = 0.5f;
    u[3] = u[4] - 0.5f * (u[4] - 0.5f);
    TSpline s(5);
    // Dividing by 1.4 pulls the knots inward and leaves flat margins. With zero parameters they
    // run from 1/7 to 6/7, which are entries 9 and 54, and the spline reproduces the reference
    // curve.
    for (int k = 0; k < 5; ++k)
        s.m_x[k] = 0.5f + (u[k] - 0.5f) / 1.4f;
    s.m_y[0] = 0.0f;
    s.m_y[1] = 0.5f * (0.5f + 0.25f * p3);
    s.m_y[2] = 0.5f;
    s.m_y[3] = 1.0f - 0.5f * (0.5f - 0.25f * p2);
    s.m_y[4] = 1.0f;
    TSpline::cubic_nak(s.m_n, s.m_x, s.m_y, s.m_b, s.m_c, s.m_d);
    for (int k = 0; k < 64; ++k) {
        const float t = static_cast<float>(k) / 63.0f;
        const float v = t < s.m_x[0] ? 0.0f : t > s.m_x[4] ? 1.0f : s.value(t);
        m_curve[k] = std::min(1.0f, std::max(0.0f, v));
    }
}

void TLightAdjLUTf3::mapYDrDb(unsigned short& Y, unsigned short& Dr, unsigned short& Db)
{
    const float yf = static_cast<float>(Y);
    const float y = yf / 65535.0f;
    const float R = 2.0f * static_cast<float>(Dr - 32768) + yf;
    const float B = 2.0f * static_cast<float>(Db - 32768) + yf;
    const double G = static_cast<double>(yf - 0.299f * R - 0.114f * B) * 1.7036;
    const unsigned short R16 = sat16(R), G16 = sat16(G), B16 = sat16(B);

    const float ref = readCurve(toneCurveRef, static_cast<float>(y * 0.703125 + 0.1484375), 0.0f);
    // The gain turns about sqrt(y) = 0.707, near half luminance, so without a shift that point
    // stays put.
    const float a = static_cast<float>((m_sqrtShift + 0.707) + m_sqrtGain * (std::sqrt(y) - 0.707));
    // Squaring undoes the root. Below zero a square would fold back upwards, so a line continues
    // instead: a = -0.1 gives -0.2.
    const float a2 = a > 0.0f ? a * a : a + a;
    // Positions 0 to 1 fall on curve entries 9.5 to 54.5. Adding 0.001 here and to ref makes the
    // quotient 1 where both curves are 0.
    const float cur = readCurve(m_curve, static_cast<float>(a2 * 0.703125 + 0.1484375), 0.001f);
    const float gain = std::clamp(cur / (ref + 0.001f), 0.0f, 8.0f);

    float c[3] = {static_cast<float>(R16) / 65535.0f * gain, static_cast<float>(G16) / 65535.0f * gain,
                  static_cast<float>(B16) / 65535.0f * gain};
    for (float& v : c)
        v = std::max(std::min(v, 4.0f), 0.0f);
    const float hi = std::max({c[0], c[1], c[2]});
    // Compression keeps the order of the channels: (2, 0.5, 1) has k of about 1/3 and becomes
    // about (1, 0.5, 0.67).
    if (hi > 1.0f) {
        const float lo = std::min({c[0], c[1], c[2]});
        // With the smallest channel at 1 or more, k would be zero or negative, so the colour
        // becomes white.
        if (lo >= 1.0f) {
            c[0] = c[1] = c[2] = 1.0f;
        } else {
            // Keeps the smallest channel and brings the largest just below 1.
            const float k = static_cast<float>((1.0 - lo) / ((hi - lo) + 1e-7));
            for (float& v : c)
                v = (v - lo) * k + lo;
        }
    }
    const float r2 = 65535.0f * c[0], b2 = 65535.0f * c[2];
    // The differences are formed from this unrounded luminance, which keeps the rounding of Y out
    // of them.
    const float yn = (0.299f * r2 + 0.114f * b2) + 38469.047f * c[1];
    Y = sat16(yn);
    Dr = sat16((r2 - yn) * 0.5f + 32768.0f);
    Db = sat16((b2 - yn) * 0.5f + 32768.0f);
}
