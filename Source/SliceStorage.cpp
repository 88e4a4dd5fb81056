#include "SliceStorage.h"

#include <algorithm>
#include <limits>

#if JUCE_WINDOWS
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #include <windows.h>
#else
    #include <sys/mman.h>
#endif

void SliceStorage::Memory::allocate (size_t numFloats) noexcept
{
    release();

    if (numFloats == 0 || numFloats > std::numeric_limits<size_t>::max() / sizeof (float))
        return;

    const auto newBytes = numFloats * sizeof (float);

#if JUCE_WINDOWS
    auto* mapped = VirtualAlloc (nullptr, newBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    // Address space only: a page costs memory once it is written, so a
    // reserve for the longest bar any host gives costs nothing while unused.
    #ifdef MAP_NORESERVE
    constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    #else
    constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    #endif
    auto* mapped = mmap (nullptr, newBytes, PROT_READ | PROT_WRITE, flags, -1, 0);

    if (mapped == MAP_FAILED)
        mapped = nullptr;
    #if JUCE_LINUX
    // Pages of 4 KiB, as populate() touches them: a huge page would take
    // 2 MiB for a slice's first sample.
    else
        madvise (mapped, newBytes, MADV_NOHUGEPAGE);
    #endif
#endif

    if (mapped != nullptr)
    {
        data = static_cast<float*> (mapped);
        bytes = newBytes;
    }
}

void SliceStorage::Memory::release() noexcept
{
    if (data == nullptr)
        return;

#if JUCE_WINDOWS
    VirtualFree (data, 0, MEM_RELEASE);
#else
    munmap (data, bytes);
#endif

    data = nullptr;
    bytes = 0;
}

void SliceStorage::Memory::swapWith (Memory& other) noexcept
{
    std::swap (data, other.data);
    std::swap (bytes, other.bytes);
}

void SliceStorage::systemStorage (Memory& block, size_t numFloats) noexcept
{
    block.allocate (numFloats);
}

bool SliceStorage::resize (int newChannels, int newLength, int longestSlice) noexcept
{
    const auto needed = (size_t) std::max (0, newLength);

    if (newChannels != numChannels)
    {
        // Set-up only: memory for a new channel count, exactly what is asked.
        const juce::SpinLock::ScopedLockType lock (memoryLock);
        Memory block;
        juce::HeapBlock<float*> pointers;
        allocator (block, (size_t) newChannels * std::max (needed, (size_t) 1));
        pointers.calloc ((size_t) newChannels);

        if (pointers.get() == nullptr)
            return false;

        // Without memory every channel points at one zero sample and the slice
        // is empty.
        capacity = block.get() != nullptr ? std::max (needed, (size_t) 1) : 0;
        populated = 0;
        writtenExtent = 0;
        memory.swapWith (block);
        channels.swapWith (pointers);
        numChannels = newChannels;

        for (int ch = 0; ch < newChannels; ++ch)
            channels[ch] = capacity > 0 ? memory.get() + (size_t) ch * capacity : &noMemory;
    }
    else if (needed > capacity)
    {
        // Possibly on the audio thread: grow geometrically, and on failure keep
        // what there is. While another thread populates the memory it stays.
        const juce::SpinLock::ScopedTryLockType lock (memoryLock);
        const auto ceiling = (size_t) std::max (needed, (size_t) longestSlice);
        Memory block;
        auto newCapacity = std::max (needed, std::min (ceiling, 2 * capacity));

        if (lock.isLocked())
            allocator (block, (size_t) newChannels * newCapacity);

        if (lock.isLocked() && block.get() == nullptr && newCapacity > needed)
            allocator (block, (size_t) newChannels * (newCapacity = needed));

        if (block.get() != nullptr)
        {
            capacity = newCapacity;
            populated = 0;
            writtenExtent = 0;
            memory.swapWith (block); // the old memory is freed on return, still locked

            for (int ch = 0; ch < newChannels; ++ch)
                channels[ch] = memory.get() + (size_t) ch * capacity;
        }
    }

    length = (int) std::min (needed, capacity);
    return true;
}

void SliceStorage::rewind() noexcept
{
    // Reads never reach past what the slice has written, except into its last
    // sample, which the slice never writes: zeroed, the slice reads as if it
    // had been cleared. Where no slice has written since the memory was
    // mapped it still holds the system's zeros; writing them would take its
    // page now, before the slice gets there and the message thread backs it.
    if (length <= 0)
        return;

    const auto last = (size_t) length - 1;

    if (last < writtenExtent)
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][last] = 0.0f;

    writtenExtent = std::max (writtenExtent, (size_t) length);
}

void SliceStorage::populate (int samples) noexcept
{
    const juce::SpinLock::ScopedLockType lock (memoryLock);
    const auto end = std::min ((size_t) std::max (0, samples), capacity);

    if (end <= populated)
        return;

    // One write per page, of the byte that is there: every page from the
    // first sample to the last is written once.
    const auto pageBytes = (size_t) juce::SystemStats::getPageSize();
    const auto bytes = (end - populated) * sizeof (float);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* const start = reinterpret_cast<volatile char*> (channels[ch] + populated);

        for (size_t offset = 0; offset < bytes; offset += pageBytes)
            start[offset] = start[offset];

        start[bytes - 1] = start[bytes - 1];
    }

    populated = end;
}

void SliceStorage::populateWhilePlaying (int samples) noexcept
{
    const juce::SpinLock::ScopedLockType lock (memoryLock);
    const auto end = std::min ((size_t) std::max (0, samples), capacity);

    if (end <= populated)
        return;

    const auto pageBytes = (size_t) juce::SystemStats::getPageSize();
    const auto bytes = (end - populated) * sizeof (float);

    // Not the system's own populating (MADV_POPULATE_WRITE): under a
    // hypervisor it can leave the first real write of each page to be paid
    // for, invisibly, on the audio thread.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* const start = reinterpret_cast<unsigned char*> (channels[ch] + populated);

        for (size_t offset = 0; offset < bytes; offset += pageBytes)
            writeInPlace (start + offset);

        writeInPlace (start + bytes - 1);
    }

    populated = end;
}

void SliceStorage::writeInPlace (unsigned char* byte) noexcept
{
    // A compare-and-swap of the byte with itself: a write to the page that
    // leaves whatever the audio thread wrote there. Compilers may turn an
    // atomic operation that changes nothing (or with 0, add 0) into a plain
    // load, which backs nothing where the system maps unwritten pages to a
    // shared page of zeros; they keep a compare-and-swap. Where it fails, the
    // byte changed since it was read: the audio thread has written the page.
    auto seen = __atomic_load_n (byte, __ATOMIC_RELAXED);
    __atomic_compare_exchange_n (byte, &seen, seen, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

void SliceStorage::request (int samples) noexcept
{
    if (samples > requested.load (std::memory_order_relaxed))
        requested.store (samples, std::memory_order_relaxed);
}

void SliceStorage::populateRequested() noexcept
{
    populateWhilePlaying (requested.load (std::memory_order_relaxed));
}
