#pragma once

#include "SliceStorage.h"

#include <cstddef>
#include <limits>

/** The storage tests' allocator: counts calls and refuses requests above a size. */
namespace TestAllocator
{
inline int allocations = 0;
inline size_t largestGranted = std::numeric_limits<size_t>::max();

inline void allocate (SliceStorage::Memory& block, size_t numFloats) noexcept
{
    ++allocations;
    if (numFloats <= largestGranted)
        SliceStorage::systemStorage (block, numFloats);
}
} // namespace TestAllocator
