/*
 * Fills one 65536-entry table in three alternative ways, with a new set-up replacing the previous
 * curve. Two of them sample a five-knot spline at 64 points and spread it over the table, one by
 * linear reads on top of a ramp, the other through a cubic table step. The slope limits are read
 * during set-up, so changing them shows after the next set-up that uses them.
 */
#include "pixora/tone/TLut16U.h"

#include "pixora/primitives/lutcubic.h"
#include "pixora/primitives/ramp.h"
#include "pixora/tone/MCSpline.h"
#include "pixora/tone/TSpline.h"
#include "pixora/tone/thresholdcurve.h"

#include <algorithm>
#include <cmath>

namespace {

float clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

} // namespace

TLut16U::TLut16U(float kLow, float kHigh, int bandRange, float smoothing)
    : TLut1D(CV_16U, CV_16U), m_kLow(kLow), m_kHigh(kHigh), m_bandRange(bandRange), m_smoothing(smoothing),
      m_curve()
{
}

TLut16U::~TLut16U() = default;

void TLut16U::setKRange(float kLow, float kHigh, int bandRange, float smoothing)
{
    m_kLow = kLow;
    m_kHigh = kHigh;
    m_bandRange = bandRange;
    m_smoothing = smoothing;
}

void TLut16U::setupLinearThreshold(float contrast, float threshold, float baseContrast, float baseThreshold)
{
    float a = contrast, b = threshold, c0 = baseContrast, d0 = baseThreshold;
    // The amount slides the base value towards a limit: 1.5 reaches 1.5 and -1.5 reaches -1.5,
    // whatever c0 is.
    const float c = a >= 0.0f ? c0 + a * (1.5f - c0) / 1.5f : c0 + a * (1.5f + c0) / 1.5f;
    // Negative thresholds are cut to 40% before mixing, base and amount alike, so an amount of
    // -1.5 over a zero base gives -0.6.
    if (d0 < 0.0f)
        d0 = static_cast<float>(d0 * 0.4);
    float d;
    if (b >= 0.0f) {
        d = d0 + b * (1.5f - d0) / 1.5f;
    } else {
        b = static_cast<float>(b * 0.4);
        d = d0 + b * (1.5f + d0) / 1.5f;
    }
    // c = 1 gives m_kHigh, 0 gives 1 and -1 gives m_kLow.
    const float g = c >= 0.0f ? 1.0f + (m_kHigh - 1.0f) * c : 1.0f + (1.0f - m_kLow) * c;
    const int h = thresholdHalfWidth(m_bandRange, d, g, 32767);
    fillThresholdCurve16u(table(), g, h, m_smoothing);
}

void TLut16U::setupLightAdjust(float offset, float slope, float quarterLift, float threeQuarterLift)
{
    {
        TSpline s(5);
        const float x[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
        const float y[5] = {0.0f, 0.5f * (0.5f + 0.35f * quarterLift), 0.5f,
                            1.0f - 0.5f * (0.5f - 0.35f * threeQuarterLift), 1.0f};
        std::copy(x, x + 5, s.m_x);
        std::copy(y, y + 5, s.m_y);
        TSpline::cubic_nak(s.m_n, s.m_x, s.m_y, s.m_b, s.m_c, s.m_d);
        for (int k = 0; k < 64; ++k) {
            const float t = static_cast<float>(k) / 63.0f;
            const float v = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : s.value(t);
            m_curve[k] = clamp01(v);
        }
    }
    const float g = slope >= 0.0f ? 1.0f + (m_kHigh - 1.0f) * slope : 1.0f + (1.0f - m_kLow) * slope;
    uint16_t* t = table();
    // The (1 - g) term holds the middle still when the slope changes: for g = 2 and no offset, 2 *
    // 32768 - 32768 = 32768.
    prim::ramp16u(t, 65536, offset * 13106.8f + (1.0f - g) * 32768.0f, g);
    for (int e = 0; e < 65536; ++e) {
        // The curve is read at the ramp's output, so the ramp acts first. A value of 65535 gives v
        // = 63, where j stays 63 with weight 0.
        const float v = static_cast<float>(t[e]) / 65535.0f * 63.0f;
        const int i = static_cast<int>(v);
        const int j = std::min(i + 1, 63);
        const float p = 65535.0f * ((static_cast<float>(i + 1) - v) * m_curve[i] + (v - static_cast<float>(i)) * m_curve[j]);
        const long r = std::lrint(static_cast<double>(p));
        t[e] = static_cast<uint16_t>(std::clamp(r, 0L, 65535L));
    }
}

void TLut16U::setupBlackMedToneWhiteAdjust(float black, float medTone, float white)
{
    // Black above zero lifts the output e, below zero it moves the input f right: 0.5 gives e =
    // 0.125, -0.5 gives f = 0.125. White does the same at the top with h and g.
    const float f = black >= 0.0f ? 0.025f : 0.025f - 0.2f * black;
    const float e = black >= 0.0f ? 0.025f + 0.2f * black : 0.025f;
    const float h = white >= 0.0f ? 0.975f - 0.3f * white : 0.975f;
    const float g = white >= 0.0f ? 0.975f : 0.975f + 0.3f * white;
    const float l = (f + h) * 0.5f;
    const float b = (e + g) * 0.5f + (g - e) * 0.4f * medTone;
    // o and m extend the lines from the middle point through the black and white points to -0.5
    // and 1.5, so the outer knots continue those slopes.
    const float o = (-0.5f - f) * (e - b) / (f - l) + e;
    const float m = (1.5f - h) * (g - b) / (h - l) + g;

    int level[65], value[65];
    {
        MCSpline s(5);
        // A knot falling below -0.5 slides along its line through the origin up to that height: o
        // = -1 gives (-0.25, -0.5).
        if (o < -0.5f)
            s.setCtrPoint(0, 0.25f / o, -0.5f);
        else
            s.setCtrPoint(0, -0.5f, o);
        s.setCtrPoint(1, f, e);
        s.setCtrPoint(2, l, b);
        s.setCtrPoint(3, h, g);
        if (m > 1.5f)
            s.setCtrPoint(4, 2.25f / m, 1.5f);
        else
            s.setCtrPoint(4, 1.5f, m);
        s.update();
        for (int k = 0; k < 64; ++k) {
            const float t = static_cast<float>(k) / 63.0f;
            const float v = t < s.m_x[0] ? 0.0f : t > s.m_x[4] ? 1.0f : s.value(t);
            m_curve[k] = clamp01(v);
            level[k] = static_cast<int>(t * 65535.5f);
            value[k] = static_cast<int>(m_curve[k] * 65535.5f);
        }
    }
    level[64] = value[64] = 65535;
    uint16_t* t = table();
    prim::ramp16u(t, 65536, 0.0f, 1.0f);
    prim::lutCubic16u(t, 65536, value, level, 64);
}
