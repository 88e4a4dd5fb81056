#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>

/** The storage tests' allocator: counts calls and refuses requests above a size. */
namespace TestAllocator
{
inline int allocations = 0;
inline size_t largestGranted = std::numeric_limits<size_t>::max();

inline void allocate (juce::HeapBlock<float>& block, size_t numFloats) noexcept
{
    ++allocations;
    if (numFloats <= largestGranted)
        block.calloc (numFloats);
}
} // namespace TestAllocator
