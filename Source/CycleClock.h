#pragma once

#include "NoteValues.h"

#include <cstdint>
#include <optional>
#include <utility>

/** Where the turntable's cycles fall in time, and nothing of their sound.

    It follows the host's transport: the tempo, whether it plays, the song
    position and the bar. Where the host gives its song position, cycle
    boundaries fall on its grid: note values where the position, in quarter
    notes from the song's start, is a whole multiple of the Refresh length;
    "1 BAR" and "2 BARS" on the host's bar lines ("2 BARS" on every other bar,
    counted from the song's first). Playback that starts inside a cycle, or a
    position that jumps (a loop, a locate), joins that grid at once: up to
    `maximumLateJoin` (or a block) after a slice's start it plays that slice from the join,
    later it waits for the next cycle. Without a position the cycles count
    from the start of play.

    A cycle's lengths are settled when it starts: the Refresh note value and
    the Offset share before its slice. On the host's grid the slice starts
    where the song position reaches that share of the cycle, whatever tempo
    the host reports; without positions the wait is counted in samples at
    the cycle's start. A slice, once started, plays whole; a Refresh change
    takes effect at the next boundary.
*/
class CycleClock final
{
public:
    /** The host's bar, where it gives a time signature. */
    struct Meter
    {
        /** A bar in quarter notes: numerator x 4 / denominator. */
        double barLength = 4.0;
        /** The song position of the bar line at or before the block's start,
            and that bar's number counted from the song's first bar (0), where
            the host gives them. */
        std::optional<double> barStart;
        std::optional<std::int64_t> barNumber;
    };

    /** What the host's transport says for one block. */
    struct Transport
    {
        /** The host tempo: one that is not a positive number keeps the last
            valid one; valid tempi are limited to minimumTempo..maximumTempo. */
        double bpm = 120.0;
        bool playing = false;
        /** The song position at the block's first sample in quarter notes,
            where the host gives one. */
        std::optional<double> position;
        /** Without one, bars are 4/4 from the song's start. */
        std::optional<Meter> meter;
    };

    /** What the start of a playing block did to the cycle. */
    enum class Start
    {
        continues, ///< the cycle goes on
        newCycle, ///< a new cycle starts at the block's first sample
        joinedAfterSlice ///< joined a cycle too far past its slice's start: dry to its end
    };

    /** Seconds after a slice's start within which a start of play, a loop
        or a locate still plays that slice (from the join); with blocks longer
        than this, one block (a host that reports a loop's wrap with the next
        block, as Ardour does at 1,024 samples, is that late). */
    static constexpr float maximumLateJoin = 0.02f;

    void prepare (float newSampleRate) noexcept;

    /** Length of a note value in quarter notes, in the current bar. */
    float beats (int index) const noexcept;

    /** Length of a note value in samples at the current tempo and sample rate. */
    int noteLength (int index) const noexcept;

    /** The host tempo as the clock takes it (see Transport::bpm). */
    float validTempo (double hostBpm) const noexcept;

    /** The span of a bar the host names by number, in quarter notes, on the
        bar lines as taken so far (where bars have kept one length since the
        last line taken; from the song's start without one). */
    std::pair<double, double> barSpan (std::int64_t number, double length) const noexcept;

    /** Takes the tempo unless it differs by less than a hundredth of a beat per minute. */
    void takeTempo (float tempo) noexcept;

    /** Takes a stopped block: the host's tempo and bar, and the cycle waits at
        its start. */
    void stop (const Transport& transport, int refresh) noexcept;

    /** Takes the transport at the start of a playing block of `numSamples`. */
    Start play (const Transport& transport, int numSamples, int refresh, float offsetFraction) noexcept;

    /** Starts the cycle that follows the current one, `sampleInBlock` samples
        into the block. */
    void startNextCycle (int sampleInBlock, int refresh, float offsetFraction) noexcept;

    /** Starts a cycle from its beginning, counted from here. */
    void resetCycle (int refresh, float offsetFraction) noexcept;

    /** How many of the next `limit` samples still wait for the slice. */
    int waitingSamples (int limit) const noexcept { return offsetCounter >= offsetLength ? 0 : (offsetLength - offsetCounter < limit ? offsetLength - offsetCounter : limit); }

    bool cycleOver() const noexcept { return cycleCounter >= cycleLength; }

    /** The longest bar taken, in quarter notes (16 whole notes). */
    static constexpr double longestBar = 64.0;

    static constexpr float minimumTempo = 1.0f;
    static constexpr float maximumTempo = 1000.0f;
    /** Song positions at or beyond this many quarter notes (either side of the
        song's start: years of music) are taken as no position; below it a
        double holds a position to well within half a sample. */
    static constexpr double maximumPosition = 1.0e9;

    //==============================================================================
    float sampleRate = 44100.0f;
    float bpm = 120.0f;

    int cycleLength = 0;
    int cycleCounter = 0;
    /** Samples of the Offset wait gone by, and how long the wait is: settled
        when the cycle starts. */
    int offsetCounter = 0;
    int offsetLength = 0;

    /** The current cycle on the host's grid, in quarter notes; valid while
        `onGrid`. */
    double cycleStart = 0.0, cycleEnd = 0.0;
    /** Where the next block starts if the host's position runs on. */
    double expectedPosition = 0.0;
    bool onGrid = false;

    /** The Refresh note value of the current cycle, and its Offset share. */
    int cycleRefresh = 16;
    float cycleOffset = 0.0f;

    /** The host's bar as last given (4/4 from the song's start without one). */
    Meter meter;

private:
    double samplesPerBeat() const noexcept;
    int joinWindow (int numSamples) const noexcept;
    void takeMeter (const Transport& transport, bool runsOn) noexcept;
    double gridEndAfter (double start) const noexcept;
    void settleOffset (float offsetFraction) noexcept;
    bool runsOnAt (double position) const noexcept;
    void followOffset (double position, double perBeat) noexcept;
    bool followGrid (double position, int numSamples, int refresh, float offsetFraction) noexcept;
    void joinGrid (double position, int refresh, float offsetFraction) noexcept;

    /** The position at the block's first sample, while on the grid. */
    double blockPosition = 0.0;

    std::optional<double> barCarriedOn (double position, bool runsOn, std::optional<double> lastBarSign) const noexcept;

    /** The last bar line taken (the host's, or carried on), its bar's length
        and number; and whether the host's bar starts are refused until the
        transport stops. */
    struct Bar
    {
        std::optional<double> start;
        double length = 4.0;
        std::optional<std::int64_t> number;
    };
    Bar trustedBar;
    bool barStartRefused = false;
    /** What the host said of the bar it is in, the last block: its number, or
        its bar start (even one refused); a change means a bar line passed. */
    std::optional<double> barSign;
};
