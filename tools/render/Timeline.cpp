#include "Timeline.h"

#include "NoteValues.h"

#include <cmath>

namespace
{
constexpr int barRow = (int) NoteValues::beats.size() - 2; // "1 BAR", then "2 BARS"
constexpr size_t mostMarkers = 100000;

/** The cycle boundaries of one stretch of the transport. */
struct Grid
{
    const PluginHost::BarMap& bars;
    int refresh;
    double halfSample; // in quarter notes, at the stretch's start

    /** The plug-in's bar numbers less the host's. A VST3 host gives the bar's
        start but not its number: the plug-in takes the number of the first
        bar of a stretch as the bar's start over its length (as if every bar
        before had this signature) and counts on from there. */
    juce::int64 numberShift = 0;

    /** The first boundary after a cycle that starts at `start` (a start
        within half a sample before a boundary counts as on it). */
    double after (double start) const
    {
        if (refresh < barRow)
        {
            const auto length = (double) NoteValues::beats[(size_t) refresh];
            return (std::floor ((start + halfSample) / length) + 1.0) * length;
        }

        // "2 BARS" start on the even bars.
        auto next = bars.barAt (start + halfSample).number + 1;
        if (refresh > barRow && (next + numberShift) % 2 != 0)
            ++next;

        return bars.bar (next).start;
    }

    /** The Refresh length in quarter notes in the bar of `position`. */
    double length (double position) const
    {
        if (refresh < barRow)
            return (double) NoteValues::beats[(size_t) refresh];

        return bars.barAt (position).length * (refresh - barRow + 1);
    }
};

/** The plug-in's tempo: the host's, limited as it limits it, in single precision. */
float effectTempo (double bpm)
{
    return juce::jlimit (1.0f, 1000.0f, (float) bpm);
}
} // namespace

Timeline findTimeline (const EffectTiming& timing, PluginHost::RunningTransport transport, juce::int64 total)
{
    Timeline timeline;
    auto& markers = timeline.markers;
    const auto rate = (float) transport.sampleRate;

    for (juce::int64 from = 0; from < total && markers.size() < mostMarkers;)
    {
        const auto to = from + transport.samplesBeforeLoopEnd ((int) std::min<juce::int64> (total - from, 1 << 30));
        const auto position = transport.ppq;
        const auto sampleOf = [&] (double quarterNotes)
        { return from + (juce::int64) std::llround (transport.samplesUntil (quarterNotes)); };

        Grid grid { transport.bars, timing.refresh, 0.5 / transport.samplesPerQuarterNote() };
        const auto firstBar = transport.bars.barAt (position);
        grid.numberShift = std::llround (firstBar.start / firstBar.length) - firstBar.number;

        // The cycle the stretch starts in, as long as the Refresh at its start.
        auto end = grid.after (position);
        auto start = end - grid.length (position);

        for (auto first = true; markers.size() < mostMarkers; first = false)
        {
            const auto startSample = sampleOf (start), endSample = sampleOf (end);
            if (! first && startSample >= to)
                break;

            Marker m;
            m.joined = first && startSample < from;
            m.cycleStart = std::max (startSample, from);

            // The slice starts where the position reaches the Offset share of
            // the cycle (at a steady tempo, the wait the plug-in counts in
            // samples when the cycle starts, within a sample of it). A join up
            // to 20 ms after it plays the slice from the join.
            const auto wait = (juce::int64) std::ceil (timing.offset * (float) (endSample - startSample - 1));
            auto sliceStart = transport.ramps() ? sampleOf (start + (double) timing.offset * (end - start)) : startSample + wait;

            if (sliceStart < m.cycleStart && m.cycleStart - sliceStart <= (juce::int64) (0.02f * rate))
                sliceStart = m.cycleStart;

            if (sliceStart >= m.cycleStart)
            {
                // A whole number of samples (less the one it never writes) at
                // the tempo and in the bar where the cycle starts (or was
                // joined): its storage is made ready then.
                const auto tempo = effectTempo (transport.tempoAt ((double) (m.cycleStart - from)));
                const auto beats = timing.speed < barRow ? NoteValues::beats[(size_t) timing.speed]
                                                         : (float) (transport.bars.barAt (std::max (start, position)).length * (timing.speed - barRow + 1));
                const auto sliceLength = (juce::int64) (60.0f / tempo * beats * rate) - 1;

                m.sliceStart = sliceStart;
                m.sliceEnd = std::min ({ sliceStart + std::max<juce::int64> (0, sliceLength), endSample, to });
            }

            markers.push_back (m);
            start = end;
            end = grid.after (start);
        }

        for (auto bar = firstBar; timeline.barLines.size() < mostMarkers; bar = transport.bars.bar (bar.number + 1))
        {
            const auto line = sampleOf (bar.start);
            if (line >= to)
                break;
            if (line >= from)
                timeline.barLines.push_back (line);
        }

        transport.advance ((int) (to - from));
        from = to;
    }

    return timeline;
}
