/*
 * Builds an 8-bit tone curve in the table that the base class allocates. Stored factors take
 * effect only at the next setupLinearThreshold call.
 */
#include "pixora/tone/TLut8U.h"

#include "pixora/tone/thresholdcurve.h"

#include <cstdint>

TLut8U::TLut8U(float kLow, float kHigh, int bandRange, float smoothing)
    : TLut1D(CV_8U, CV_8U), m_kLow(kLow), m_kHigh(kHigh), m_bandRange(bandRange), m_smoothing(smoothing)
{
}

void TLut8U::setKRange(float kLow, float kHigh, int bandRange, float smoothing)
{
    m_kLow = kLow;
    m_kHigh = kHigh;
    m_bandRange = bandRange;
    m_smoothing = smoothing;
}

void TLut8U::setupLinearThreshold(float contrast, float threshold, float baseContrast, float baseThreshold)
{
    const float a = contrast, b = threshold, c0 = baseContrast, d0 = baseThreshold;
    // Positive adjustments move the base towards 1, negative ones towards -1: base 0.2 with 0.5
    // gives 0.6, with -0.5 gives -0.4.
    const float c = a >= 0.0f ? c0 + a * (1.0f - c0) : c0 + a * (1.0f + c0);
    const float d = b >= 0.0f ? d0 + b * (1.0f - d0) : d0 + b * (1.0f + d0);
    // The gain is m_kLow at c = -1, 1 at c = 0 and m_kHigh at c = 1.
    const float g = c >= 0.0f ? 1.0f + (m_kHigh - 1.0f) * c : 1.0f + (1.0f - m_kLow) * c;
    const int h = thresholdHalfWidth(m_bandRange, d, g, 127);
    fillThresholdCurve8u(static_cast<uint8_t*>(m_lut_p), g, h, m_smoothing);
}
