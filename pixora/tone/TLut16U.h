#pragma once
// 65536-entry 16-bit tone curve: a contrast ramp with a threshold band and
// recursive smoothing, a light curve through a not-a-knot spline, or a black,
// mid-tone and white curve through a monotone spline.
#include "pixora/tone/TLut1D.h"

class TLut16U : public TLut1D {
public:
    TLut16U(float kLow, float kHigh, int bandRange, float smoothing);
    // The base releases the table.
    ~TLut16U();

    // Replaces the four curve factors; the table is not touched.
    void setKRange(float kLow, float kHigh, int bandRange, float smoothing);
    void setupLinearThreshold(float contrast, float threshold, float baseContrast, float baseThreshold);
    void setupLightAdjust(float offset, float slope, float quarterLift, float threeQuarterLift);
    void setupBlackMedToneWhiteAdjust(float black, float medTone, float white);

    float m_kLow;
    float m_kHigh;
    int m_bandRange;
    float m_smoothing;
    // The last spline curve at k / 63, each in [0, 1].
    float m_curve[64];

private:
    uint16_t* table() { return static_cast<uint16_t*>(m_lut_p); }
};
