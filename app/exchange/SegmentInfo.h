#pragma once
#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include <boost/interprocess/sync/interprocess_recursive_mutex.hpp>

// The info twin of every exchange segment: the element count and the
// segment's inter-process lock. Boost builds the recursive mutex over the
// process-shared pthread mutex here (40 bytes), so the twin is 48 bytes;
// both processes are built with the same layout.
struct SegmentInfo {
    uint64_t count;
    boost::interprocess::interprocess_recursive_mutex mutex;
};

static_assert(offsetof(SegmentInfo, mutex) == 8, "the mutex follows the count");
static_assert(sizeof(SegmentInfo) == 48, "info segment is 48 bytes");
// unlock() asks pthread directly for the release's answer.
static_assert(sizeof(boost::interprocess::interprocess_recursive_mutex) == sizeof(pthread_mutex_t),
              "the mutex is a bare pthread mutex");
