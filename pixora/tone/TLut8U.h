#pragma once
// 256-entry 8-bit tone curve: a contrast ramp around mid-grey with a threshold
// band and recursive smoothing.
#include "pixora/tone/TLut1D.h"

class TLut8U : public TLut1D {
public:
    TLut8U(float kLow, float kHigh, int bandRange, float smoothing);

    // Replaces the four curve factors; the table is not touched.
    void setKRange(float kLow, float kHigh, int bandRange, float smoothing);
    void setupLinearThreshold(float contrast, float threshold, float baseContrast, float baseThreshold);

    float m_kLow;
    float m_kHigh;
    int m_bandRange;
    float m_smoothing;
};
