#pragma once
// Cubic interpolating spline in piecewise-polynomial form: on interval k,
// S(t) = y[k] + b[k] s + c[k] s^2 + d[k] s^3 with s = t - x[k]. The object owns
// five arrays of m_n floats; callers write m_x and m_y directly and call
// update. The static operations work on arrays passed in, in the same layout,
// and never touch an object. Too few points throw a const char*.

class TSpline {
public:
    // Points x[i] = y[i] = i / (n - 1): the identity on [0, 1]. n >= 2.
    explicit TSpline(int n);
    ~TSpline();
    TSpline(const TSpline&) = delete;
    TSpline& operator=(const TSpline&) = delete;

    // Not-a-knot coefficients of the object's points (n >= 4).
    void update();
    // The object's spline at t: the interval search of spline_eval, no clamping.
    float value(float t) const;

    // Not-a-knot end conditions; x and y are only read. n >= 4.
    static void cubic_nak(int n, const float* x, const float* y, float* b, float* c, float* d);
    // First derivative fpa at x[0] and fpb at x[n - 1]. n >= 2.
    static void cubic_clamped(int n, const float* x, const float* y, float* b, float* c, float* d, float fpa,
                              float fpb);
    // The first interval whose right end lies above t, searching x[1] .. x[n - 2]. n >= 2.
    static float spline_eval(int n, const float* x, const float* y, const float* b, const float* c,
                             const float* d, float t);
    // Value at t of the polynomial through the n points (Neville). n >= 1.
    static float neville(int n, const float* x, const float* y, float t);
    // Newton divided differences of (x[i], f[i]): a new array of n floats that
    // the caller releases with delete[]. n >= 1.
    static float* divdiff(int n, const float* x, const float* f);
    // Newton-form polynomial with coefficients a over the nodes x at t. n >= 1.
    static float nf_eval(int n, const float* x, const float* a, float t);
    // Solves in place: diagonal b, sub-diagonal a (a[i] in row i + 1), super-
    // diagonal c (c[i] in row i); r becomes the solution, b and c are
    // overwritten. No pivoting. n >= 1.
    static void tridiagonal(int n, float* a, float* b, float* c, float* r);

    int m_n;
    float* m_x;
    float* m_y;
    float* m_b;
    float* m_c;
    float* m_d;
};
