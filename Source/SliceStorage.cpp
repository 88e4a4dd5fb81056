#include "SliceStorage.h"

#include <algorithm>

void SliceStorage::callocStorage (juce::HeapBlock<float>& block, size_t numFloats) noexcept
{
    block.calloc (numFloats); // HeapBlock<float> leaves it null on failure; never throws
}

bool SliceStorage::resize (int newChannels, int newLength, int longestSlice) noexcept
{
    const auto needed = (size_t) std::max (0, newLength);

    if (newChannels != numChannels)
    {
        // Set-up only: memory for a new channel count, exactly what is asked.
        juce::HeapBlock<float> block;
        juce::HeapBlock<float*> pointers;
        allocator (block, (size_t) newChannels * std::max (needed, (size_t) 1));
        pointers.calloc ((size_t) newChannels);

        if (pointers.get() == nullptr)
            return false;

        // Without memory every channel points at one zero sample and the slice
        // is empty.
        capacity = block.get() != nullptr ? std::max (needed, (size_t) 1) : 0;
        memory.swapWith (block);
        channels.swapWith (pointers);
        numChannels = newChannels;

        for (int ch = 0; ch < newChannels; ++ch)
            channels[ch] = capacity > 0 ? memory + (size_t) ch * capacity : &noMemory;
    }
    else if (needed > capacity)
    {
        // Possibly on the audio thread: grow geometrically, and on failure keep
        // what there is.
        const auto ceiling = (size_t) std::max (needed, (size_t) longestSlice);
        juce::HeapBlock<float> block;
        auto newCapacity = std::max (needed, std::min (ceiling, 2 * capacity));
        allocator (block, (size_t) newChannels * newCapacity);

        if (block.get() == nullptr && newCapacity > needed)
            allocator (block, (size_t) newChannels * (newCapacity = needed));

        if (block.get() != nullptr)
        {
            capacity = newCapacity;
            memory.swapWith (block); // the old memory is freed on return

            for (int ch = 0; ch < newChannels; ++ch)
                channels[ch] = memory + (size_t) ch * capacity;
        }
    }

    length = (int) std::min (needed, capacity);
    return true;
}

void SliceStorage::rewind() noexcept
{
    // Reads never reach past what the slice has written, except into its last
    // sample, which the slice never writes: zeroed, the slice reads as if it
    // had been cleared.
    if (length > 0)
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][length - 1] = 0.0f;
}
