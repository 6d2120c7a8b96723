/*
 * Interpolates through knots with cubic splines and, separately, with polynomials. On segment k
 * the spline is y + b s + c s^2 + d s^3 with s = t - x[k]; the fits solve a tridiagonal system for
 * c and derive b and d from it. The constructor leaves b, c and d unset, so update must run before
 * value, and again after the knots change. Knots must be strictly increasing, because the fits
 * divide by their spacing.
 */
#include "pixora/tone/TSpline.h"

#include <cstring>
#include <memory>

// Right-hand sides, the not-a-knot end coefficients and b, d are formed in
// double from float operands (the literals are doubles) and stored as float;
// the rest is single precision. The expressions are written so that C's
// promotion rules give exactly that.

namespace {

struct Work {
    explicit Work(int n) : h(new float[n]), lo(new float[n]), diag(new float[n]), up(new float[n]) {}
    std::unique_ptr<float[]> h, lo, diag, up;
};

// Forward elimination and back substitution without pivoting over `rows`
// rows; sub-diagonal L[k] in row k + 1, super-diagonal U[k] in row k.
void solveTridiagonal(int rows, float* L, float* D, float* U, float* R)
{
    for (int k = 0; k + 1 < rows; ++k) {
        U[k] = U[k] / D[k];
        D[k + 1] = D[k + 1] - L[k] * U[k];
    }
    R[0] = R[0] / D[0];
    for (int k = 1; k < rows; ++k)
        R[k] = (R[k] - L[k - 1] * R[k - 1]) / D[k];
    for (int k = rows - 2; k >= 0; --k)
        R[k] = R[k] - U[k] * R[k + 1];
}

void linearAndCubic(int n, const float* y, const float* h, float* b, const float* c, float* d)
{
    // Fills n - 1 segments; b[n - 1] and d[n - 1] stay unwritten, and spline_eval does not read
    // them.
    for (int i = 0; i + 1 < n; ++i) {
        d[i] = static_cast<float>((c[i + 1] - c[i]) / (3.0 * h[i]));
        b[i] = static_cast<float>((y[i + 1] - y[i]) / h[i] - h[i] * (c[i + 1] + 2.0 * c[i]) / 3.0);
    }
}

} // namespace

TSpline::TSpline(int n)
    : m_n(n), m_x(nullptr), m_y(nullptr), m_b(nullptr), m_c(nullptr), m_d(nullptr)
{
    if (n < 2)
        throw "ERROR - TSpline::TSpline - n < 2";
    // Local owners hold the arrays until all five exist, so a failing allocation releases the
    // earlier ones.
    std::unique_ptr<float[]> x(new float[n]), y(new float[n]), b(new float[n]), c(new float[n]),
        d(new float[n]);
    // The starting knots lie on the identity line: n = 5 gives 0, 0.25, 0.5, 0.75 and 1 for both x
    // and y.
    for (int i = 0; i < n; ++i)
        x[i] = y[i] = static_cast<float>(i) / (static_cast<float>(n) - 1.0f);
    m_x = x.release();
    m_y = y.release();
    m_b = b.release();
    m_c = c.release();
    m_d = d.release();
}

TSpline::~TSpline()
{
    delete[] m_x;
    delete[] m_y;
    delete[] m_b;
    delete[] m_c;
    delete[] m_d;
}

void TSpline::update()
{
    cubic_nak(m_n, m_x, m_y, m_b, m_c, m_d);
}

float TSpline::value(float t) const
{
    return spline_eval(m_n, m_x, m_y, m_b, m_c, m_d, t);
}

void TSpline::cubic_nak(int n, const float* x, const float* y, float* b, float* c, float* d)
{
    if (n < 4)
        throw "ERROR - TSpline::cubic_nak - n < 4";
    Work w(n);
    float *h = w.h.get(), *L = w.lo.get(), *D = w.diag.get(), *U = w.up.get();
    for (int i = 0; i + 1 < n; ++i)
        h[i] = x[i + 1] - x[i];
    // Row k describes knot k + 1, so c temporarily holds the inner knots one place too low. With
    // unit spacing and y = 0, 1, 4, 9, both right-hand sides are 6.
    for (int k = 0; k <= n - 3; ++k) {
        D[k] = 2.0f * (h[k] + h[k + 1]);
        c[k] = static_cast<float>(3.0 / h[k + 1] * (y[k + 2] - y[k + 1]) - 3.0 / h[k] * (y[k + 1] - y[k]));
    }
    for (int k = 0; k <= n - 4; ++k)
        U[k] = L[k] = h[k + 1];
    // The end conditions make the third derivative continuous at the second and second-last knots.
    // They express c[0] and c[n - 1] through their two neighbours, which is folded into the first
    // and last rows. In the example both diagonals become 6 and the off-diagonals 0, so c = 1 and
    // the spline is exactly x^2.
    D[0] = h[0] + D[0] + h[0] * h[0] / h[1];
    U[0] = h[1] - h[0] * h[0] / h[1];
    D[n - 3] = h[n - 2] + h[n - 2] * h[n - 2] / h[n - 3] + D[n - 3];
    L[n - 4] = h[n - 3] - h[n - 2] * h[n - 2] / h[n - 3];
    solveTridiagonal(n - 2, L, D, U, c);
    // Moves the solution to its knots from the top down, so no value is overwritten before it is
    // copied.
    for (int k = n - 2; k >= 1; --k)
        c[k] = c[k - 1];
    c[0] = static_cast<float>(c[1] * (1.0 + h[0] / h[1]) - (h[0] / h[1]) * c[2]);
    c[n - 1] = static_cast<float>((1.0 + h[n - 2] / h[n - 3]) * c[n - 2] - (h[n - 2] / h[n - 3]) * c[n - 3]);
    linearAndCubic(n, y, h, b, c, d);
}

// Here all n values of c are unknowns, and fpa and fpb are the slopes at the first and last knot.
// For knots (0, 0) and (1, 1) with zero slopes, the segment is 3 s^2 - 2 s^3.
void TSpline::cubic_clamped(int n, const float* x, const float* y, float* b, float* c, float* d, float fpa,
                            float fpb)
{
    if (n < 2)
        throw "ERROR - TSpline::cubic_clamped - n < 2";
    Work w(n);
    float *h = w.h.get(), *L = w.lo.get(), *D = w.diag.get(), *U = w.up.get();
    for (int i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
        L[i] = U[i] = h[i];
    }
    D[0] = 2.0f * h[0];
    D[n - 1] = 2.0f * h[n - 2];
    for (int i = 1; i + 1 < n; ++i)
        D[i] = 2.0f * (h[i - 1] + h[i]);
    c[0] = static_cast<float>((y[1] - y[0]) * (3.0 / h[0]) - 3.0 * fpa);
    c[n - 1] = static_cast<float>(3.0 * fpb - 3.0 / h[n - 2] * (y[n - 1] - y[n - 2]));
    for (int i = 1; i + 1 < n; ++i)
        c[i] = static_cast<float>(3.0 / h[i] * (y[i + 1] - y[i]) - 3.0 / h[i - 1] * (y[i] - y[i - 1]));
    solveTridiagonal(n, L, D, U, c);
    linearAndCubic(n, y, h, b, c, d);
}

float TSpline::spline_eval(int n, const float* x, const float* y, const float* b, const float* c,
                           const float* d, float t)
{
    if (n < 2)
        throw "ERROR - TSpline::spline_eval - n < 2";
    int i = 1;
    // A t equal to an inner knot uses the segment to its right. Values outside the knots extend
    // the first or last cubic instead of being clamped.
    while (i < n - 1 && !(x[i] > t))
        ++i;
    const int k = i - 1;
    const float s = t - x[k];
    return ((d[k] * s + c[k]) * s + b[k]) * s + y[k];
}

float TSpline::neville(int n, const float* x, const float* y, float t)
{
    if (n < 1)
        throw "ERROR - TSpline::neville - n < 1";
    std::unique_ptr<float[]> q(new float[n]);
    std::memcpy(q.get(), y, sizeof(float) * static_cast<size_t>(n));
    for (int i = 0; i + 1 < n; ++i)
        for (int k = n - 1; k >= i + 1; --k)
            q[k] = ((t - x[k - i - 1]) * q[k] - (t - x[k]) * q[k - 1]) / (x[k] - x[k - i - 1]);
    return q[n - 1];
}

float* TSpline::divdiff(int n, const float* x, const float* f)
{
    if (n < 1)
        throw "ERROR - TSpline::divdiff - n < 1";
    // The caller owns the returned array and releases it with delete[]. For x = 0, 1, 2 and f = 0,
    // 1, 4 it holds 0, 1, 1.
    float* a = new float[n];
    std::memcpy(a, f, sizeof(float) * static_cast<size_t>(n));
    for (int i = 0; i + 1 < n; ++i)
        for (int j = n - 1; j >= i + 1; --j)
            a[j] = (a[j] - a[j - 1]) / (x[j] - x[j - i - 1]);
    return a;
}

float TSpline::nf_eval(int n, const float* x, const float* a, float t)
{
    if (n < 1)
        throw "ERROR - TSpline::nf_eval - n < 1";
    // Nested evaluation of the coefficients from divdiff, with the same x: 0, 1, 1 at t = 3 gives
    // 1, then 3, then 9.
    float r = a[n - 1];
    for (int k = n - 2; k >= 0; --k)
        r = r * (t - x[k]) + a[k];
    return r;
}

// The solution replaces r, and for n of 2 or more b and c are overwritten too, so a matrix needed
// again has to be copied first.
void TSpline::tridiagonal(int n, float* a, float* b, float* c, float* r)
{
    if (n < 1)
        throw "ERROR - TSpline::tridiagonal - n < 1";
    if (n < 2) {
        r[0] = r[0] / b[0];
        return;
    }
    solveTridiagonal(n, a, b, c, r);
}
