#pragma once

#include "PluginHost.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Where a cycle of the effect plays in the output, in samples of the file. */
struct Marker
{
    /** Where the cycle starts on the grid, or where playback joined it part way
        (a start, or a jump of the song position, inside it). */
    juce::int64 cycleStart = 0;
    bool joined = false;
    /** The slice; none unless sliceEnd > sliceStart. */
    juce::int64 sliceStart = 0, sliceEnd = 0;

    bool hasSlice() const noexcept { return sliceEnd > sliceStart; }
};

/** The settings of the effect that place its cycles and slices. */
struct EffectTiming
{
    int speed = 0, refresh = 0; ///< rows of the note-value list
    float offset = 0.0f; ///< 0 to 1
};

/** Where the cycles, slices and the host's bar lines fall in the output. */
struct Timeline
{
    std::vector<Marker> markers;
    /** Every bar line the song position passes, in samples of the file. */
    std::vector<juce::int64> barLines;
};

/** The timeline of `total` samples by the effect's own timing rules, the song
    position running as `transport` runs it (from its start, jumping back at
    the loop's end, at its tempo or along its ramp).

    In each stretch where the position runs on, cycles start on the grid: note
    values where the position is a whole multiple of the Refresh length, "1 BAR"
    and "2 BARS" on the host's bar lines. The first cycle of a stretch is
    joined where the stretch starts: a join inside the Offset wait keeps the
    slice, a join past the slice's start has none. A jump cuts the slice in
    progress short. The Offset wait and the slice's length are settled when a
    cycle starts, at that moment's tempo and in that bar. */
Timeline findTimeline (const EffectTiming& timing, PluginHost::RunningTransport transport, juce::int64 total);
