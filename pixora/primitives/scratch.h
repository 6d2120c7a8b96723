#pragma once
// Scratch memory of the calling thread, kept between calls so that hot
// primitives do not touch fresh pages on every call. Each Tag names its own
// buffer, so two primitives never hand out the same memory; the pointer stays
// valid until the next call with the same T and Tag on this thread.
#include <cstddef>
#include <vector>

namespace prim {

template <class T, class Tag>
T* threadScratch(std::size_t count)
{
    thread_local std::vector<T> buf;
    if (buf.size() < count)
        buf.resize(count);
    return buf.data();
}

} // namespace prim
