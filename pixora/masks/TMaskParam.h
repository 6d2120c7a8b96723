#pragma once
// Parameters of one queued brush-mask command; each command reads only the
// fields its writer stored.
#include <opencv2/core.hpp>

class TDrawMask;

struct TMaskParam {
    unsigned char m_value = 0;  // dab value; fill value of a set-value command
    int m_radius = 0;           // dab outer radius, half-resolution pixels
    int m_radiusIn = 0;         // dab inner radius
    float m_flow = 1.0f;        // dab opacity
    bool m_bColorSens = false;  // colour-aware dab
    bool m_bColorPicker = false; // colour-aware dab compares with the picker point
    int m_gradientType = 0;
    cv::Point m_pt{0, 0};       // halved dab centre, picker point, gradient start or range centre
    cv::Point m_pt2{0, 0};      // halved gradient end
    float m_size = 0.0f;        // colour-range size
    float m_colorAware = 0.0f;  // colour-range sensitivity
    float m_featherContrast = 0.0f;
    float m_featherStrength = 0.0f;
    float m_featherRadius = 0.0f;
    float m_featherEps = 0.0f;
    TDrawMask* m_src_p = nullptr; // source engine of a copy, not owned
    bool m_bApply = false;      // apply (true) or drop (false) the open result
};
