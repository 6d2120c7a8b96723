#pragma once
// Vectors whose large buffers are backed by huge pages where the kernel can:
// the solver's arrays are tens of megabytes, written once per call, and
// touching fresh memory 4 KiB at a time costs more here than the work done
// in them.
#include "pixora/primitives/workmem.h"

#include <cstddef>
#include <new>
#include <vector>

template <class T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        void* p = ::operator new(bytes);
        if (bytes >= (std::size_t(4) << 20))
            prim::adviseHugePages(p, bytes);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p); }
};

template <class T, class U>
bool operator==(const HugePageAllocator<T>&, const HugePageAllocator<U>&)
{
    return true;
}
template <class T, class U>
bool operator!=(const HugePageAllocator<T>&, const HugePageAllocator<U>&)
{
    return false;
}

template <class T>
using HugePageVector = std::vector<T, HugePageAllocator<T>>;

// An array of the same kind left uninitialised (for trivial types).
template <class T>
class HugePageArray {
public:
    HugePageArray() = default;
    explicit HugePageArray(std::size_t n) : m_size(n), m_data(HugePageAllocator<T>().allocate(n)) {}
    ~HugePageArray()
    {
        if (m_data)
            HugePageAllocator<T>().deallocate(m_data, m_size);
    }
    HugePageArray(HugePageArray&& o) noexcept : m_size(o.m_size), m_data(o.m_data) { o.m_data = nullptr; }
    HugePageArray(const HugePageArray&) = delete;
    HugePageArray& operator=(const HugePageArray&) = delete;
    HugePageArray& operator=(HugePageArray&&) = delete;

    T* get() const { return m_data; }
    T& operator[](std::size_t i) const { return m_data[i]; }

private:
    std::size_t m_size = 0;
    T* m_data = nullptr;
};
