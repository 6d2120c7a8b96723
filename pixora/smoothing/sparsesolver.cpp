#include "pixora/smoothing/sparsesolver.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <cmath>
#include <new>
#include <vector>

namespace {

enum Error { kOk = 0, kInput = -1, kMemory = -2, kZeroPivot = -4 };

struct Outcome {
    int phase;  // 11, 22 or 33; the phase that failed, 33 on success
    int error;
};

struct CsrView {
    int n;
    const int* ia;
    const int* ja;
};

// The structure must be what the three phases rely on: 1-based, rows in
// order, columns ascending and on or right of the diagonal.
bool wellFormed(const CsrView& m)
{
    if (m.n < 1 || !m.ia || !m.ja || m.ia[0] != 1)
        return false;
    for (int i = 0; i < m.n; ++i) {
        const int b = m.ia[i] - 1, e = m.ia[i + 1] - 1;
        if (e < b)
            return false;
        int prev = i - 1;
        for (int k = b; k < e; ++k) {
            const int c = m.ja[k] - 1;
            if (c <= prev || c >= m.n)
                return false;
            prev = c;
        }
    }
    return true;
}

// y = A x over the stored upper triangle, accumulated in double.
template <class Real>
void multiply(const CsrView& m, const Real* a, const Real* x, std::vector<double>& y)
{
    y.assign(static_cast<size_t>(m.n), 0.0);
    for (int i = 0; i < m.n; ++i)
        for (int k = m.ia[i] - 1; k < m.ia[i + 1] - 1; ++k) {
            const int j = m.ja[k] - 1;
            y[i] += static_cast<double>(a[k]) * static_cast<double>(x[j]);
            if (j != i)
                y[j] += static_cast<double>(a[k]) * static_cast<double>(x[i]);
        }
}

template <class Real>
Outcome solve(const CsrView& m, const Real* a, Real* b, Real* x, int nrhs, int mtype, bool intoB)
{
    using Matrix = Eigen::SparseMatrix<Real, Eigen::ColMajor, int>;
    using Vector = Eigen::Matrix<Real, Eigen::Dynamic, 1>;
    if (!a || !b || (!intoB && !x) || nrhs < 1 || (mtype != 2 && mtype != -2) || !wellFormed(m))
        return {11, kInput};
    const int n = m.n;
    const int nnz = m.ia[n] - 1;
    int phase = 11;
    try {
        // The rows of an upper triangle are the columns of the lower one.
        Matrix lower(n, n);
        lower.resizeNonZeros(nnz);
        for (int i = 0; i <= n; ++i)
            lower.outerIndexPtr()[i] = m.ia[i] - 1;
        for (int k = 0; k < nnz; ++k) {
            lower.innerIndexPtr()[k] = m.ja[k] - 1;
            lower.valuePtr()[k] = a[k];
        }
        Eigen::SimplicialLDLT<Matrix, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt;
        ldlt.analyzePattern(lower);
        if (ldlt.info() != Eigen::Success)
            return {11, kInput};
        phase = 22;
        ldlt.factorize(lower);
        if (ldlt.info() != Eigen::Success)
            return {22, kZeroPivot};
        if (mtype == 2 && (ldlt.vectorD().array() <= Real(0)).any())
            return {22, kZeroPivot};

        phase = 33;
        Vector rhs(n), sol(n), corr(n), delta(n);
        std::vector<double> ax;
        for (int c = 0; c < nrhs; ++c) {
            Real* bc = b + static_cast<size_t>(c) * static_cast<size_t>(n);
            for (int i = 0; i < n; ++i)
                rhs[i] = bc[i];
            sol = ldlt.solve(rhs);
            // Up to five refinement steps: residual in double, correction from
            // the same factors; a step that does not lower the residual is undone.
            double lastNorm = HUGE_VAL;
            for (int step = 0; step <= 5; ++step) {
                multiply(m, a, sol.data(), ax);
                double norm = 0.0;
                for (int i = 0; i < n; ++i) {
                    const double r = static_cast<double>(bc[i]) - ax[static_cast<size_t>(i)];
                    corr[i] = static_cast<Real>(r);
                    norm += r * r;
                }
                if (!(norm < lastNorm)) {
                    if (step > 0)
                        sol -= delta;
                    break;
                }
                if (norm == 0.0 || step == 5)
                    break;
                lastNorm = norm;
                delta = ldlt.solve(corr);
                sol += delta;
            }
            if (!sol.allFinite())
                return {33, kInput};
            Real* dst = intoB ? bc : x + static_cast<size_t>(c) * static_cast<size_t>(n);
            for (int i = 0; i < n; ++i)
                dst[i] = sol[i];
        }
    } catch (const std::bad_alloc&) {
        return {phase, kMemory};
    }
    return {33, kOk};
}

const char* phaseMessage(bool ooc, int phase)
{
    if (phase == 11)
        return ooc ? "pardisoSolverOOC - 11" : "pardisoSolverIC - 11";
    if (phase == 22)
        return ooc ? "pardisoSolverOOC - 22" : "pardisoSolverIC - 22";
    return ooc ? "pardisoSolverOOC - 33" : "pardisoSolverIC - 33";
}

// The solver's memory is gone once solve() has returned, so throwing here leaks nothing.
bool finish(const Outcome& o, bool ooc, bool memoryIsError)
{
    if (o.error == kOk)
        return true;
    if (o.error == kMemory && !memoryIsError)
        return false;
    throw phaseMessage(ooc, o.phase);
}

} // namespace

bool pardisoSolverIC(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype)
{
    return finish(solve<float>({n, ia, ja}, a, b, x, nrhs, mtype, true), false, false);
}

bool pardisoSolverIC(int n, double* a, int* ia, int* ja, double* b, double* x, int nrhs, int mtype)
{
    return finish(solve<double>({n, ia, ja}, a, b, x, nrhs, mtype, false), false, true);
}

bool pardisoSolverOOC(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype)
{
    return finish(solve<float>({n, ia, ja}, a, b, x, nrhs, mtype, true), true, false);
}

int pardisoSolver(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype)
{
    return pardisoSolverIC(n, a, ia, ja, b, x, nrhs, mtype) ? 0 : 1;
}
