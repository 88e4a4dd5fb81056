// The slice storage on its own: how it grows and what a failed allocation
// leaves, the zeroed sample past a slice's end, and reads past what a slice
// has written, which must give exactly what a cleared slice would.

#include "SliceStorage.h"
#include "TestAllocator.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using TestAllocator::allocations;
using TestAllocator::largestGranted;
constexpr auto testAllocator = TestAllocator::allocate;

constexpr float marker = 12345.0f;

/** Writes the marker into every sample of a slice of `length`, its last one included. */
/** An earlier slice of `length` samples that wrote the marker everywhere. */
void fillWithMarker (SliceStorage& s, int length, int longest)
{
    ASSERT_TRUE (s.resize (s.getNumChannels(), length, longest));
    s.rewind();
    for (int ch = 0; ch < s.getNumChannels(); ++ch)
        for (int i = 0; i < length; ++i)
            s.getWritePointer (ch)[i] = marker;
}

/** How many pages of the samples from `begin` to `end` the system backs with
    memory now. */
long residentPages (const float* begin, const float* end)
{
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    const auto first = (std::uintptr_t) begin / page * page;
    const auto count = ((std::uintptr_t) end - first + page - 1) / page;
    std::vector<unsigned char> resident (count);

    if (mincore (reinterpret_cast<void*> (first), count * page, resident.data()) != 0)
        return -1;

    return std::count_if (resident.begin(), resident.end(), [] (auto r)
                          { return (r & 1) != 0; });
}
} // namespace

TEST (SliceStorage, PopulateBacksTheSamplesAskedForAndNoMore)
{
    // Memory in proportion to what the settings play: a reserve takes none
    // until it is populated or written; populating, at set-up or while
    // playing, takes the pages of what is asked for in every channel, and
    // keeps what they hold.
    constexpr int capacity = 1 << 18; // 1 MiB per channel
    const auto samplesPerPage = (int) (sysconf (_SC_PAGESIZE) / (long) sizeof (float));

    struct Row
    {
        int samples;
        int pages; // per channel, afterwards
    };
    const Row rows[] {
        { 1, 1 },
        { 50 * samplesPerPage + 1, 51 },
        { 20 * samplesPerPage, 51 }, // already backed
        { 2 * capacity, capacity / samplesPerPage }, // no further than the capacity
    };

    enum Way
    {
        atSetUp,
        whilePlaying,
        askedForByTheAudioThread
    };

    for (const auto way : { atSetUp, whilePlaying, askedForByTheAudioThread })
    {
        SliceStorage s;
        ASSERT_TRUE (s.resize (2, capacity, capacity));

        const auto pagesOf = [&] (int ch)
        { return residentPages (s.getReadPointer (ch), s.getReadPointer (ch) + capacity); };

        EXPECT_EQ (pagesOf (0), 0);
        EXPECT_EQ (pagesOf (1), 0);
        s.getWritePointer (1)[10] = marker;

        for (const auto& row : rows)
        {
            if (way == whilePlaying)
                s.populateWhilePlaying (row.samples);
            else if (way == askedForByTheAudioThread)
                s.request (row.samples), s.populateRequested();
            else
                s.populate (row.samples);

            EXPECT_EQ (pagesOf (0), row.pages) << row.samples << ", way " << way;
            EXPECT_EQ (pagesOf (1), row.pages) << row.samples << ", way " << way;
        }

        EXPECT_EQ (s.getReadPointer (1)[10], marker);
        EXPECT_EQ (std::count (s.getReadPointer (0), s.getReadPointer (0) + capacity, 0.0f), capacity);
    }
}

TEST (SliceStorage, GrowsGeometricallyAndSurvivesFailedAllocations)
{
    constexpr int reserveChannels = 2, reserve = 1000;
    constexpr auto all = std::numeric_limits<size_t>::max();

    struct Row
    {
        const char* name;
        int channels, length, longest;
        size_t largestGranted; // floats, for every channel
        int allocations;
        size_t capacity; // per channel, afterwards
        int slice;
        bool sameMemory;
    };
    const Row rows[] {
        { "shorter: nothing allocated", 2, 600, 8000, all, 0, reserve, 600, true },
        { "longer: the capacity doubles", 2, 1500, 8000, all, 1, 2000, 1500, false },
        { "twice as long and more: exactly what is needed", 2, 5000, 8000, all, 1, 5000, 5000, false },
        { "the doubling stops at the longest slice", 2, 1500, 1800, all, 1, 1800, 1500, false },
        { "double refused: exactly what is needed", 2, 1500, 8000, 2 * 1500, 2, 1500, 1500, false },
        { "nothing granted: the old memory, the slice cut to it", 2, 1500, 8000, 0, 2, reserve, reserve, true },
        { "a new channel count: exactly what is asked", 1, 300, 8000, all, 1, 300, 300, false },
        { "a new channel count without memory: no slice", 1, 300, 8000, 0, 1, 0, 0, false },
    };

    for (const auto& row : rows)
    {
        SliceStorage s;
        s.setAllocator (testAllocator);
        largestGranted = all;
        ASSERT_TRUE (s.resize (reserveChannels, reserve, row.longest));
        ASSERT_EQ (s.getCapacity(), (size_t) reserve);
        const auto* oldMemory = s.getMemory();
        allocations = 0;
        largestGranted = row.largestGranted;

        EXPECT_TRUE (s.resize (row.channels, row.length, row.longest)) << row.name;

        EXPECT_EQ (allocations, row.allocations) << row.name;
        EXPECT_EQ (s.getNumChannels(), row.channels) << row.name;
        EXPECT_EQ (s.getCapacity(), row.capacity) << row.name;
        EXPECT_EQ (s.getNumSamples(), row.slice) << row.name;
        EXPECT_EQ (s.getMemory() == oldMemory, row.sameMemory) << row.name;

        // Channels side by side at the capacity; without memory each reads one zero.
        for (int ch = 0; ch < row.channels; ++ch)
        {
            if (row.capacity > 0)
                EXPECT_EQ (s.getReadPointer (ch), s.getMemory() + (size_t) ch * row.capacity) << row.name;
            else
                EXPECT_EQ (s.getReadPointer (ch)[0], 0.0f) << row.name;
        }
        s.rewind();

        // Once memory is back, the next resize gets the whole slice.
        largestGranted = all;
        EXPECT_TRUE (s.resize (row.channels, row.length, row.longest)) << row.name;
        EXPECT_EQ (s.getNumSamples(), row.length) << row.name;
        EXPECT_GE (s.getCapacity(), (size_t) row.length) << row.name;
    }
}

TEST (SliceStorage, RewindZeroesOnlyTheSamplePastTheSlice)
{
    // Constant work at every cycle boundary: one sample per channel, however
    // long the slice, in place of clearing it.
    SliceStorage s;
    ASSERT_TRUE (s.resize (2, 64, 64));

    for (const auto length : { 64, 40, 1 })
    {
        fillWithMarker (s, 64, 64);
        ASSERT_TRUE (s.resize (2, length, 64));
        s.rewind();

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* samples = s.getReadPointer (ch);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (samples[i], i == length - 1 ? 0.0f : marker) << length << " " << i;

            // What a read sees: only what this slice has written.
            for (const auto written : { 0, length / 2, length - 1 })
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (s.sampleAt (ch, i, written), i < written ? marker : 0.0f) << length << " " << written << " " << i;
        }
    }
}

TEST (SliceStorage, ALongerSliceThanAnyBeforeTakesNoPageAtItsStart)
{
    // Past what slices have written the memory holds the system's zeros: a
    // slice longer than any before starts without writing its last sample,
    // whose page the system would otherwise have to find at once.
    constexpr int length = 1 << 18;
    SliceStorage s;
    ASSERT_TRUE (s.resize (2, length, length));
    const auto pagesOf = [&] (int ch)
    { return residentPages (s.getReadPointer (ch), s.getReadPointer (ch) + length); };

    s.rewind();
    EXPECT_EQ (pagesOf (0) + pagesOf (1), 0);
    EXPECT_EQ (s.sampleAt (0, length - 1, 0), 0.0f);
    EXPECT_EQ (s.read (1, (float) length - 0.5f, 0), 0.0f);

    // Once a slice has reached there, the next one zeroes it again.
    s.getWritePointer (0)[length - 1] = marker;
    s.rewind();
    EXPECT_EQ (s.getReadPointer (0)[length - 1], 0.0f);
}

TEST (SliceStorage, ReadsPastTheWrittenPartGiveWhatAClearedSliceWould)
{
    // A slice reuses memory an earlier, longer one filled. After every write,
    // an interpolating read anywhere in the slice must give bit for bit what
    // it gives from a slice cleared before this one started.
    for (const auto length : { 16, 13, 2 })
    {
        SliceStorage s;
        ASSERT_TRUE (s.resize (2, 64, 64));
        fillWithMarker (s, 64, 64);
        ASSERT_TRUE (s.resize (2, length, 64));
        s.rewind();

        std::vector<std::vector<float>> cleared (2, std::vector<float> ((size_t) length, 0.0f));

        for (int w = 0; w < length - 1; ++w)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto x = 0.25f + 0.5f * (float) w - (float) ch;
                s.getWritePointer (ch)[w] = x;
                cleared[(size_t) ch][(size_t) w] = x;
            }

            for (int k = 0; k < 8 * length; ++k)
            {
                const auto r = (float) k * 0.125f + (k % 3 == 0 ? 0.0f : 0.01f);
                if (r >= (float) length)
                    continue;

                const auto i0 = (int) r;
                const auto i1 = (float) i0 < r ? (i0 + 1) % length : i0;

                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto& c = cleared[(size_t) ch];
                    const auto a = c[(size_t) i0], b = c[(size_t) i1];
                    const auto expected = a + (b - a) * (r - (float) i0);
                    const auto got = s.read (ch, r, w);
                    ASSERT_EQ (std::memcmp (&got, &expected, sizeof (float)), 0)
                        << "length " << length << " w " << w << " r " << r << " ch " << ch << ": " << got << " vs " << expected;
                }
            }
        }
    }
}
