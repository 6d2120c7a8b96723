#pragma once
// Direct solvers for sparse symmetric positive definite systems A x = b.
//
// A is n x n, its upper triangle given in compressed-row form with 1-based
// indices: row i holds entries ia[i]-1 .. ia[i+1]-2 of a (values) and ja
// (columns, ascending, none left of the diagonal). b holds nrhs right-hand
// sides of n values each, one after the other. mtype is the matrix type code:
// 2 (symmetric positive definite) and -2 (symmetric indefinite) are served.
//
// The work is done by CHOLMOD (supernodal Cholesky, METIS ordering, the
// system's BLAS), loaded on the first call; without it every call fails in
// phase 11.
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
