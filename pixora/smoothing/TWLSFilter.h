#pragma once
// Edge-preserving smoothing by weighted least squares: the result u solves
// (I + L) u = f, L a five-point Laplacian whose links weaken across strong
// gradients of a guide (usually the log of the image).

#include "pixora/smoothing/sparsesolver.h"

class TWLSFilter {
public:
    TWLSFilter();
    ~TWLSFilter();
    TWLSFilter(const TWLSFilter&) = delete;
    TWLSFilter& operator=(const TWLSFilter&) = delete;

    // Smooths `image` (width x height floats, row-major) in place. With
    // logGuide the caller's guide is replaced by ln(guide + 1e-4) first.
    // False for an empty size, null arrays or a solve that did not succeed.
    bool Proc(float* image, int width, int height, float lambda, float alpha, float* guide, bool logGuide);
    void realloc(int width, int height);
    void freemem();

    float m_eps;
    float m_logEps;
    int m_width;
    int m_height;
    int m_pixels;
    float* m_vertWeights_p;
    float* m_horzWeights_p;
    float* m_diag_p;
    float* m_csrValues_p;
    int* m_csrRowIndex_p;
    int* m_csrColumns_p;
    int m_nnzMax;

private:
    // Calls of the same size repeat neither the solver's ordering nor its
    // first touch of the factor's memory; freemem() lets go of it.
    SparseSolverReuse m_solverReuse;

    void computeWeights(const float* guide, float lambda, float alpha);
    void computeDiagonal();
    void buildCsr();
};
