#pragma once
#include <memory>

// Direct solvers for sparse symmetric positive definite systems A x = b.
//
// A is n x n, its upper triangle given in compressed-row form with 1-based
// indices: row i holds entries ia[i]-1 .. ia[i+1]-2 of a (values) and ja
// (columns, ascending, none left of the diagonal). b holds nrhs right-hand
// sides of n values each, one after the other. mtype is the matrix type code:
// 2 (symmetric positive definite) and -2 (symmetric indefinite) are served.
//
// CHOLMOD is loaded on the first call (without it every call fails in phase
// 11) and analyses the matrix. The matrix of a five-point stencil on an
// image grid (each row k holding only columns k, k+1 and k+width, the links
// from the end of one image row to the start of the next zero) is ordered by
// nested dissection along grid lines; any other matrix by METIS. A positive
// definite matrix is then factored and solved supernode by supernode by our
// own loops over the system's BLAS, independent subtrees on the idle cores
// (results independent of their number); an indefinite one by CHOLMOD's
// simplicial LDL'.
//
// Each call runs three phases on a fresh solver: 11 analysis, 22
// factorisation, 33 solve with up to five steps of iterative refinement.
// A phase that fails throws "<name> - <phase>" as const char* (the solver's
// memory is released first); running out of memory gives false instead,
// except in the double form, which throws for that too.

// Single precision; the solution replaces b (x is not used).
bool pardisoSolverIC(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype);
// Double precision; the solution goes into x and b is kept.
bool pardisoSolverIC(int n, double* a, int* ia, int* ja, double* b, double* x, int nrhs, int mtype);
// As the single-precision form, with its own phase messages.
bool pardisoSolverOOC(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype);
// The single-precision form as a status: 0 solved, 1 not.
int pardisoSolver(int n, float* a, int* ia, int* ja, float* b, float* x, int nrhs, int mtype);

// What the solver runs on: CHOLMOD's version, the BLAS and its threads
// (loads CHOLMOD if it is not loaded yet).
const char* sparseSolverBackend();

// What the calling thread's last wrapper call spent in each phase (analysis,
// factorisation, solve with refinement): wall and process CPU seconds and
// minor page faults, and the BLAS threads the factorisation was given; how
// the matrix was ordered, the factor's nonzeros and the flops of its
// factorisation as the analysis counted them. For benchmarks; a phase that
// did not run reads zero.
struct SparseSolverPhase {
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    long pageFaults = 0;
};
struct SparseSolverPhases {
    SparseSolverPhase analysis, factorisation, solve;
    int factorisationThreads = 0;
    bool gridOrdering = false;
    double factorNonzeros = 0.0;
    double factorFlops = 0.0;
};
SparseSolverPhases sparseSolverLastPhases();

// Lets the solver keep things between calls made on one thread while a Scope
// on this object is open there: the analysis of the last matrix structure (a
// call with the same structure, values aside, skips the ordering) and the
// large blocks of the last call (the next factor needs no fresh pages). The
// results are the same with or without it. About the last call's factor
// stays in memory until release() or destruction.
class SparseSolverReuse {
public:
    SparseSolverReuse();
    ~SparseSolverReuse();
    SparseSolverReuse(const SparseSolverReuse&) = delete;
    SparseSolverReuse& operator=(const SparseSolverReuse&) = delete;

    void release();
    bool holdsAnalysis() const;

    class Scope {
    public:
        explicit Scope(SparseSolverReuse& reuse);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SparseSolverReuse& m_reuse;
        void* m_previousReuse;
        void* m_previousKept;
    };

    struct State;

private:
    std::unique_ptr<State> m_state;
};
