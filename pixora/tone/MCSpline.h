#pragma once
// Monotone cubic Hermite spline through control points: secant-average
// tangents limited by the Fritsch-Carlson circle test. Too few points or an
// index outside [0, n) throw a const char*.
#include <vector>

class MCSpline {
public:
    // n control points at (0, 0). n >= 1.
    explicit MCSpline(int n);
    ~MCSpline();

    void setCtrPoint(int i, float x, float y);
    // Secants and limited tangents (n >= 2).
    void update();
    // The Hermite curve at x; left of every positive abscissa the origin with
    // slope 0 is the left end.
    float value(float x) const;

    std::vector<float> m_x;
    std::vector<float> m_y;
    std::vector<float> m_secant;
    std::vector<float> m_tangent;
    int m_n;
};
