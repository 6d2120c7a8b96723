#include "pixora/smoothing/sparsesolver.h"

#include "pixora/smoothing/gridordering.h"
#include "pixora/smoothing/hugepagevector.h"
#include "pixora/smoothing/supernodalcholesky.h"

#include <SuiteSparse_config.h>
#include <cholmod.h>
#include <dlfcn.h>
#include <omp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <new>
#include <string>
#include <vector>

// CHOLMOD (with METIS and the system's BLAS, usually a threaded OpenBLAS) is
// loaded on the first solve only: no program of ours calls the solver, and a
// threaded BLAS starts its worker threads as soon as it is loaded.

// Named rather than anonymous: the reuse state below holds these types.
namespace sparsesolverimpl {

#define ORVELLA_STR2(x) #x
#define ORVELLA_STR(x) ORVELLA_STR2(x)
const char* const kCholmodLibrary = "libcholmod.so." ORVELLA_STR(CHOLMOD_MAIN_VERSION);

struct Cholmod {
    decltype(&cholmod_start) start = nullptr;
    decltype(&cholmod_finish) finish = nullptr;
    decltype(&cholmod_analyze) analyze = nullptr;
    decltype(&cholmod_analyze_p) analyzeGiven = nullptr;
    decltype(&cholmod_factorize) factorize = nullptr;
    decltype(&cholmod_solve2) solve2 = nullptr;
    decltype(&cholmod_free_factor) freeFactor = nullptr;
    decltype(&cholmod_copy_factor) copyFactor = nullptr;
    decltype(&cholmod_change_factor) changeFactor = nullptr;
    // Our own numeric supernodal factorisation when the BLAS routines are found.
    supernodalcholesky::Blas blas;
    bool ownNumeric = false;
    decltype(&cholmod_free_dense) freeDense = nullptr;
    std::string description;
};

template <class F>
bool bind(void* lib, const char* name, F& fn)
{
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// The BLAS behind CHOLMOD and its threads. A threaded BLAS synchronises its
// threads on every call, and a factorisation makes one call per supernode:
// on cores busy with other work each call waits for the slowest thread
// (measured on a shared machine: 187 s with eight threads against 20 s with
// one). So, unless OPENBLAS_NUM_THREADS or GOTO_NUM_THREADS says otherwise,
// the factorisation gets the cores that are idle by the load average, at most
// the OpenMP team size, and the triangular solves, bound by memory, one thread.
class BlasThreads {
public:
    static BlasThreads& instance()
    {
        static BlasThreads b;
        return b;
    }
    std::string description() const
    {
        if (!m_set)
            return "BLAS: not OpenBLAS (one thread)";
        return std::string("BLAS: OpenBLAS ") + m_config() +
               (m_fixed ? ", threads fixed by the environment" : ", threads by idle cores for factorisations");
    }
    // Threads for the next BLAS work: a factorisation may use up to `team`
    // threads (the caller's OpenMP team size, read before CHOLMOD's own loops
    // are narrowed to one), anything else runs on one.
    // Returns the threads the BLAS has now.
    int use(bool factorisation, int team)
    {
        const int n = threadsFor(factorisation, team);
        if (m_set && !m_fixed)
            set(n);
        return n;
    }
    // One BLAS thread whatever the environment says, for callers that run
    // several threads of their own; restore() gives back the setting.
    void single()
    {
        if (m_set)
            set(1);
    }
    void restore(int n)
    {
        if (m_set)
            set(m_fixed ? m_fixedThreads : n);
    }
    // The threads a factorisation may use: the environment's setting, else
    // idle cores by the load average, at most `team`.
    int threadsFor(bool factorisation, int team) const
    {
        if (!m_set)
            return 1;
        if (m_fixed)
            return m_fixedThreads;
        int n = 1;
        double load[1];
        if (factorisation && getloadavg(load, 1) == 1) {
            const int idle = omp_get_num_procs() - static_cast<int>(load[0] + 0.5);
            n = std::max(1, std::min(team, idle));
        }
        return n;
    }

private:
    BlasThreads()
    {
        if (!bind(RTLD_DEFAULT, "openblas_get_config", m_config) ||
            !bind(RTLD_DEFAULT, "openblas_set_num_threads", m_set) ||
            !bind(RTLD_DEFAULT, "openblas_get_num_threads", m_get)) {
            m_set = nullptr;
            return;
        }
        m_fixed = std::getenv("OPENBLAS_NUM_THREADS") || std::getenv("GOTO_NUM_THREADS");
        if (m_fixed)
            m_fixedThreads = std::max(1, m_get());
    }
    void set(int n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_get() != n)
            m_set(n);
    }
    char* (*m_config)() = nullptr;
    void (*m_set)(int) = nullptr;
    int (*m_get)() = nullptr;
    bool m_fixed = false;
    int m_fixedThreads = 1;
    std::mutex m_mutex;
};

// A mapping of ours: `base`/`length` as mapped, `size` the bytes asked for.
struct Mapping {
    void* base;
    size_t length;
    size_t size;
};

// How a structure was analysed, and what the analysis found.
struct AnalysisKind {
    bool definite = false;
    int gridWidth = 0;  // the image grid's width, 0 for other matrices
    double factorNonzeros = 0.0;
    double factorFlops = 0.0;
    bool sameAs(const AnalysisKind& o) const { return definite == o.definite && gridWidth == o.gridWidth; }
};

// Mappings freed while a solver reuse object is in use on this thread, kept
// for its next call instead of being unmapped (see SparseSolverReuse).
struct KeptMappings {
    struct Kept {
        Mapping m;
        unsigned generation;
    };
    std::vector<Kept> kept;
    unsigned generation = 0;
    ~KeptMappings() { dropOlderThan(~0u); }
    void dropOlderThan(unsigned g)
    {
        auto it = std::remove_if(kept.begin(), kept.end(), [g](const Kept& k) {
            if (k.generation >= g)
                return false;
            munmap(k.m.base, k.m.length);
            return true;
        });
        kept.erase(it, kept.end());
    }
};
static thread_local KeptMappings* t_kept = nullptr;

// The vectors of one call: the lower triangle in CHOLMOD's form and those of
// the refinement loop. Kept by a reuse object, so that a further call of the
// same size touches no fresh pages for them.
struct SolveWork {
    HugePageVector<int> colStart, rows;
    HugePageVector<double> values, rhs, corr, delta, ax, absAx, sol;
};

// CHOLMOD's large blocks (the factor, above all) come from mappings with
// transparent huge pages: touching fresh memory page by page costs more here
// than the factorisation itself. Smaller blocks, and blocks allocated before
// these functions were installed, stay with malloc.
class BigBlocks {
public:
    static void* allocate(size_t size)
    {
        if (size < kBig)
            return std::malloc(size);
        bool reused = false;
        return allocateLarge(size, reused);
    }
    static void* allocateZeroed(size_t count, size_t size)
    {
        if (size != 0 && count > SIZE_MAX / size)
            return nullptr;
        if (count * size < kBig)
            return std::calloc(count, size);
        // Fresh mappings are zero already; kept ones are not.
        bool reused = false;
        void* p = allocateLarge(count * size, reused);
        if (p && reused)
            std::memset(p, 0, count * size);
        return p;
    }
    static void release(void* p)
    {
        Mapping b{};
        if (!take(p, b)) {
            std::free(p);
            return;
        }
        if (t_kept) {
            try {
                t_kept->kept.push_back({b, t_kept->generation});
                return;
            } catch (const std::bad_alloc&) {
            }
        }
        munmap(b.base, b.length);
    }
    static void* resize(void* p, size_t size)
    {
        Mapping b{};
        {
            std::lock_guard<std::mutex> lock(mutex());
            auto it = blocks().find(p);
            if (it == blocks().end()) {
                if (size < kBig)
                    return std::realloc(p, size);
            } else {
                b = it->second;
            }
        }
        if (!b.base) {
            // A malloc block growing past the threshold: its old size is unknown, so
            // it stays with malloc.
            return std::realloc(p, size);
        }
        void* q = allocate(size);
        if (!q)
            return nullptr;
        std::memcpy(q, p, b.size < size ? b.size : size);
        release(p);
        return q;
    }

private:
    static constexpr size_t kBig = size_t(2) << 20;
    static constexpr size_t kHuge = size_t(2) << 20;

    static void* start(void* base) { return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(base) + kHuge - 1) / kHuge * kHuge); }
    static size_t room(const Mapping& m)
    {
        return m.length - static_cast<size_t>(static_cast<char*>(start(m.base)) - static_cast<char*>(m.base));
    }
    // A kept mapping that fits without wasting more than a third, else a fresh one.
    static bool fromKept(size_t size, Mapping& out)
    {
        if (!t_kept)
            return false;
        auto& kept = t_kept->kept;
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            const size_t r = room(it->m);
            if (r >= size && r - size <= size / 3 + kHuge && (best == kept.end() || r < room(best->m)))
                best = it;
        }
        if (best == kept.end())
            return false;
        out = best->m;
        kept.erase(best);
        return true;
    }
    static void* allocateLarge(size_t size, bool& reused)
    {
        Mapping m{};
        reused = fromKept(size, m);
        if (!reused) {
            const size_t length = (size + kHuge - 1) / kHuge * kHuge + kHuge;
            void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (base == MAP_FAILED)
                return nullptr;
            madvise(base, length, MADV_HUGEPAGE);
            m = {base, length, 0};
        }
        m.size = size;
        // Start on a huge-page boundary so that the whole block can be backed by them.
        void* p = start(m.base);
        std::lock_guard<std::mutex> lock(mutex());
        try {
            blocks().emplace(p, m);
        } catch (...) {
            munmap(m.base, m.length);
            return nullptr;
        }
        return p;
    }
    // Never destroyed: objects destroyed at exit may still free blocks.
    static std::mutex& mutex()
    {
        static auto* m = new std::mutex;
        return *m;
    }
    static std::unordered_map<void*, Mapping>& blocks()
    {
        static auto* m = new std::unordered_map<void*, Mapping>;
        return *m;
    }
    static bool take(void* p, Mapping& b)
    {
        if (!p)
            return false;
        std::lock_guard<std::mutex> lock(mutex());
        auto it = blocks().find(p);
        if (it == blocks().end())
            return false;
        b = it->second;
        blocks().erase(it);
        return true;
    }
};

// Installed only over the defaults: a program that set its own keeps them.
void useBigBlocks(void* lib)
{
    auto* config = static_cast<SuiteSparse_config_struct*>(dlsym(lib, "SuiteSparse_config"));
    if (!config || config->malloc_func != &std::malloc || config->free_func != &std::free)
        return;
    config->malloc_func = &BigBlocks::allocate;
    config->calloc_func = &BigBlocks::allocateZeroed;
    config->realloc_func = &BigBlocks::resize;
    config->free_func = &BigBlocks::release;
}

const Cholmod* loadCholmod()
{
    static Cholmod api;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen(kCholmodLibrary, RTLD_NOW | RTLD_GLOBAL);
        if (!lib)
            return;
        loaded = bind(lib, "cholmod_start", api.start) && bind(lib, "cholmod_finish", api.finish) &&
                 bind(lib, "cholmod_analyze", api.analyze) && bind(lib, "cholmod_analyze_p", api.analyzeGiven) &&
                 bind(lib, "cholmod_factorize", api.factorize) &&
                 bind(lib, "cholmod_solve2", api.solve2) && bind(lib, "cholmod_free_factor", api.freeFactor) &&
                 bind(lib, "cholmod_copy_factor", api.copyFactor) &&
                 bind(lib, "cholmod_change_factor", api.changeFactor) &&
                 bind(lib, "cholmod_free_dense", api.freeDense);
        if (loaded) {
            useBigBlocks(lib);
            api.ownNumeric = api.blas.load();
        }
        if (loaded)
            api.description = std::string("CHOLMOD ") + ORVELLA_STR(CHOLMOD_MAIN_VERSION) "." ORVELLA_STR(
                                  CHOLMOD_SUB_VERSION) " analysis (image grids ordered by "
                              "dissection along grid lines, other matrices by METIS), own supernodal "
                              "factorisation over subtrees; " + BlasThreads::instance().description();
    });
    return loaded ? &api : nullptr;
}

static thread_local SparseSolverPhases t_lastPhases;

// Measures one phase into the calling thread's record from construction to destruction.
class PhaseClock {
public:
    explicit PhaseClock(SparseSolverPhase& out) : m_out(out) { read(m_wall, m_cpu, m_faults); }
    ~PhaseClock()
    {
        double wall, cpu;
        long faults;
        read(wall, cpu, faults);
        m_out = {wall - m_wall, cpu - m_cpu, faults - m_faults};
    }
    PhaseClock(const PhaseClock&) = delete;
    PhaseClock& operator=(const PhaseClock&) = delete;

private:
    static void read(double& wall, double& cpu, long& faults)
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        wall = static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
        faults = u.ru_minflt;
    }
    SparseSolverPhase& m_out;
    double m_wall, m_cpu;
    long m_faults;
};

} // namespace sparsesolverimpl

using namespace sparsesolverimpl;

// The analysis of the last structure, a copy of the symbolic factor made with
// a CHOLMOD workspace of its own, and the mappings kept from the last call.
struct SparseSolverReuse::State {
    const Cholmod* api = nullptr;
    cholmod_common common{};
    cholmod_factor* symbolic = nullptr;
    int n = 0;
    AnalysisKind kind;
    HugePageVector<int> ia, ja;
    KeptMappings kept;
    SolveWork work;

    ~State() { forget(); }
    void forget()
    {
        // What is freed here is unmapped, not kept.
        KeptMappings* const saved = t_kept;
        t_kept = nullptr;
        if (api) {
            api->freeFactor(&symbolic, &common);
            api->finish(&common);
            api = nullptr;
        }
        t_kept = saved;
        ia.clear();
        ja.clear();
        ia.shrink_to_fit();
        ja.shrink_to_fit();
        n = 0;
    }
    void releaseAll()
    {
        forget();
        work = SolveWork();
        kept.dropOlderThan(~0u);
    }
    bool sameStructure(int order, const int* rowStarts, const int* columns, const AnalysisKind& k) const
    {
        if (!symbolic || order != n || !kind.sameAs(k) || !std::equal(ia.begin(), ia.end(), rowStarts))
            return false;
        return std::equal(ja.begin(), ja.end(), columns);
    }
    // Keeps a copy of a freshly analysed factor; on any shortage keeps nothing.
    void keep(const Cholmod& cholmod, int order, const int* rowStarts, const int* columns, const AnalysisKind& k,
              cholmod_factor* analysed)
    {
        forget();
        if (!cholmod.start(&common))
            return;
        api = &cholmod;
        common.print = 0;
        try {
            ia.assign(rowStarts, rowStarts + order + 1);
            ja.assign(columns, columns + (rowStarts[order] - 1));
        } catch (const std::bad_alloc&) {
            forget();
            return;
        }
        symbolic = api->copyFactor(analysed, &common);
        if (!symbolic) {
            forget();
            return;
        }
        n = order;
        kind = k;
    }
};

namespace {

thread_local SparseSolverReuse::State* t_reuse = nullptr;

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

// y = A x and yAbs = |A| |x| over the stored upper triangle, in double.
template <class Real>
void multiply(const CsrView& m, const Real* a, const double* x, HugePageVector<double>& y, HugePageVector<double>& yAbs)
{
    y.assign(static_cast<size_t>(m.n), 0.0);
    yAbs.assign(static_cast<size_t>(m.n), 0.0);
    for (int i = 0; i < m.n; ++i)
        for (int k = m.ia[i] - 1; k < m.ia[i + 1] - 1; ++k) {
            const int j = m.ja[k] - 1;
            const double aij = static_cast<double>(a[k]);
            y[i] += aij * x[j];
            yAbs[i] += std::fabs(aij * x[j]);
            if (j != i) {
                y[j] += aij * x[i];
                yAbs[j] += std::fabs(aij * x[i]);
            }
        }
}

// One solver run: CHOLMOD's workspace, the factor and the solve vectors,
// all released when it goes out of scope (also when a phase fails).
class Session {
public:
    explicit Session(const Cholmod& api) : m_api(api) { m_ok = m_api.start(&m_common) != 0; }
    ~Session()
    {
        if (!m_ok)
            return;
        m_api.freeDense(&m_x, &m_common);
        m_api.freeDense(&m_y, &m_common);
        m_api.freeDense(&m_e, &m_common);
        m_api.freeFactor(&m_factor, &m_common);
        m_api.finish(&m_common);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return m_ok; }
    cholmod_common* common() { return &m_common; }
    // No messages; METIS nested dissection unless an order is given; LL'
    // over supernodes for a positive definite matrix, LDL' otherwise (no
    // square roots of negatives).
    void configure(bool definite)
    {
        m_common.print = 0;
        m_common.nmethods = 1;
        m_common.method[0].ordering = CHOLMOD_METIS;
        m_common.postorder = 1;
        // METIS ends the process when it runs out of memory; with this CHOLMOD
        // first checks that a generous block can be had, else orders by AMD.
        m_common.metis_memory = 2.0;
        m_common.supernodal = definite ? CHOLMOD_SUPERNODAL : CHOLMOD_SIMPLICIAL;
        m_common.final_ll = definite ? 1 : 0;
        // Somewhat larger supernodes than CHOLMOD's default: the numeric
        // factorisation pays for each supernode and each update between two
        // (BLAS calls on small blocks, the assembly) more than for the flops
        // amalgamation adds. Measured on a 1 MP image grid: factorisation
        // 0.9 s against 1.36 s, solves 0.43 s against 0.5 s (factor values
        // 1.37 times the default's); larger settings gave no faster
        // factorisation and slower solves.
        m_common.nrelax[0] = 8;
        m_common.nrelax[1] = 32;
        m_common.nrelax[2] = 64;
        m_common.zrelax[0] = 0.8;
        m_common.zrelax[1] = 0.1;
        m_common.zrelax[2] = 0.05;
    }
    int status() const { return m_common.status; }
    bool memoryShort() const { return status() == CHOLMOD_OUT_OF_MEMORY || status() == CHOLMOD_TOO_LARGE; }

    // With `order` (the node eliminated first, second, ...) CHOLMOD keeps
    // that order up to its postordering of the elimination tree.
    bool analyze(cholmod_sparse* a, HugePageVector<int>* order)
    {
        if (order) {
            m_common.method[0].ordering = CHOLMOD_GIVEN;
            m_factor = m_api.analyzeGiven(a, order->data(), nullptr, 0, &m_common);
        } else {
            m_factor = m_api.analyze(a, &m_common);
        }
        return m_factor != nullptr;
    }
    double factorNonzeros() const { return m_common.lnz; }
    double factorFlops() const { return m_common.fl; }
    // Starts from a copy of an earlier analysis instead.
    bool reuseAnalysis(const cholmod_factor* symbolic)
    {
        m_factor = m_api.copyFactor(const_cast<cholmod_factor*>(symbolic), &m_common);
        return m_factor != nullptr;
    }
    cholmod_factor* factor() const { return m_factor; }
    bool factorize(cholmod_sparse* a, int& threads)
    {
        if (m_common.supernodal == CHOLMOD_SUPERNODAL && m_api.ownNumeric && m_factor->is_super)
            return factorizeOwn(a, threads);
        // CHOLMOD's own loops ask for four OpenMP threads per supernode, which
        // costs more than it gains (measured: tenfold on small systems); with
        // dynamic teams bounded to one thread on this thread they run serial.
        // Even serial, each loop still ends in a futex system call of the
        // OpenMP runtime: about 1.4 million per megapixel factorisation, a
        // good part of its time on this kind of virtual machine. The dense
        // work is the BLAS's, threaded on its own.
        const int savedDynamic = omp_get_dynamic(), savedThreads = omp_get_max_threads();
        threads = BlasThreads::instance().use(true, savedThreads);
        omp_set_dynamic(1);
        omp_set_num_threads(1);
        const bool ok = m_api.factorize(a, m_factor, &m_common) != 0;
        BlasThreads::instance().use(false, 1);
        omp_set_dynamic(savedDynamic);
        omp_set_num_threads(savedThreads);
        return ok;
    }
    // Subtrees on the idle cores with one BLAS thread each, the top of the
    // tree with the BLAS on them.
    bool factorizeOwn(cholmod_sparse* a, int& threads)
    {
        BlasThreads& blas = BlasThreads::instance();
        const int team = omp_get_max_threads();
        threads = blas.threadsFor(true, team);
        if (!m_api.changeFactor(CHOLMOD_REAL, 1, 1, 1, 1, m_factor, &m_common))
            return false;
        try {
            m_plan = supernodalcholesky::plan(m_factor);
        } catch (const std::bad_alloc&) {
            m_common.status = CHOLMOD_OUT_OF_MEMORY;
            return false;
        }
        const supernodalcholesky::Result r =
            supernodalcholesky::factorize(m_plan, m_factor, a, m_api.blas, threads, [&](bool top) {
                if (top)
                    blas.restore(threads);
                else
                    blas.single();
            });
        blas.restore(1);
        if (r == supernodalcholesky::Result::kOutOfMemory) {
            m_common.status = CHOLMOD_OUT_OF_MEMORY;
            return false;
        }
        if (r == supernodalcholesky::Result::kNotPositiveDefinite) {
            m_common.status = CHOLMOD_NOT_POSDEF;
            return false;
        }
        m_factor->minor = m_factor->n;
        m_common.status = CHOLMOD_OK;
        m_own = true;
        m_ownThreads = threads;
        return true;
    }
    // Solves for b; the result stays valid until the next call. The own
    // factor is solved by substitution over the same subtrees (throws
    // std::bad_alloc).
    const double* solve(double* b, size_t n)
    {
        if (m_own) {
            m_ownX.assign(b, b + n);
            supernodalcholesky::solve(m_plan, m_factor, m_ownX.data(), m_ownThreads);
            return m_ownX.data();
        }
        cholmod_dense rhs{};
        rhs.nrow = n;
        rhs.ncol = 1;
        rhs.nzmax = n;
        rhs.d = n;
        rhs.x = b;
        rhs.xtype = CHOLMOD_REAL;
        rhs.dtype = CHOLMOD_DOUBLE;
        if (!m_api.solve2(CHOLMOD_A, m_factor, &rhs, nullptr, &m_x, nullptr, &m_y, &m_e, &m_common))
            return nullptr;
        return static_cast<const double*>(m_x->x);
    }

private:
    const Cholmod& m_api;
    cholmod_common m_common{};
    bool m_ok = false;
    cholmod_factor* m_factor = nullptr;
    cholmod_dense* m_x = nullptr;
    cholmod_dense* m_y = nullptr;
    cholmod_dense* m_e = nullptr;
    supernodalcholesky::Plan m_plan;
    bool m_own = false;
    int m_ownThreads = 1;
    HugePageVector<double> m_ownX;
};

// The width of the image grid whose five-point stencil the matrix is, 0 if
// it is none. Its links from the end of one image row to the start of the
// next must all be zero: they are left out of the factor.
template <class Real>
int imageGridWidth(const CsrView& m, const Real* a)
{
    const int width = gridordering::detectWidth(m.n, m.ia, m.ja);
    if (width == 0)
        return 0;
    for (int k = width - 1; k + 1 < m.n; k += width)
        for (int p = m.ia[k] - 1; p < m.ia[k + 1] - 1; ++p)
            if (gridordering::isWrapLink(k, m.ja[p] - 1, width) && a[p] != Real(0))
                return 0;
    return width;
}

// Regions of at most this many pixels are not cut further: finer cuts
// change the factor's size and work by under one percent.
constexpr int kGridLeafNodes = 16;

// Phase 33 for one right-hand side: the solve, then up to five refinement
// steps with the residual in double. A step that does not lower the residual
// is undone; refinement stops once the componentwise backward error
// max |r_i| / (|A| |x| + |b|)_i is at the rounding level of double or no
// longer halves (the usual rule: further steps only stir rounding noise, at
// the cost of a solve over the whole factor each). False when a solve fails
// inside CHOLMOD.
template <class Real>
bool solveRefined(Session& s, const CsrView& m, const Real* a, const Real* b, SolveWork& w)
{
    const size_t n = static_cast<size_t>(m.n);
    w.rhs.assign(b, b + n);
    w.corr.resize(n);
    w.delta.resize(n);
    const double* x = s.solve(w.rhs.data(), n);
    if (!x)
        return false;
    w.sol.assign(x, x + n);
    double lastNorm = HUGE_VAL, lastBerr = HUGE_VAL;
    for (int step = 0; step <= 5; ++step) {
        multiply(m, a, w.sol.data(), w.ax, w.absAx);
        double norm = 0.0, berr = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double r = static_cast<double>(b[i]) - w.ax[i];
            w.corr[i] = r;
            norm += r * r;
            const double scale = w.absAx[i] + std::fabs(static_cast<double>(b[i]));
            if (scale > 0.0)
                berr = std::max(berr, std::fabs(r) / scale);
        }
        if (!(norm < lastNorm)) {
            if (step > 0)
                for (size_t i = 0; i < n; ++i)
                    w.sol[i] -= w.delta[i];
            break;
        }
        if (norm == 0.0 || step == 5 || berr <= DBL_EPSILON || 2.0 * berr > lastBerr)
            break;
        lastNorm = norm;
        lastBerr = berr;
        x = s.solve(w.corr.data(), n);
        if (!x)
            return false;
        for (size_t i = 0; i < n; ++i) {
            w.delta[i] = x[i];
            w.sol[i] += x[i];
        }
    }
    return true;
}

template <class Real>
Outcome solve(const CsrView& m, const Real* a, Real* b, Real* x, int nrhs, int mtype, bool intoB)
{
    t_lastPhases = SparseSolverPhases();
    if (!a || !b || (!intoB && !x) || nrhs < 1 || (mtype != 2 && mtype != -2) || !wellFormed(m))
        return {11, kInput};
    const Cholmod* api = loadCholmod();
    if (!api)
        return {11, kInput};
    const int n = m.n;
    int phase = 11;
    try {
        SolveWork local;
        SolveWork& w = t_reuse ? t_reuse->work : local;
        HugePageVector<int>& colStart = w.colStart;
        HugePageVector<int>& rows = w.rows;
        HugePageVector<double>& values = w.values;
        cholmod_sparse lower{};
        Session s(*api);
        {
            PhaseClock clock(t_lastPhases.analysis);
            AnalysisKind kind;
            kind.definite = mtype == 2;
            kind.gridWidth = imageGridWidth(m, a);
            // The rows of an upper triangle are the columns of the lower one;
            // an image grid's wrap links are left out.
            const int gridWidth = kind.gridWidth;
            const size_t nnzMax = static_cast<size_t>(m.ia[n] - 1);
            colStart.resize(static_cast<size_t>(n) + 1);
            rows.resize(nnzMax);
            values.resize(nnzMax);
            int nnz = 0;
            for (int i = 0; i < n; ++i) {
                colStart[static_cast<size_t>(i)] = nnz;
                for (int k = m.ia[i] - 1; k < m.ia[i + 1] - 1; ++k) {
                    if (gridWidth && gridordering::isWrapLink(i, m.ja[k] - 1, gridWidth))
                        continue;
                    rows[static_cast<size_t>(nnz)] = m.ja[k] - 1;
                    values[static_cast<size_t>(nnz++)] = static_cast<double>(a[k]);
                }
            }
            colStart[static_cast<size_t>(n)] = nnz;
            lower.nrow = lower.ncol = static_cast<size_t>(n);
            lower.nzmax = static_cast<size_t>(nnz);
            lower.p = colStart.data();
            lower.i = rows.data();
            lower.x = values.data();
            lower.stype = -1;
            lower.itype = CHOLMOD_INT;
            lower.xtype = CHOLMOD_REAL;
            lower.dtype = CHOLMOD_DOUBLE;
            lower.sorted = 1;
            lower.packed = 1;

            if (!s.ok())
                return {11, kMemory};
            s.configure(kind.definite);
            SparseSolverReuse::State* const reuse = t_reuse;
            if (reuse && reuse->sameStructure(n, m.ia, m.ja, kind)) {
                if (!s.reuseAnalysis(reuse->symbolic))
                    return {11, s.memoryShort() ? kMemory : kInput};
                kind = reuse->kind;
            } else {
                HugePageVector<int> order;
                if (gridWidth)
                    order = gridordering::dissect(gridWidth, n / gridWidth, kGridLeafNodes);
                if (!s.analyze(&lower, gridWidth ? &order : nullptr))
                    return {11, s.memoryShort() ? kMemory : kInput};
                kind.factorNonzeros = s.factorNonzeros();
                kind.factorFlops = s.factorFlops();
                if (reuse)
                    reuse->keep(*api, n, m.ia, m.ja, kind, s.factor());
            }
            t_lastPhases.gridOrdering = gridWidth != 0;
            t_lastPhases.factorNonzeros = kind.factorNonzeros;
            t_lastPhases.factorFlops = kind.factorFlops;
        }
        phase = 22;
        {
            PhaseClock clock(t_lastPhases.factorisation);
            if (!s.factorize(&lower, t_lastPhases.factorisationThreads) || s.status() != CHOLMOD_OK)
                return {22, s.memoryShort() ? kMemory : s.status() == CHOLMOD_NOT_POSDEF ? kZeroPivot : kInput};
        }

        phase = 33;
        PhaseClock clock(t_lastPhases.solve);
        const HugePageVector<double>& sol = w.sol;
        for (int c = 0; c < nrhs; ++c) {
            Real* bc = b + static_cast<size_t>(c) * static_cast<size_t>(n);
            if (!solveRefined(s, m, a, bc, w))
                return {33, s.memoryShort() ? kMemory : kInput};
            for (double v : sol)
                if (!std::isfinite(v))
                    return {33, kInput};
            Real* dst = intoB ? bc : x + static_cast<size_t>(c) * static_cast<size_t>(n);
            for (int i = 0; i < n; ++i)
                dst[i] = static_cast<Real>(sol[static_cast<size_t>(i)]);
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

const char* sparseSolverBackend()
{
    const Cholmod* api = loadCholmod();
    return api ? api->description.c_str() : "CHOLMOD not available";
}

SparseSolverPhases sparseSolverLastPhases()
{
    return t_lastPhases;
}

SparseSolverReuse::SparseSolverReuse() : m_state(new State) {}

SparseSolverReuse::~SparseSolverReuse() = default;

void SparseSolverReuse::release()
{
    m_state->releaseAll();
}

bool SparseSolverReuse::holdsAnalysis() const
{
    return m_state->symbolic != nullptr;
}

SparseSolverReuse::Scope::Scope(SparseSolverReuse& reuse)
    : m_reuse(reuse), m_previousReuse(t_reuse), m_previousKept(t_kept)
{
    State& s = *m_reuse.m_state;
    ++s.kept.generation;
    t_reuse = &s;
    t_kept = &s.kept;
}

SparseSolverReuse::Scope::~Scope()
{
    State& s = *m_reuse.m_state;
    // Blocks kept from before this call and not taken again are not the right size any more.
    t_reuse = static_cast<State*>(m_previousReuse);
    t_kept = static_cast<KeptMappings*>(m_previousKept);
    s.kept.dropOlderThan(s.kept.generation);
}
