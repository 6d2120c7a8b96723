/*
 * Evaluates a smooth curve from stored knot heights and slopes. The slopes must be recomputed
 * after a knot changes, because evaluation reads them unchecked. They come from neighbours in
 * index order, so knots belong in ascending order with distinct abscissas, whereas evaluation
 * searches by value.
 */
#include "pixora/tone/MCSpline.h"

#include <xmmintrin.h>

namespace {

// 3 / sqrt(s) from the processor's reciprocal-square-root estimate and one
// Newton-Raphson step, as the limiter has always computed it.
float threeOverSqrt(float s)
{
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
    return 3.0f * (-0.5f * r * (s * r * r - 3.0f));
}

} // namespace

MCSpline::MCSpline(int n)
{
    if (n < 1)
        throw "ERROR - MCSpline::MCSpline - n < 1";
    m_x.assign(static_cast<size_t>(n), 0.0f);
    m_y.assign(static_cast<size_t>(n), 0.0f);
    m_secant.assign(static_cast<size_t>(n - 1), 0.0f);
    m_tangent.assign(static_cast<size_t>(n), 0.0f);
    m_n = n;
}

MCSpline::~MCSpline() = default;

void MCSpline::setCtrPoint(int i, float x, float y)
{
    if (i < 0 || i >= m_n)
        throw "ERROR - MCSpline::setCtrPoint - index out of range";
    m_x[static_cast<size_t>(i)] = x;
    m_y[static_cast<size_t>(i)] = y;
}

void MCSpline::update()
{
    if (m_n < 2)
        throw "ERROR - MCSpline::update - n < 2";
    const int n = m_n;
    float* x = m_x.data();
    float* y = m_y.data();
    float* sec = m_secant.data();
    float* m = m_tangent.data();
    for (int i = 0; i + 1 < n; ++i)
        sec[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    m[0] = sec[0];
    for (int i = 1; i + 1 < n; ++i)
        m[i] = (sec[i - 1] + sec[i]) * 0.5f;
    m[n - 1] = sec[n - 2];
    // The last interval is left as the averages made it.
    for (int j = 0; j + 2 < n; ++j) {
        // A flat interval needs slope 0 at both ends, or the cubic would bulge past the two equal
        // heights; the divisions below also need a nonzero secant.
        if (sec[j] == 0.0f) {
            m[j] = 0.0f;
            m[j + 1] = 0.0f;
            continue;
        }
        const float a = m[j] / sec[j];
        const float b = m[j + 1] / sec[j];
        const float s = a * a + b * b;
        // a and b are the end slopes relative to the secant, held within a circle of radius 3 to
        // prevent overshoot. With a = 3 and b = 4, s = 25 and tau = 0.6, giving 1.8 and 2.4.
        if (s > 9.0f) {
            const float tau = threeOverSqrt(s);
            m[j] = (a * sec[j]) * tau;
            m[j + 1] = (sec[j] * b) * tau;
        }
    }
}

float MCSpline::value(float x) const
{
    float xL = 0.0f, yL = 0.0f, mL = 0.0f;
    // Past the last knot xR stays at 1e37, t is almost 0, and the result follows the line yL + mL
    // * (x - xL).
    float xR = 1e37f, yR = 0.0f, mR = 0.0f;
    for (int i = 0; i < m_n; ++i) {
        const float xi = m_x[static_cast<size_t>(i)];
        if (x > xi && xi > xL) {
            xL = xi;
            yL = m_y[static_cast<size_t>(i)];
            mL = m_tangent[static_cast<size_t>(i)];
        }
        if (xi >= x && xi < xR) {
            xR = xi;
            yR = m_y[static_cast<size_t>(i)];
            mR = m_tangent[static_cast<size_t>(i)];
        }
    }
    const float w = xR - xL;
    // At x = 0 with a knot at 0, w is 0 and the division below would fail.
    if (static_cast<double>(w) < 1e-6)
        return yR;
    const float t = (x - xL) / w;
    const float h00 = (2.0f * t - 3.0f) * t * t + 1.0f;
    const float h01 = (-2.0f * t + 3.0f) * t * t;
    const float h10 = (t * t - 2.0f * t) * t + t;
    const float h11 = (t * t - t) * t;
    return (yL * h00 + yR * h01) + (mL * h10 + mR * h11) * w;
}
