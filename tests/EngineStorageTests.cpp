// The delay storage below the reserved tempo, where it grows on the audio
// thread: a failed allocation must leave the engine running on what it has,
// and a falling tempo must not reallocate at every cycle.

#include "EngineTestHelpers.h"
#include "TestAllocator.h"
#include "Whirlcut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float rate = 8000.0f;
constexpr int channels = 2, blockSize = 512;
constexpr int twoBars = 19, shortestNote = 0;

using TestAllocator::allocations;
using TestAllocator::largestGranted;
constexpr auto testAllocator = TestAllocator::allocate;

/** Long slices (2 BARS), short cycles: every few blocks a cycle boundary
    sizes the delay buffer for the tempo of the moment. */
void prepareForLongSlices (Engine& e)
{
    e.speed = twoBars;
    e.refresh = shortestNote;
    e.prepare (rate, channels);
    e.turntable.storage.setAllocator (testAllocator);
    allocations = 0;
}

/** Plays blocks at a tempo; false if any output sample is not finite. */
bool play (Engine& e, double bpm, int samples)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    auto finite = true;

    for (int done = 0; done < samples; done += blockSize)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, testSignal (ch, done + i));

        e.process (buffer, bpm, true);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                finite = finite && std::isfinite (buffer.getSample (ch, i));
    }

    return finite;
}

int sliceAt (float bpm) { return (int) (60.0f / bpm * 8.0f * rate); }
} // namespace

TEST (EngineStorage, FailedGrowthKeepsTheOldStorageAndShortensTheSlice)
{
    // The reserve holds 2 BARS of the longest bar (16/1) at 30 BPM: 256 s,
    // 2 BARS of 4/4 at 1.875 BPM. Slower than that, 4/4 grows it.
    const auto reserve = (size_t) (sliceAt (Engine::minimumReservedTempo) * 16); // 2048000
    constexpr auto slowBpm = 1.5;
    const auto needed = (size_t) sliceAt ((float) slowBpm); // 2560000
    const auto longest = (size_t) sliceAt (Engine::minimumTempo); // 3840000, what any tempo can ask
    const auto blocksPerCycle = (int) (60.0 / slowBpm / 24.0 * rate) / blockSize + 2;

    struct Row
    {
        const char* name;
        size_t largestGranted; // floats, for both channels
        size_t capacity; // per channel, afterwards
        int slice;
    };
    const Row rows[] {
        { "everything granted: the capacity doubles, up to what any tempo asks", std::numeric_limits<size_t>::max(), std::min (2 * reserve, longest), (int) needed },
        { "double refused: exactly what is needed", channels * needed, needed, (int) needed },
        { "nothing granted: the old storage, the slice cut to it", 0, reserve, (int) reserve },
    };

    for (const auto& row : rows)
    {
        Engine e;
        prepareForLongSlices (e);
        ASSERT_EQ (e.turntable.storage.getCapacity(), reserve);
        const auto* oldStorage = e.turntable.storage.getMemory();
        largestGranted = row.largestGranted;

        EXPECT_TRUE (play (e, slowBpm, 4 * blockSize)) << row.name;

        EXPECT_GE (allocations, 1) << row.name;
        EXPECT_EQ (e.turntable.storage.getCapacity(), row.capacity) << row.name;
        EXPECT_EQ (e.turntable.storage.getNumSamples(), row.slice) << row.name;
        if (row.capacity == reserve)
        {
            EXPECT_EQ (e.turntable.storage.getMemory(), oldStorage) << row.name;
        }
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* p = e.turntable.storage.getReadPointer (ch);
            EXPECT_TRUE (p >= e.turntable.storage.getMemory() && p + row.slice <= e.turntable.storage.getMemory() + channels * e.turntable.storage.getCapacity()) << row.name;
        }
        EXPECT_GT (e.turntable.writePosition, 0) << row.name; // the slice still plays

        // Once memory is back, the next cycle boundary grows the storage.
        largestGranted = std::numeric_limits<size_t>::max();
        EXPECT_TRUE (play (e, slowBpm, blocksPerCycle * blockSize)) << row.name;
        EXPECT_EQ (e.turntable.storage.getNumSamples(), (int) needed) << row.name;
    }
}

TEST (EngineStorage, PrepareWithoutMemoryPassesTheSignalThrough)
{
    Engine e;
    e.turntable.storage.setAllocator (testAllocator);
    largestGranted = 0;
    e.speed = twoBars;
    e.refresh = shortestNote;
    e.prepare (rate, channels);

    EXPECT_EQ (e.turntable.storage.getCapacity(), 0u);
    EXPECT_EQ (e.turntable.storage.getNumChannels(), channels);
    EXPECT_EQ (e.turntable.storage.getNumSamples(), 0);
    EXPECT_TRUE (play (e, 20.0, 8 * blockSize));
    EXPECT_TRUE (play (e, 120.0, 8 * blockSize));
    EXPECT_EQ (e.turntable.writePosition, 0);

    largestGranted = std::numeric_limits<size_t>::max();
    EXPECT_TRUE (play (e, 120.0, 8 * blockSize));
    EXPECT_EQ (e.turntable.storage.getNumSamples(), sliceAt (120.0f));
    EXPECT_GT (e.turntable.writePosition, 0);
}

TEST (EngineStorage, AFallingTempoReallocatesAFewTimesOnly)
{
    // 30 down to 1 BPM in steps of 0.05 BPM, at least one cycle each: 581
    // tempi whose 2-BAR slice is longer than the one before. The reserve
    // holds 4/4 down to 1.875 BPM; below, the capacity at least doubles, so
    // the rest takes one allocation (five, were it only the 4/4 reserve).
    Engine e;
    largestGranted = std::numeric_limits<size_t>::max();
    prepareForLongSlices (e);

    int tempi = 0;
    for (int hundredths = 3000; hundredths >= 100; hundredths -= 5, ++tempi)
    {
        const auto bpm = hundredths / 100.0;
        const auto cycle = (int) (60.0 / bpm / 24.0 * rate);
        ASSERT_TRUE (play (e, bpm, cycle + blockSize));
        ASSERT_EQ (e.turntable.storage.getNumSamples(), sliceAt ((float) bpm)) << bpm;
    }

    EXPECT_EQ (tempi, 581);
    EXPECT_GE (allocations, 1);
    EXPECT_LE (allocations, 5);
    EXPECT_LE (e.turntable.storage.getCapacity(), (size_t) sliceAt (Engine::minimumTempo)); // never more than any tempo can use
}
