#include "pixora/primitives/threads.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <thread>
#include <vector>

TEST(ThreadPolicy, OpenCvPoolIsOffOnceTheLibraryIsLoaded)
{
    prim::applyDefaultThreadPolicy();
    EXPECT_EQ(cv::getNumThreads(), 1);
    EXPECT_EQ(omp_get_dynamic(), 0);
}

TEST(ThreadPolicy, CapsTheTeamAndSetsNesting)
{
    prim::setThreadPolicy(2, true);
    EXPECT_LE(omp_get_max_threads(), 2);
    EXPECT_GT(omp_get_max_active_levels(), 1);
    prim::setThreadPolicy(0, false);
    EXPECT_EQ(omp_get_max_active_levels(), 1);
    EXPECT_EQ(omp_get_max_threads(), omp_get_num_procs());
}

TEST(ParallelRows, CoversEveryRowOnceInContiguousStrips)
{
    for (int rows : {0, 1, 15, 16, 17, 1000, 4097}) {
        std::vector<int> hits(static_cast<size_t>(rows), 0);
        prim::parallelRows(rows, [&](int b, int e) {
            for (int r = b; r < e; ++r)
                ++hits[static_cast<size_t>(r)];
        });
        for (int r = 0; r < rows; ++r)
            ASSERT_EQ(hits[static_cast<size_t>(r)], 1) << "rows " << rows << " row " << r;
    }
}

TEST(ParallelChunks, CoversEveryRowOnceWhateverTheSizeAndCost)
{
    struct Case {
        int rows;
        long long bytes;
    };
    // Too little work for a second thread, and enough for the whole team.
    for (Case c : {Case{0, 1LL << 30}, Case{1, 1LL << 30}, Case{7, 1LL << 30}, Case{1000, 100},
                   Case{1000, 1LL << 30}, Case{4097, 1LL << 30}}) {
        std::vector<int> hits(static_cast<size_t>(c.rows), 0);
        prim::parallelChunks(c.rows, c.bytes, 1.0, [&](int b, int e) {
            ASSERT_LT(b, e);
            for (int r = b; r < e; ++r)
#pragma omp atomic
                ++hits[static_cast<size_t>(r)];
        });
        for (int r = 0; r < c.rows; ++r)
            ASSERT_EQ(hits[static_cast<size_t>(r)], 1) << "rows " << c.rows << " row " << r;
    }
}

// A throw from a worker thread (of a chunk or of its state) comes out of the
// loop on the caller's thread instead of ending the process. The caller's
// own chunk waits until a worker has thrown, so the throw is a worker's.
TEST(ParallelChunks, AThrowOnAWorkerThreadReachesTheCaller)
{
    if (omp_get_max_threads() < 2)
        GTEST_SKIP() << "one thread only";
    for (bool inMake : {false, true}) {
        SCOPED_TRACE(inMake ? "state" : "chunk");
        std::atomic<bool> workerThrew{false};
        auto raise = [&] {
            workerThrew = true;
            throw "ERROR - test - worker";
        };
        try {
            prim::parallelChunksWith(
                1000, 1LL << 30, 1.0,
                [&] {
                    if (inMake && omp_get_thread_num() != 0)
                        raise();
                    return 0;
                },
                [&](int, int, int) {
                    if (omp_get_thread_num() != 0)
                        raise();
                    while (!workerThrew)
                        std::this_thread::yield();
                });
            ADD_FAILURE() << "nothing thrown";
        } catch (const char* text) {
            EXPECT_STREQ(text, "ERROR - test - worker");
        }
    }
}
