#pragma once
#include <cholmod.h>

#include <functional>
#include <utility>
#include <vector>

// The numeric part of a supernodal Cholesky factorisation L L' = P A P' over
// CHOLMOD's symbolic analysis, with independent subtrees of the elimination
// tree factored on several threads. CHOLMOD's own numeric loop enters an
// OpenMP region (a system call) for every update between two supernodes,
// which on a large image grid costs more than the arithmetic.
namespace supernodalcholesky {

// The BLAS and LAPACK routines used (Fortran interface).
struct Blas {
    void (*dgemm)(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
                  const int*, const double*, const int*, const double*, double*, const int*) = nullptr;
    void (*dsyrk)(const char*, const char*, const int*, const int*, const double*, const double*, const int*,
                  const double*, double*, const int*) = nullptr;
    void (*dtrsm)(const char*, const char*, const char*, const char*, const int*, const int*, const double*,
                  const double*, const int*, double*, const int*) = nullptr;
    void (*dpotrf)(const char*, const int*, double*, const int*, int*) = nullptr;
    // Looks the routines up among the loaded libraries; false if one is missing.
    bool load();
};

enum class Result { kOk, kNotPositiveDefinite, kOutOfMemory };

// The supernodal structure of a factor (pointers into it) and its split into
// disjoint subtrees of the elimination tree, each a range of supernodes
// (they are postordered), to run in parallel; `top` holds the supernodes
// above them. The split depends on the structure only.
struct Plan {
    int n = 0, nsuper = 0;
    const int* super = nullptr;  // first column of each supernode
    const int* pi = nullptr;     // start of each supernode's rows in s
    const int* px = nullptr;     // start of each supernode's values in x
    const int* s = nullptr;      // row indices
    std::vector<int> superOf;    // supernode of each column
    std::vector<int> parent;     // -1 for a root
    std::vector<std::pair<int, int>> subtrees;
    std::vector<int> top;
};
// Throws std::bad_alloc.
Plan plan(const cholmod_factor* L);

// Fills L->x, already allocated for the supernodal factor (L->xsize values),
// from A: the lower triangle of a symmetric matrix in compressed columns,
// original order (L->Perm maps it). Independent subtrees run on up to
// `threads` threads, after blasFor(false) (which should leave the BLAS one
// thread); the top of the tree then runs on the calling thread after
// blasFor(true). The result does not depend on `threads`.
Result factorize(const Plan& plan, cholmod_factor* L, const cholmod_sparse* A, const Blas& blas, int threads,
                 const std::function<void(bool)>& blasFor);

// Solves A x = b with the factor filled by factorize(): b (original order)
// is replaced by x. Subtrees on up to `threads` threads; the result does not
// depend on their number. Throws std::bad_alloc.
void solve(const Plan& plan, const cholmod_factor* L, double* b, int threads);

} // namespace supernodalcholesky
