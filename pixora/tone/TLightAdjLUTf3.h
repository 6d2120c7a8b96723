#pragma once
// Light adjustment as a luminance table: each grid sample is converted to RGB,
// scaled by a luminance-dependent gain (a five-point not-a-knot spline curve
// over the reference curve toneCurveRef), out-of-range colours are compressed
// and the sample is converted back. Use: setupParams, then proc (or
// computeLUT16U(true) and applyYLUT).
#include "pixora/tone/TLutY16U.h"

// min(1, max(0, (k - 9) / 45)) for k = 0 .. 63: the curve of all-zero parameters.
extern const float toneCurveRef[64];

class TLightAdjLUTf3 : public TLutY16U {
public:
    TLightAdjLUTf3();
    // The base releases the table.
    ~TLightAdjLUTf3() override;

    // p0 shift and p1 gain of the square-root position, p2 high and p3 low
    // lift, p4 white and p5 black point. The table is not computed here.
    void setupParams(float p0, float p1, float p2, float p3, float p4, float p5);
    // Reads members only: safe from several threads at once.
    void mapYDrDb(unsigned short& Y, unsigned short& Dr, unsigned short& Db) override;

    float m_curve[64];
    float m_sqrtShift;
    float m_sqrtGain;
    float m_highLift;
    float m_lowLift;
    float m_whitePoint;
    float m_blackPoint;
};
