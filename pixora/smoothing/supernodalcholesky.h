#pragma once
#include <cholmod.h>

#include <functional>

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

// Fills L->x, already allocated for the supernodal factor (L->xsize values),
// from A: the lower triangle of a symmetric matrix in compressed columns,
// original order (L->Perm maps it). Independent subtrees run on up to
// `threads` threads, after blasFor(false) (which should leave the BLAS one
// thread); the top of the tree then runs on the calling thread after
// blasFor(true). The result does not depend on `threads`.
Result factorize(cholmod_factor* L, const cholmod_sparse* A, const Blas& blas, int threads,
                 const std::function<void(bool)>& blasFor);

} // namespace supernodalcholesky
