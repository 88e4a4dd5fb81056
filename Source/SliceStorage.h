#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>

/** The memory the slices are captured into and played back from.

    One block holds every channel at the same capacity; the current slice is
    the first `getNumSamples()` samples of each channel. A slice is written
    once, front to back, and read only up to what it has written: a read past
    that lands on the slice's last sample, which no slice writes and `rewind()`
    zeroes (or finds still zero from the system). So each slice reads as if the memory had been cleared for it,
    without clearing it, and a cycle boundary costs the same whatever the
    slice length.

    The memory comes zero-filled from the system, not the heap: the system
    backs it with memory a page at a time as it is first written, and takes it
    all back when it is freed. `populate()` has it backed at set-up for what the
    current settings can play, so that the audio thread takes no page; the rest
    of a reserve costs nothing until it is played.
*/
class SliceStorage final
{
public:
    SliceStorage() = default;

    /** Zeroed floats mapped from the system. A heap would hand back memory
        that it has cleared itself, all of it resident whether played or not. */
    class Memory final
    {
    public:
        Memory() = default;
        ~Memory() { release(); }

        /** Replaces the floats with `numFloats` new zeroed ones, or with none
            when the system has not got them. */
        void allocate (size_t numFloats) noexcept;

        float* get() const noexcept { return data; }
        void swapWith (Memory& other) noexcept;

    private:
        void release() noexcept;

        float* data = nullptr;
        size_t bytes = 0;

        JUCE_DECLARE_NON_COPYABLE (Memory)
    };

    /** Fills a block with the given number of zeroed floats, or leaves it null
        when the memory cannot be had; must not throw. Growth may run on the
        audio thread. */
    using Allocator = void (*) (Memory& block, size_t numFloats) noexcept;
    static void systemStorage (Memory& block, size_t numFloats) noexcept;

    /** Tests replace the allocator to count allocations or to make them fail. */
    void setAllocator (Allocator newAllocator) noexcept { allocator = newAllocator; }

    /** Makes the slice `length` samples per channel.

        A new channel count (set-up only) allocates exactly `length` samples per
        channel; when that fails every channel reads one zero sample and the
        slice is empty. A longer slice on the same channels grows the capacity
        to at least double, capped at `longestSlice` (the longest any tempo can
        ask), so a falling tempo reallocates a few times only; when that fails
        it tries exactly `length`, and when that fails too the old memory stays
        and the slice is cut to what fits in it. Anything else allocates nothing.

        Returns false, changing nothing, when not even the list of channels can
        be had. */
    bool resize (int channels, int length, int longestSlice) noexcept;

    /** Has the system back the first `samples` samples of every channel (at
        most the capacity) with memory now, page by page, keeping what they
        hold, so that writing them later takes no page from it. Set-up only;
        what is already backed costs nothing again. */
    void populate (int samples) noexcept;

    /** Has the system back the first `samples` samples of every channel with
        memory while the audio thread plays in them, from another thread: each
        page is written with an atomic operation that leaves its contents as
        they are, whatever the audio thread writes there at the same time.
        Growth on the audio thread does not wait for it: it fails instead, and
        the slice is cut to the capacity, as when memory cannot be had. What
        is already backed costs nothing again. */
    void populateWhilePlaying (int samples) noexcept;

    /** The audio thread asks for the first `samples` samples of every channel
        to be backed (the longest slice the current settings can play): no
        system call, no lock, no wait. The largest request so far stands. */
    void request (int samples) noexcept;

    /** Backs what the audio thread has asked for, from another thread (the
        message thread's timer): populateWhilePlaying() for the largest request. */
    void populateRequested() noexcept;
    int getRequested() const noexcept { return requested.load (std::memory_order_relaxed); }

    /** Starts a new slice in the same memory: constant work, whatever its
        length. Only the slice's last sample, which reads past the written part
        land on, is zeroed. */
    void rewind() noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getNumSamples() const noexcept { return length; }
    /** Samples per channel, from the start of each, that slices may have
        written since the memory was mapped; past them it holds zeros. */
    size_t getWrittenExtent() const noexcept { return writtenExtent; }
    /** Samples per channel that fit without growing. */
    size_t getCapacity() const noexcept { return capacity; }

    const float* getReadPointer (int channel) const noexcept { return channels[channel]; }
    float* getWritePointer (int channel) noexcept { return channels[channel]; }

    /** The whole block, getNumChannels() × getCapacity() floats (null or empty
        without memory); tests watch it. */
    float* getMemory() noexcept { return memory.get(); }

    /** What a read sees at an index while the slice has written `written`
        samples: the sample written there, or 0 where nothing has been yet. */
    float sampleAt (int channel, int index, int written) const noexcept
    {
        return index < written ? channels[channel][index] : 0.0f;
    }

    /** Where a linear interpolation at a position reads a slice of `length`
        samples. */
    struct Tap
    {
        int i0 = 0, i1 = 0;
        float fraction = 0.0f;
    };

    /** The tap for a position in a slice whose last written index is
        `lastWritten` (below length - 1): an index past it reads the last
        sample instead, which every slice starts as 0: exactly what a cleared
        slice would give. */
    static forcedinline Tap tapAt (int length, float position, int lastWritten) noexcept
    {
        const auto nf = static_cast<float> (length);
        auto r = position;

        if (r >= nf)
            r -= nf;

        // The curves keep every position inside the slice; never read outside it.
        if (! (r >= 0.0f))
            r = 0.0f;

        // r is not negative here, so truncation rounds down.
        auto i0 = static_cast<int> (r);
        auto i1 = static_cast<float> (i0) < r ? i0 + 1 : i0;

        if (i0 >= length)
            i0 -= length;
        if (i1 >= length)
            i1 -= length;

        i0 = i0 > lastWritten ? length - 1 : i0;
        i1 = i1 > lastWritten ? length - 1 : i1;

        return { i0, i1, r - static_cast<float> (i0) };
    }

    static forcedinline float read (const float* samples, const Tap& tap) noexcept
    {
        const auto a = samples[tap.i0];
        const auto b = samples[tap.i1];
        return a + (b - a) * tap.fraction;
    }

    /** A channel of the current slice read at a position, after the write at
        `lastWritten`. */
    forcedinline float read (int channel, float position, int lastWritten) const noexcept
    {
        return read (channels[channel], tapAt (length, position, lastWritten));
    }

private:
    // It races with the audio thread's plain writes to the same bytes by
    // design (neither changes what the other wrote): ThreadSanitizer is told
    // not to watch it.
   #if defined(__GNUC__) || defined(__clang__)
    __attribute__ ((noinline, no_sanitize ("thread")))
   #endif
    static void writeInPlace (unsigned char* byte) noexcept;

    Memory memory;
    juce::HeapBlock<float*> channels;
    int numChannels = 0, length = 0;
    size_t capacity = 0; // samples per channel
    size_t populated = 0; // samples per channel, from the start of each
    size_t writtenExtent = 0; // samples per channel that slices may have written since the memory was mapped
    std::atomic<int> requested { 0 }; // written by the audio thread only
    float noMemory = 0.0f; // what the channels point at without memory
    Allocator allocator = systemStorage;
    // Held while the memory is replaced or populated;
    // the audio thread only ever tries it.
    juce::SpinLock memoryLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliceStorage)
};
