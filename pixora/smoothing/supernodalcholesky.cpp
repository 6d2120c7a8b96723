/*
 * Computes a sparse Cholesky factor supernode by supernode and solves with it. plan() reads the
 * symbolic structure of a CHOLMOD factor and cuts its elimination tree into disjoint subtrees and
 * a top part; factorize() and solve() both follow that cut, so the plan comes first and the factor
 * it points into must outlive it. Subtrees run in parallel and touch only their own columns:
 * whatever they owe to columns above is set aside and applied serially before the top part starts.
 * The backward solve runs the other way, top first and then the subtrees. The BLAS pointers must
 * be loaded before factorize().
 */
#include "pixora/smoothing/supernodalcholesky.h"

#include "pixora/smoothing/hugepagevector.h"

#include <dlfcn.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <new>
#include <queue>
#include <vector>

namespace supernodalcholesky {

namespace {

// Searches the libraries already visible in the process and opens none itself, so a BLAS must have
// been loaded beforehand. When the symbol is missing, fn is left null.
template <class F>
bool lookUp(const char* name, F& fn)
{
    fn = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    return fn != nullptr;
}

// Subtrees whose estimated work is above this share of the whole are split
// further; a fixed share, so that the split and the result do not depend on
// the number of threads.
constexpr double kSubtreeShare = 1.0 / 64.0;

// Below this many multiply-adds a block is done by plain loops: each BLAS
// call takes a lock and sets up buffers, which small blocks do not repay,
// and threads calling at once queue on that lock.
constexpr long long kSmallBlock = 32768;

// The limit is inclusive: a 32 x 32 x 32 block (32768) still takes the plain loops, while 33
// columns (35937) go to the BLAS. The long long parameters keep the product of three int sizes
// from overflowing.
bool small(long long a, long long b, long long c)
{
    return a * b * c <= kSmallBlock;
}

// c(i, j) = sum_p a(i, p) a(j, p) for j < cols, j <= i < rows (column-major).
void productSmall(int rows, int cols, int k, const double* a, int lda, double* c, int ldc)
{
    // Entries above the diagonal of c are neither cleared nor written and keep old values, so the
    // caller must read each column from its diagonal down.
    for (int j = 0; j < cols; ++j) {
        double* cj = c + static_cast<std::size_t>(j) * static_cast<std::size_t>(ldc);
        for (int i = j; i < rows; ++i)
            cj[i] = 0.0;
        for (int p = 0; p < k; ++p) {
            const double* ap = a + static_cast<std::size_t>(p) * static_cast<std::size_t>(lda);
            const double f = ap[j];
            for (int i = j; i < rows; ++i)
                cj[i] += ap[i] * f;
        }
    }
}

// Cholesky of the lower triangle of an n x n block in place; false at a
// pivot that is not positive.
bool choleskySmall(int n, double* a, int lda)
{
    // Left-looking: column j first takes the updates of all finished columns p < j and is then
    // scaled by its pivot. For the lower triangle 4, 2, 5 the first column becomes 2, 1, the
    // second pivot is 5 - 1 = 4, and its root 2 is stored.
    for (int j = 0; j < n; ++j) {
        double* aj = a + static_cast<std::size_t>(j) * static_cast<std::size_t>(lda);
        for (int p = 0; p < j; ++p) {
            const double* ap = a + static_cast<std::size_t>(p) * static_cast<std::size_t>(lda);
            const double f = ap[j];
            for (int i = j; i < n; ++i)
                aj[i] -= ap[i] * f;
        }
        // Written as a negation so that a NaN pivot fails as well; a plain test for <= 0 would let
        // it through.
        if (!(aj[j] > 0.0))
            return false;
        const double r = std::sqrt(aj[j]);
        aj[j] = r;
        for (int i = j + 1; i < n; ++i)
            aj[i] /= r;
    }
    return true;
}

// b = b l^-T for an m x n block b and the n x n lower triangle l.
void solveRightSmall(int m, int n, const double* l, int ldl, double* b, int ldb)
{
    // Columns must go left to right, because column j subtracts multiples of the columns p < j
    // that are already solved. The diagonal of l must be nonzero, which a successful Cholesky of
    // the block above guarantees.
    for (int j = 0; j < n; ++j) {
        double* bj = b + static_cast<std::size_t>(j) * static_cast<std::size_t>(ldb);
        for (int p = 0; p < j; ++p) {
            const double f = l[j + static_cast<std::size_t>(p) * static_cast<std::size_t>(ldl)];
            const double* bp = b + static_cast<std::size_t>(p) * static_cast<std::size_t>(ldb);
            for (int i = 0; i < m; ++i)
                bj[i] -= bp[i] * f;
        }
        const double d = l[j + static_cast<std::size_t>(j) * static_cast<std::size_t>(ldl)];
        for (int i = 0; i < m; ++i)
            bj[i] /= d;
    }
}

// P A P', lower triangle, in compressed columns.
struct Permuted {
    // start has n + 1 entries, so column j ends where column j + 1 begins. Rows within a column
    // are not sorted; assembly places each value through a row map and does not need an order.
    HugePageVector<int> start, rows;
    HugePageVector<double> values;
};

// Reordering can carry an entry of the lower triangle across the diagonal, so each one is stored
// under the smaller of its two new indices as column and the larger as row. With perm = {2, 0, 1},
// old row 2 becomes 0 and old column 0 becomes 1, so the entry (2, 0) lands in column 0, row 1.
void permute(const cholmod_sparse* A, const int* perm, Permuted& out)
{
    const int n = static_cast<int>(A->ncol);
    const int* ap = static_cast<const int*>(A->p);
    const int* ai = static_cast<const int*>(A->i);
    const double* ax = static_cast<const double*>(A->x);
    HugePageVector<int> inverse(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        inverse[static_cast<std::size_t>(perm[k])] = k;
    // Counts are kept one place to the right, so that the running sum below turns them into column
    // starts without a second array.
    out.start.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j)
        for (int p = ap[j]; p < ap[j + 1]; ++p)
            ++out.start[static_cast<std::size_t>(std::min(inverse[static_cast<std::size_t>(ai[p])],
                                                          inverse[static_cast<std::size_t>(j)])) + 1];
    for (int j = 0; j < n; ++j)
        out.start[static_cast<std::size_t>(j) + 1] += out.start[static_cast<std::size_t>(j)];
    const std::size_t nnz = static_cast<std::size_t>(out.start[static_cast<std::size_t>(n)]);
    out.rows.resize(nnz);
    out.values.resize(nnz);
    // Write position of each column, starting at the column's start; start itself must stay
    // unchanged for the readers.
    HugePageVector<int> next(out.start.begin(), out.start.end() - 1);
    for (int j = 0; j < n; ++j)
        for (int p = ap[j]; p < ap[j + 1]; ++p) {
            const int a = inverse[static_cast<std::size_t>(ai[p])], b = inverse[static_cast<std::size_t>(j)];
            const int col = std::min(a, b);
            const int at = next[static_cast<std::size_t>(col)]++;
            out.rows[static_cast<std::size_t>(at)] = std::max(a, b);
            out.values[static_cast<std::size_t>(at)] = ax[p];
        }
}

// Left-looking state: for each supernode, the list of descendants that
// still have to update it (Head/Next), and how far each descendant's rows
// have been used (Lpos). A descendant moves from one list to the next as
// the factorisation passes its rows.
struct Lists {
    std::vector<int> head, next, lpos;
};

// Says that the next unused row of `descendant` lies in the columns of `target`, which therefore
// has to take an update from it.
struct Link {
    int descendant, target;
};

// One thread's scratch, left uninitialised: only what is written is read,
// and a thread's subtrees touch a small part of it.
struct Work {
    explicit Work(std::size_t n, std::size_t updateSize) : map(n), update(updateSize) {}
    HugePageArray<int> map;        // row -> position in the current supernode
    HugePageArray<double> update;  // C = L_d L_d' of one descendant
    std::vector<Link> pending;     // links into supernodes outside the range
};

// One object serves all threads. Its methods are const but write the factor values and the lists
// through the pointer and reference it holds. This works without locks because concurrent ranges
// are disjoint and, with deferOutside set, a range changes list entries of its own supernodes
// only.
class Factorizer {
public:
    Factorizer(const Plan& st, const Permuted& a, double* x, const Blas& blas, Lists& lists)
        : m_st(st), m_a(a), m_x(x), m_blas(blas), m_lists(lists)
    {
    }

    // Factors supernodes first..last in order; links that leave [first, last]
    // go to work.pending when `deferOutside`. False at a pivot that is not positive.
    bool range(int first, int last, bool deferOutside, Work& work) const
    {
        for (int sn = first; sn <= last; ++sn)
            if (!supernode(sn, first, last, deferOutside, work))
                return false;
        return true;
    }

private:
    // A supernode waits in at most one list at a time, which is why a single next slot per
    // supernode is enough. New links go to the front, so the order of linking decides the order in
    // which updates are subtracted, and with it the rounding.
    void link(int d, int target, int first, int last, bool deferOutside, Work& work) const
    {
        if (deferOutside && (target < first || target > last)) {
            work.pending.push_back({d, target});
            return;
        }
        m_lists.next[static_cast<std::size_t>(d)] = m_lists.head[static_cast<std::size_t>(target)];
        m_lists.head[static_cast<std::size_t>(target)] = d;
    }

    // Assembles the columns of A, subtracts the updates of the waiting descendants, factors the
    // diagonal block, solves the rows below it and finally queues the supernode for the first one
    // it has to update. All descendants must be finished before this runs.
    bool supernode(int sn, int first, int last, bool deferOutside, Work& work) const
    {
        const int k1 = m_st.super[sn], k2 = m_st.super[sn + 1];
        const int nscol = k2 - k1;
        const int psi = m_st.pi[sn], nsrow = m_st.pi[sn + 1] - psi;
        double* lx = m_x + m_st.px[sn];
        const int* ls = m_st.s;
        // Entries left by earlier supernodes are not cleared. That does no harm, since the lookups
        // below use only rows belonging to this supernode: the symbolic analysis includes in them
        // every row that A or a descendant brings in.
        for (int r = 0; r < nsrow; ++r)
            work.map[static_cast<std::size_t>(ls[psi + r])] = r;
        std::fill(lx, lx + static_cast<std::size_t>(nsrow) * static_cast<std::size_t>(nscol), 0.0);
        // Values are added rather than stored, so duplicate entries of A are summed.
        for (int j = k1; j < k2; ++j) {
            double* col = lx + static_cast<std::size_t>(j - k1) * static_cast<std::size_t>(nsrow);
            for (int p = m_a.start[static_cast<std::size_t>(j)]; p < m_a.start[static_cast<std::size_t>(j) + 1]; ++p)
                col[work.map[static_cast<std::size_t>(m_a.rows[static_cast<std::size_t>(p)])]] +=
                    m_a.values[static_cast<std::size_t>(p)];
        }

        // Updates from every descendant whose rows reach these columns.
        int d = m_lists.head[static_cast<std::size_t>(sn)];
        // The list is detached before the walk, and each successor is read before its descendant
        // is handled, because link() overwrites next when it moves the descendant to another list.
        m_lists.head[static_cast<std::size_t>(sn)] = -1;
        while (d >= 0) {
            const int nextD = m_lists.next[static_cast<std::size_t>(d)];
            const int pdi = m_st.pi[d], pdend = m_st.pi[d + 1];
            const int ndrow = pdend - pdi;
            const int ndcol = m_st.super[d + 1] - m_st.super[d];
            const int pdi1 = pdi + m_lists.lpos[static_cast<std::size_t>(d)];
            // Finds the descendant's rows that fall into the current columns. Say its rows are 4,
            // 5, 9, 12, 20 with two columns of its own, lpos is 2 and the current columns are 9 to
            // 12: pdi1 points at 9 and pdi2 stops at 20, giving ndrow1 = 2, ndrow2 = 3 and ndrow3
            // = 1. lpos then becomes 4 and the descendant moves to the supernode holding row 20.
            int pdi2 = pdi1;
            while (pdi2 < pdend && ls[pdi2] < k2)
                ++pdi2;
            const int ndrow1 = pdi2 - pdi1, ndrow2 = pdend - pdi1, ndrow3 = ndrow2 - ndrow1;
            const double* ld = m_x + m_st.px[d] + (pdi1 - pdi);
            double* c = work.update.get();
            const double one = 1.0, zero = 0.0;
            if (small(ndrow2, ndrow1, ndcol)) {
                productSmall(ndrow2, ndrow1, ndcol, ld, ndrow, c, ndrow2);
            } else {
                // dsyrk fills the lower triangle of the first ndrow1 rows and dgemm the rectangle
                // under it, both inside one array with ndrow2 rows per column, the same layout
                // productSmall() leaves.
                m_blas.dsyrk("L", "N", &ndrow1, &ndcol, &one, ld, &ndrow, &zero, c, &ndrow2);
                if (ndrow3 > 0)
                    m_blas.dgemm("N", "T", &ndrow3, &ndrow1, &ndcol, &one, ld + ndrow1, &ndrow, ld, &ndrow, &zero,
                                 c + ndrow1, &ndrow2);
            }
            // Scatters the update into place: a row index less k1 gives the column, the map gives
            // the row. Starting at ii = jj skips the upper part of c, which was never computed.
            for (int jj = 0; jj < ndrow1; ++jj) {
                double* col = lx + static_cast<std::size_t>(ls[pdi1 + jj] - k1) * static_cast<std::size_t>(nsrow);
                const double* cc = c + static_cast<std::size_t>(jj) * static_cast<std::size_t>(ndrow2);
                for (int ii = jj; ii < ndrow2; ++ii)
                    col[work.map[static_cast<std::size_t>(ls[pdi1 + ii])]] -= cc[ii];
            }
            // Counted from the descendant's own first row, not from the start of s. Once it
            // reaches the end, the descendant has no more updates to give and joins no further
            // list.
            m_lists.lpos[static_cast<std::size_t>(d)] = pdi2 - pdi;
            if (pdi2 < pdend)
                link(d, m_st.superOf[static_cast<std::size_t>(ls[pdi2])], first, last, deferOutside, work);
            d = nextD;
        }

        if (small(nscol, nscol, nscol)) {
            if (!choleskySmall(nscol, lx, nsrow))
                return false;
        } else {
            // dpotrf reports a leading block that is not positive definite through a positive
            // info; any nonzero value ends the factorisation here.
            int info = 0;
            m_blas.dpotrf("L", &nscol, lx, &nsrow, &info);
            if (info != 0)
                return false;
        }
        // A supernode with no rows below its diagonal block is a root of the tree: there is
        // nothing to solve and nothing to link.
        const int below = nsrow - nscol;
        if (below > 0) {
            const double one = 1.0;
            if (small(below, nscol, nscol))
                solveRightSmall(below, nscol, lx, nsrow, lx + nscol, nsrow);
            else
                m_blas.dtrsm("R", "L", "T", "N", &below, &nscol, &one, lx, &nsrow, lx + nscol, &nsrow);
            // The first nscol rows are the supernode's own diagonal block and update nobody else,
            // so its use as a descendant starts just past them.
            m_lists.lpos[static_cast<std::size_t>(sn)] = nscol;
            link(sn, m_st.superOf[static_cast<std::size_t>(ls[psi + nscol])], first, last, deferOutside, work);
        }
        return true;
    }

    const Plan& m_st;
    const Permuted& m_a;
    double* m_x;
    const Blas& m_blas;
    Lists& m_lists;
};

// Starts from the roots and replaces a subtree by its children as long as it is too heavy, moving
// the removed root to `top`. Every supernode thus ends up either in `top` or in exactly one
// subtree.
void split(Plan& st)
{
    const int ns = st.nsuper;
    std::vector<double> work(static_cast<std::size_t>(ns));
    std::vector<int> firstDescendant(static_cast<std::size_t>(ns));
    std::vector<std::vector<int>> children(static_cast<std::size_t>(ns));
    std::vector<int> roots;
    double total = 0.0;
    // Work of a supernode: about its columns times its rows squared.
    for (int sn = 0; sn < ns; ++sn) {
        // Kept in double, since columns times squared rows can exceed the int range on large
        // fronts.
        const double cols = st.super[sn + 1] - st.super[sn], rows = st.pi[sn + 1] - st.pi[sn];
        work[static_cast<std::size_t>(sn)] = cols * rows * rows;
    }
    std::fill(firstDescendant.begin(), firstDescendant.end(), -1);
    // Postorder: children come before their parent, a subtree is a range.
    for (int sn = 0; sn < ns; ++sn) {
        // Still unset here means that no child came before, so the supernode is a leaf and its
        // range starts at itself. Otherwise its first child, the lowest numbered one, has already
        // handed up the start of the range.
        if (firstDescendant[static_cast<std::size_t>(sn)] < 0)
            firstDescendant[static_cast<std::size_t>(sn)] = sn;
        const int p = st.parent[static_cast<std::size_t>(sn)];
        if (p < 0) {
            roots.push_back(sn);
            continue;
        }
        children[static_cast<std::size_t>(p)].push_back(sn);
        // By the time sn is reached its own children have been added, so what it passes up is the
        // work of its whole subtree.
        work[static_cast<std::size_t>(p)] += work[static_cast<std::size_t>(sn)];
        if (firstDescendant[static_cast<std::size_t>(p)] < 0)
            firstDescendant[static_cast<std::size_t>(p)] = firstDescendant[static_cast<std::size_t>(sn)];
    }
    for (int r : roots)
        total += work[static_cast<std::size_t>(r)];
    const double limit = total * kSubtreeShare;
    // Orders the queue by subtree work; among equals the lower number comes out first.
    auto lighter = [&](int a, int b) { return work[static_cast<std::size_t>(a)] < work[static_cast<std::size_t>(b)] ||
                                              (work[static_cast<std::size_t>(a)] == work[static_cast<std::size_t>(b)] && a > b); };
    std::priority_queue<int, std::vector<int>, decltype(lighter)> heaviest(lighter);
    for (int r : roots)
        heaviest.push(r);
    Plan& out = st;
    while (!heaviest.empty()) {
        const int r = heaviest.top();
        heaviest.pop();
        // A heavy supernode without children cannot be split and stays a subtree, so a subtree may
        // exceed the limit. With a total of 6400 the limit is 100: a subtree of 100 is kept, one
        // of 101 with children is opened.
        if (work[static_cast<std::size_t>(r)] <= limit || children[static_cast<std::size_t>(r)].empty()) {
            out.subtrees.push_back({firstDescendant[static_cast<std::size_t>(r)], r});
            continue;
        }
        out.top.push_back(r);
        for (int c : children[static_cast<std::size_t>(r)])
            heaviest.push(c);
    }
    // Ascending order matters later: `top` must run children before parents, and the position in
    // `subtrees` fixes the order in which deferred updates are applied.
    std::sort(out.subtrees.begin(), out.subtrees.end());
    std::sort(out.top.begin(), out.top.end());
}

// Forward and backward substitution with the supernodal factor, the
// right-hand side in elimination order.
class Substitution {
public:
    // Holds nothing that changes, so threads share one object; the vectors they write to are
    // passed in by the caller.
    Substitution(const Plan& st, const double* x) : m_st(st), m_x(x) {}

    // L y = y over supernodes first..last; updates of rows outside their
    // columns go to `outside` (row, amount to subtract) when `defer`.
    void forward(int first, int last, double* y, bool defer, std::vector<std::pair<int, double>>& outside,
                 std::vector<double>& acc) const
    {
        const int colLo = m_st.super[first], colHi = m_st.super[last + 1];
        for (int sn = first; sn <= last; ++sn) {
            const int k1 = m_st.super[sn], nscol = m_st.super[sn + 1] - k1;
            const int psi = m_st.pi[sn], nsrow = m_st.pi[sn + 1] - psi, below = nsrow - nscol;
            const double* lx = m_x + m_st.px[sn];
            // Contributions to the rows below are summed here first, so each of those rows of y is
            // updated once per supernode instead of once per column.
            acc.assign(static_cast<std::size_t>(below), 0.0);
            for (int j = 0; j < nscol; ++j) {
                const double* col = lx + static_cast<std::size_t>(j) * static_cast<std::size_t>(nsrow);
                const double xj = y[k1 + j] / col[j];
                y[k1 + j] = xj;
                for (int i = j + 1; i < nscol; ++i)
                    y[k1 + i] -= col[i] * xj;
                double* a = acc.data();
                const double* c = col + nscol;
                for (int i = 0; i < below; ++i)
                    a[i] += c[i] * xj;
            }
            const int* rows = m_st.s + psi + nscol;
            for (int i = 0; i < below; ++i) {
                const int row = rows[i];
                // A row outside the range belongs to an ancestor that other subtrees update at the
                // same time. Writing it directly would be a data race, so the amount is handed
                // back for a serial pass.
                if (!defer || (row >= colLo && row < colHi))
                    y[row] -= acc[static_cast<std::size_t>(i)];
                else
                    outside.push_back({row, acc[static_cast<std::size_t>(i)]});
            }
        }
    }

    // L' y = y over supernodes last..first (the rows below are final).
    void backward(int first, int last, double* y, std::vector<double>& gathered) const
    {
        // Writes only the columns of its own range and merely reads the rows below, which is why
        // subtrees can run side by side once their ancestors are done.
        for (int sn = last; sn >= first; --sn) {
            const int k1 = m_st.super[sn], nscol = m_st.super[sn + 1] - k1;
            const int psi = m_st.pi[sn], nsrow = m_st.pi[sn + 1] - psi, below = nsrow - nscol;
            const double* lx = m_x + m_st.px[sn];
            const int* rows = m_st.s + psi + nscol;
            // The rows below do not change while this supernode is solved, so they are copied once
            // into contiguous storage and reused for all its columns.
            gathered.resize(static_cast<std::size_t>(below));
            for (int i = 0; i < below; ++i)
                gathered[static_cast<std::size_t>(i)] = y[rows[i]];
            // Runs right to left, because column j needs the final values of the later columns in
            // the block.
            for (int j = nscol - 1; j >= 0; --j) {
                const double* col = lx + static_cast<std::size_t>(j) * static_cast<std::size_t>(nsrow);
                double sum = y[k1 + j];
                for (int i = j + 1; i < nscol; ++i)
                    sum -= col[i] * y[k1 + i];
                const double* c = col + nscol;
                for (int i = 0; i < below; ++i)
                    sum -= c[i] * gathered[static_cast<std::size_t>(i)];
                y[k1 + j] = sum / col[j];
            }
        }
    }

private:
    const Plan& m_st;
    const double* m_x;
};

} // namespace

// Stops at the first missing routine and leaves the later pointers as they were, so none should be
// used unless this returns true.
bool Blas::load()
{
    return lookUp("dgemm_", dgemm) && lookUp("dsyrk_", dsyrk) && lookUp("dtrsm_", dtrsm) && lookUp("dpotrf_", dpotrf);
}

// Expects a supernodal factor with int indices. Only superOf, parent and the split are owned by
// the plan; the other arrays stay in L and must be neither freed nor reallocated while the plan is
// used.
Plan plan(const cholmod_factor* L)
{
    Plan st;
    st.n = static_cast<int>(L->n);
    st.nsuper = static_cast<int>(L->nsuper);
    st.super = static_cast<const int*>(L->super);
    st.pi = static_cast<const int*>(L->pi);
    st.px = static_cast<const int*>(L->px);
    st.s = static_cast<const int*>(L->s);
    st.superOf.resize(static_cast<std::size_t>(st.n));
    st.parent.resize(static_cast<std::size_t>(st.nsuper));
    for (int sn = 0; sn < st.nsuper; ++sn)
        for (int j = st.super[sn]; j < st.super[sn + 1]; ++j)
            st.superOf[static_cast<std::size_t>(j)] = sn;
    for (int sn = 0; sn < st.nsuper; ++sn) {
        const int nscol = st.super[sn + 1] - st.super[sn];
        // The parent is the supernode owning the first row below the diagonal block: with columns
        // 4, 5 and rows 4, 5, 9 it is superOf[9]. Without such a row the supernode is a root.
        const int first = st.pi[sn] + nscol;
        st.parent[static_cast<std::size_t>(sn)] =
            first < st.pi[sn + 1] ? st.superOf[static_cast<std::size_t>(st.s[first])] : -1;
    }
    split(st);
    return st;
}

// On any result other than kOk, L->x may be partly filled and must not be used for solving.
Result factorize(const Plan& st, cholmod_factor* L, const cholmod_sparse* A, const Blas& blas, int threads,
                 const std::function<void(bool)>& blasFor)
{
    try {
        Permuted a;
        permute(A, static_cast<const int*>(L->Perm), a);
        Lists lists;
        lists.head.assign(static_cast<std::size_t>(st.nsuper), -1);
        lists.next.assign(static_cast<std::size_t>(st.nsuper), -1);
        lists.lpos.assign(static_cast<std::size_t>(st.nsuper), 0);
        const Plan& parts = st;
        const Factorizer f(st, a, static_cast<double*>(L->x), blas, lists);

        // At least one team even for zero threads or no subtrees, since the top part below works
        // with work[0].
        const int teams = std::max(1, std::min(threads, static_cast<int>(parts.subtrees.size())));
        std::vector<Work> work;
        work.reserve(static_cast<std::size_t>(teams));
        // maxcsize is CHOLMOD's bound on the largest update block of the factor, so one buffer per
        // thread holds the C of every descendant.
        for (int t = 0; t < teams; ++t)
            work.emplace_back(static_cast<std::size_t>(st.n), std::max<std::size_t>(L->maxcsize, 1));
        // Links leaving each subtree, kept per subtree so that their order does
        // not depend on which thread ran it.
        std::vector<std::vector<Link>> pending(parts.subtrees.size());
        std::atomic<bool> failed(false);
        blasFor(false);
        const int count = static_cast<int>(parts.subtrees.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(teams)
        for (int t = 0; t < count; ++t) {
            // An OpenMP loop cannot be left early, so after a failure the remaining subtrees are
            // passed over. Relaxed order is enough: a late view of the flag only costs extra work.
            if (failed.load(std::memory_order_relaxed))
                continue;
            Work& w = work[static_cast<std::size_t>(omp_get_thread_num())];
            w.pending.clear();
            const auto& r = parts.subtrees[static_cast<std::size_t>(t)];
            if (!f.range(r.first, r.second, true, w))
                failed = true;
            // The swap hands the links over without copying and leaves the thread an empty vector
            // for its next subtree.
            pending[static_cast<std::size_t>(t)].swap(w.pending);
        }
        if (failed)
            return Result::kNotPositiveDefinite;
        // Every link leaving a subtree points to an ancestor, which is in `top`. The lists must be
        // complete before the first top supernode is factored, or its updates would be missed.
        for (const auto& links : pending)
            for (const Link& l : links) {
                lists.next[static_cast<std::size_t>(l.descendant)] = lists.head[static_cast<std::size_t>(l.target)];
                lists.head[static_cast<std::size_t>(l.target)] = l.descendant;
            }
        blasFor(true);
        // One supernode at a time in ascending order, with deferral off, so a link to a later top
        // supernode goes straight into its list.
        for (int sn : parts.top)
            if (!f.range(sn, sn, false, work[0]))
                return Result::kNotPositiveDefinite;
    } catch (const std::bad_alloc&) {
        return Result::kOutOfMemory;
    }
    return Result::kOk;
}

void solve(const Plan& st, const cholmod_factor* L, double* b, int threads)
{
    const int n = st.n;
    const int* perm = static_cast<const int*>(L->Perm);
    HugePageVector<double> y(static_cast<std::size_t>(n));
    // perm[k] is the original index of elimination position k; the last loop uses the same mapping
    // to put the solution back.
    for (int k = 0; k < n; ++k)
        y[static_cast<std::size_t>(k)] = b[perm[k]];
    const Substitution sub(st, static_cast<const double*>(L->x));
    const int count = static_cast<int>(st.subtrees.size());
    const int teams = std::max(1, std::min(threads, count));
    std::vector<std::vector<std::pair<int, double>>> outside(st.subtrees.size());
    std::vector<std::vector<double>> scratch(static_cast<std::size_t>(teams));
    double* yd = y.data();
#pragma omp parallel for schedule(dynamic, 1) num_threads(teams)
    for (int t = 0; t < count; ++t) {
        const auto& r = st.subtrees[static_cast<std::size_t>(t)];
        sub.forward(r.first, r.second, yd, true, outside[static_cast<std::size_t>(t)],
                    scratch[static_cast<std::size_t>(omp_get_thread_num())]);
    }
    // In subtree order, so that the sums do not depend on the threads.
    for (const auto& updates : outside)
        for (const auto& u : updates)
            yd[u.first] -= u.second;
    std::vector<std::pair<int, double>> none;
    // With deferral off each update goes straight into y, so `none` stays empty.
    for (int sn : st.top)
        sub.forward(sn, sn, yd, false, none, scratch[0]);
    // Parents come before children here, as each supernode reads the finished values of its
    // ancestors.
    for (auto it = st.top.rbegin(); it != st.top.rend(); ++it)
        sub.backward(*it, *it, yd, scratch[0]);
#pragma omp parallel for schedule(dynamic, 1) num_threads(teams)
    for (int t = 0; t < count; ++t) {
        const auto& r = st.subtrees[static_cast<std::size_t>(t)];
        sub.backward(r.first, r.second, yd, scratch[static_cast<std::size_t>(omp_get_thread_num())]);
    }
    for (int k = 0; k < n; ++k)
        b[perm[k]] = y[static_cast<std::size_t>(k)];
}

} // namespace supernodalcholesky
