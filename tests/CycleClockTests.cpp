// The cycle's timing on its own: bars of the host's signature, the grid's
// boundaries, the Offset settled when a cycle starts and Refresh taken at the
// next boundary.

#include "CycleClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int oneBar = 18, twoBars = 19, quarter = 13, half = 16;

CycleClock::Meter meterOf (int numerator, int denominator, std::optional<double> barStart = {}, std::optional<std::int64_t> barNumber = {})
{
    return { numerator * 4.0 / denominator, barStart, barNumber };
}

CycleClock::Transport playingAt (double position, std::optional<CycleClock::Meter> meter = {}, double bpm = 120.0)
{
    return { bpm, true, position, meter };
}
} // namespace

TEST (CycleClock, BarsAreTheHostsBarsAndOtherNoteValuesStay)
{
    struct Row
    {
        std::optional<CycleClock::Meter> meter;
        int index;
        float beats;
    };
    const Row rows[] {
        { {}, oneBar, 4.0f }, { {}, twoBars, 8.0f }, // no signature: 4/4
        { meterOf (3, 4), oneBar, 3.0f }, { meterOf (3, 4), twoBars, 6.0f },
        { meterOf (6, 8), oneBar, 3.0f }, { meterOf (7, 8), oneBar, 3.5f }, { meterOf (7, 8), twoBars, 7.0f },
        { meterOf (5, 4), oneBar, 5.0f }, { meterOf (3, 4), quarter, 1.0f }, { meterOf (7, 8), half, 2.0f },
        { meterOf (0, 4), oneBar, 4.0f }, // no usable signature
    };

    for (const auto& row : rows)
    {
        CycleClock clock;
        clock.prepare (48000.0f);
        clock.stop ({ 120.0, false, std::nullopt, row.meter }, 16);
        EXPECT_EQ (clock.beats (row.index), row.beats) << row.index << (row.meter ? " " + std::to_string (row.meter->barLength) : std::string());
        EXPECT_EQ (clock.noteLength (row.index), (int) (24000.0f * row.beats)) << row.index;
    }
}

TEST (CycleClock, JoiningTheGridFindsTheCycleOnTheHostsBars)
{
    struct Row
    {
        const char* what;
        std::optional<CycleClock::Meter> meter;
        int refresh;
        double position, start, end;
    };
    const Row rows[] {
        { "4/4 without a bar from the host", {}, twoBars, 9.0, 8.0, 16.0 },
        { "3/4 from the song's start", meterOf (3, 4), oneBar, 7.0, 6.0, 9.0 },
        { "3/4, the host's bar", meterOf (3, 4, 6.0, 2), oneBar, 7.0, 6.0, 9.0 },
        { "3/4, two bars from an even bar", meterOf (3, 4, 6.0, 2), twoBars, 7.0, 6.0, 12.0 },
        { "3/4, two bars from an odd bar", meterOf (3, 4, 9.0, 3), twoBars, 9.5, 6.0, 12.0 },
        { "7/8", meterOf (7, 8, 3.5, 1), oneBar, 3.6, 3.5, 7.0 },
        { "3/4 after 4 bars of 4/4", meterOf (3, 4, 16.0, 4), twoBars, 17.0, 16.0, 22.0 },
        { "a note value keeps the song's grid in 3/4", meterOf (3, 4, 6.0, 2), half, 7.0, 6.0, 8.0 },
    };

    for (const auto& row : rows)
    {
        CycleClock clock;
        clock.prepare (48000.0f);
        const auto start = clock.play (playingAt (row.position, row.meter), 480, row.refresh, 0.0f);
        EXPECT_NE (start, CycleClock::Start::continues) << row.what;
        EXPECT_DOUBLE_EQ (clock.cycleStart, row.start) << row.what;
        EXPECT_DOUBLE_EQ (clock.cycleEnd, row.end) << row.what;
        EXPECT_EQ (clock.cycleCounter, (int) std::lround ((row.position - row.start) * 24000.0)) << row.what;
        EXPECT_EQ (clock.cycleLength, (int) std::lround ((row.end - row.start) * 24000.0)) << row.what;
    }

    // The bar number is counted on across a change of signature where the
    // host gives only the bar's start (from its length alone it would be bar 5).
    CycleClock clock;
    clock.prepare (48000.0f);
    clock.play (playingAt (15.98, meterOf (4, 4, 12.0, {})), 480, twoBars, 0.0f);
    const auto runOn = clock.expectedPosition;
    clock.play (playingAt (runOn, meterOf (3, 4, 16.0, {})), 480, twoBars, 0.0f);
    EXPECT_EQ (clock.meter.barNumber, 4);
}

TEST (CycleClock, OffsetIsSettledWhenTheCycleStartsAndRefreshAtTheNextBoundary)
{
    // Offset 50 of a bar at 120 BPM: the slice starts 48000 samples in. The
    // tempo falls block by block; the cycle grows, and the wait with it: the
    // slice waits for the position to reach half the bar. The Offset and
    // Refresh given later take over at the next boundary.
    CycleClock clock;
    clock.prepare (48000.0f);
    auto position = 0.0;
    auto bpm = 120.0;
    clock.play (playingAt (position, {}, bpm), 480, oneBar, 0.5f);
    ASSERT_EQ (clock.cycleLength, 96000);
    ASSERT_EQ (clock.offsetLength, 48000);

    for (int block = 0; block < 150; ++block)
    {
        // Blocks of 480 samples: the wait is counted as the engine counts it.
        clock.cycleCounter += 480;
        clock.offsetCounter = std::min (clock.cycleCounter, clock.offsetLength);
        position += 480 * bpm / 60.0 / 48000.0;
        bpm -= 0.2;
        EXPECT_EQ (clock.play (playingAt (position, {}, bpm), 480, block < 60 ? oneBar : half, 0.9f), CycleClock::Start::continues) << block;
        if (position < 2.0)
            EXPECT_NEAR (clock.offsetLength - clock.offsetCounter, (2.0 - position) * 60.0 / bpm * 48000.0, 4.5) << block;
        else
            EXPECT_EQ (clock.offsetLength, clock.offsetCounter) << block; // the slice has started
    }

    EXPECT_GT (clock.cycleLength, 110000); // the bar has grown with the ritardando
    EXPECT_DOUBLE_EQ (clock.cycleEnd, 4.0); // Refresh 1/2 since block 60: the cycle keeps its bar

    // At the boundary the new Refresh and Offset take over.
    clock.cycleCounter = clock.cycleLength;
    clock.startNextCycle (0, half, 0.9f);
    EXPECT_DOUBLE_EQ (clock.cycleStart, 4.0);
    EXPECT_DOUBLE_EQ (clock.cycleEnd, 6.0);
    EXPECT_EQ (clock.offsetLength, (int) std::ceil (0.9f * (float) (clock.cycleLength - 1)));
}
