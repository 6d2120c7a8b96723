// Weighted-least-squares smoothing of a 1 MP float image by the direct sparse
// solve (grid ordering, CHOLMOD's analysis, our supernodal factorisation),
// beside the same solve ordered by METIS, the former solver (Eigen's
// simplicial LDL' with AMD ordering in single precision, with the same
// refinement) on the same matrix, and OpenCV's fast global smoother (an
// approximate solver of the same kind of objective) as a yardstick. Counters
// give each phase's wall and CPU seconds, nnz(L) and the factorisation's
// flops. Run with OMP_WAIT_POLICY=PASSIVE; the threads follow
// OPENBLAS_NUM_THREADS, else the idle cores up to the OpenMP team size.
#include "pixora/smoothing/TWLSFilter.h"
#include "pixora/smoothing/sparsesolver.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/core.hpp>
#ifdef ORVELLA_HAVE_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const cv::Mat& source()
{
    static cv::Mat m;
    if (m.empty()) {
        m.create(1000, 1000, CV_32FC1);
        cv::RNG rng(7);
        rng.fill(m, cv::RNG::UNIFORM, 0.0, 0.1);
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x)
                m.at<float>(y, x) += static_cast<float>((x / 100 + y / 80) % 3) * 0.3f;
    }
    return m;
}

// The filter's matrix for the source, kept after one smoothing.
struct System {
    TWLSFilter filter;
    int n = 0;
    std::vector<float> rhs;
};

System& systemOfSource()
{
    static System s;
    if (s.n == 0) {
        cv::Mat img = source().clone(), guide = source().clone();
        s.filter.Proc(img.ptr<float>(), img.cols, img.rows, 1.0f, 1.2f, guide.ptr<float>(), true);
        s.n = img.cols * img.rows;
        s.rhs.assign(source().ptr<float>(), source().ptr<float>() + s.n);
    }
    return s;
}

// Per-phase means over the iterations: wall seconds, CPU seconds of the whole
// process (CPU / wall shows how many cores a phase used) and page faults.
class PhaseCounters {
public:
    void add()
    {
        const SparseSolverPhases p = sparseSolverLastPhases();
        add(0, p.analysis);
        add(1, p.factorisation);
        add(2, p.solve);
        m_threads += p.factorisationThreads;
        m_nonzeros = p.factorNonzeros;
        m_flops = p.factorFlops;
        m_grid = p.gridOrdering;
    }
    void report(benchmark::State& state) const
    {
        const char* names[3] = {"analysis", "factor", "solve"};
        for (int i = 0; i < 3; ++i) {
            const std::string name = names[i];
            state.counters[name + "_s"] = benchmark::Counter(m_sum[i].wallSeconds, benchmark::Counter::kAvgIterations);
            state.counters[name + "_cpu"] = benchmark::Counter(m_sum[i].cpuSeconds, benchmark::Counter::kAvgIterations);
            state.counters[name + "_faults"] =
                benchmark::Counter(static_cast<double>(m_sum[i].pageFaults), benchmark::Counter::kAvgIterations);
        }
        state.counters["factor_blas_threads"] = benchmark::Counter(m_threads, benchmark::Counter::kAvgIterations);
        state.counters["nnz_L_M"] = m_nonzeros / 1e6;
        state.counters["GFlop"] = m_flops / 1e9;
        state.counters["grid_order"] = m_grid ? 1 : 0;
    }

private:
    void add(int i, const SparseSolverPhase& p)
    {
        m_sum[i].wallSeconds += p.wallSeconds;
        m_sum[i].cpuSeconds += p.cpuSeconds;
        m_sum[i].pageFaults += p.pageFaults;
    }
    SparseSolverPhase m_sum[3];
    int m_threads = 0;
    double m_nonzeros = 0.0, m_flops = 0.0;
    bool m_grid = false;
};

// Arg 0: a fresh filter each time (ordering and fresh memory every call);
// arg 1: one filter called again at the same size, as a slider drag does (its
// first call is made before timing).
void BM_TWLSFilter(benchmark::State& state)
{
    const bool repeat = state.range(0) != 0;
    cv::Mat img, guide;
    std::unique_ptr<TWLSFilter> f(new TWLSFilter);
    auto run = [&] {
        f->Proc(img.ptr<float>(), img.cols, img.rows, 1.0f, 1.2f, guide.ptr<float>(), true);
        benchmark::DoNotOptimize(img.data);
    };
    if (repeat) {
        source().copyTo(img);
        source().copyTo(guide);
        run();
    }
    PhaseCounters phases;
    for (auto _ : state) {
        state.PauseTiming();
        source().copyTo(img);
        source().copyTo(guide);
        if (!repeat)
            f.reset(new TWLSFilter);
        state.ResumeTiming();
        run();
        phases.add();
    }
    phases.report(state);
    state.SetLabel(repeat ? "same filter again" : "fresh filter");
}
BENCHMARK(BM_TWLSFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The filter's matrix with one more stored zero, linking the first pixel
// and the last: no longer an image grid's pattern, so the solver orders it by
// METIS as it did every matrix before (the wrap links kept as well).
struct OtherPattern {
    std::vector<int> ia, ja;
    std::vector<float> a;
};

const OtherPattern& otherPatternOfSource()
{
    static OtherPattern o;
    if (o.ia.empty()) {
        const System& s = systemOfSource();
        const int* ia = s.filter.m_csrRowIndex_p;
        const int* ja = s.filter.m_csrColumns_p;
        const float* a = s.filter.m_csrValues_p;
        o.ia.assign(ia, ia + s.n + 1);
        o.ja.assign(ja, ja + ia[s.n] - 1);
        o.a.assign(a, a + ia[s.n] - 1);
        const int end = ia[1] - 1;
        o.ja.insert(o.ja.begin() + end, s.n);
        o.a.insert(o.a.begin() + end, 0.0f);
        for (int i = 1; i <= s.n; ++i)
            ++o.ia[static_cast<size_t>(i)];
    }
    return o;
}

// The solve alone (phases 11, 22, 33) on the filter's matrix, no reuse.
// Arg 0: as the filter passes it (grid ordering); arg 1: the same system in
// a pattern ordered by METIS.
void BM_SolveCholmod(benchmark::State& state)
{
    System& s = systemOfSource();
    const bool metis = state.range(0) != 0;
    int* ia = s.filter.m_csrRowIndex_p;
    int* ja = s.filter.m_csrColumns_p;
    float* a = s.filter.m_csrValues_p;
    if (metis) {
        OtherPattern& o = const_cast<OtherPattern&>(otherPatternOfSource());
        ia = o.ia.data();
        ja = o.ja.data();
        a = o.a.data();
    }
    std::vector<float> b, x(static_cast<size_t>(s.n));
    PhaseCounters phases;
    for (auto _ : state) {
        b = s.rhs;
        pardisoSolverIC(s.n, a, ia, ja, b.data(), x.data(), 1, 2);
        benchmark::DoNotOptimize(b.data());
        phases.add();
    }
    phases.report(state);
    state.SetLabel(metis ? "METIS ordering" : "grid ordering");
}
BENCHMARK(BM_SolveCholmod)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The former solve: single-precision simplicial LDL', residuals in double,
// up to five refinement steps.
void BM_SolveEigenSimplicialLDLT(benchmark::State& state)
{
    using Matrix = Eigen::SparseMatrix<float, Eigen::ColMajor, int>;
    using Vector = Eigen::VectorXf;
    System& s = systemOfSource();
    const int n = s.n;
    const int* ia = s.filter.m_csrRowIndex_p;
    const int* ja = s.filter.m_csrColumns_p;
    const float* a = s.filter.m_csrValues_p;
    const int nnz = ia[n] - 1;
    for (auto _ : state) {
        Matrix lower(n, n);
        lower.resizeNonZeros(nnz);
        for (int i = 0; i <= n; ++i)
            lower.outerIndexPtr()[i] = ia[i] - 1;
        for (int k = 0; k < nnz; ++k) {
            lower.innerIndexPtr()[k] = ja[k] - 1;
            lower.valuePtr()[k] = a[k];
        }
        Eigen::SimplicialLDLT<Matrix, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt;
        ldlt.compute(lower);
        Vector rhs = Eigen::Map<const Vector>(s.rhs.data(), n);
        Vector sol = ldlt.solve(rhs), corr(n), delta(n);
        std::vector<double> ax;
        double lastNorm = HUGE_VAL;
        for (int step = 0; step <= 5; ++step) {
            ax.assign(static_cast<size_t>(n), 0.0);
            for (int i = 0; i < n; ++i)
                for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
                    const int j = ja[k] - 1;
                    ax[static_cast<size_t>(i)] += static_cast<double>(a[k]) * sol[j];
                    if (j != i)
                        ax[static_cast<size_t>(j)] += static_cast<double>(a[k]) * sol[i];
                }
            double norm = 0.0;
            for (int i = 0; i < n; ++i) {
                const double r = static_cast<double>(rhs[i]) - ax[static_cast<size_t>(i)];
                corr[i] = static_cast<float>(r);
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
        benchmark::DoNotOptimize(sol.data());
    }
}
BENCHMARK(BM_SolveEigenSimplicialLDLT)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

#ifdef ORVELLA_HAVE_XIMGPROC
void BM_Ximgproc_fastGlobalSmoother(benchmark::State& state)
{
    cv::Mat guide8, out;
    source().convertTo(guide8, CV_8U, 255.0);
    cv::setNumThreads(-1);
    for (auto _ : state) {
        cv::ximgproc::fastGlobalSmootherFilter(guide8, source(), out, 100.0, 10.0);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(1);
}
BENCHMARK(BM_Ximgproc_fastGlobalSmoother)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("solver", sparseSolverBackend());
    benchmark::AddCustomContext("omp_threads", std::to_string(omp_get_max_threads()));
    benchmark::AddCustomContext("hardware_threads", std::to_string(std::thread::hardware_concurrency()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
