#include "pixora/primitives/threads.h"

#include <opencv2/core.hpp>

namespace prim {

void setThreadPolicy(int maxThreads, bool nested)
{
    const int procs = omp_get_num_procs();
    const int n = maxThreads > 0 ? std::min(procs, maxThreads) : procs;
    omp_set_num_threads(std::max(1, n));
    omp_set_dynamic(0);
    // libgomp: nesting is the number of active levels (omp_set_nested is deprecated).
    omp_set_max_active_levels(nested ? 8 : 1);
    cv::setNumThreads(1);
}

void applyDefaultThreadPolicy()
{
    // The team size stays what OMP_NUM_THREADS or the runtime chose.
    omp_set_dynamic(0);
    cv::setNumThreads(1);
}

namespace {
const bool s_policyApplied = (applyDefaultThreadPolicy(), true);
}

} // namespace prim
