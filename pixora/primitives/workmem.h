#pragma once
// Work memory that outlives a call.
//
// Fresh pages cost ~11 µs each on our machines, far more than the arithmetic
// of a row-streaming filter, so filters that need row buffers borrow them from
// a per-thread block that is kept between calls. OpenMP's worker threads live
// as long as the process, so each worker keeps its own block.
#include <cstddef>
#include <initializer_list>
#include <vector>

#include <opencv2/core.hpp>

namespace prim {

// Borrows at least `bytes` of 64-byte aligned memory for the life of the
// lease. The calling thread keeps one block per slot; it serves the lease when
// free and not too large. A nested lease on the same slot and thread, or a
// very large one, gets private memory released with the lease.
enum ScratchSlot { kRowScratch = 0, kPlaneScratch = 1 };

class ScratchLease {
public:
    explicit ScratchLease(std::size_t bytes, ScratchSlot slot = kRowScratch);
    ~ScratchLease();
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    void* data() const { return m_data; }

private:
    void* m_data;
    int m_slot;
};

// Work planes of a call carved from one plane-scratch lease: each plane is
// continuous and starts on a 64-byte boundary; content is not initialised.
class ScratchPlanes {
public:
    struct PlaneShape {
        int rows, cols, type;
    };
    explicit ScratchPlanes(std::initializer_list<PlaneShape> shapes);

    cv::Mat& operator[](std::size_t i) { return m_planes[i]; }

private:
    static std::size_t bytesOf(const PlaneShape& s);
    static std::size_t total(std::initializer_list<PlaneShape> shapes);

    ScratchLease m_lease;
    std::vector<cv::Mat> m_planes;
};

// Asks the kernel to back [p, p + bytes) with huge pages where it can:
// first touch of a large fresh buffer then faults 2 MiB at a time.
void adviseHugePages(void* p, std::size_t bytes);

// Gives the whole pages inside [p, p + bytes) back to the system; the range
// stays mapped and reads as zeros until written again. For a buffer whose
// content is rewritten in full before it is read next.
void releasePages(void* p, std::size_t bytes);

// cv::Mat::create that also advises huge pages for a newly allocated plane.
void createPlane(cv::Mat& m, int rows, int cols, int type);

} // namespace prim
