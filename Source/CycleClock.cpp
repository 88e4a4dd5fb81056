#include "CycleClock.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int barRow = (int) NoteValues::beats.size() - 2; // "1 BAR", then "2 BARS"
constexpr int longest = 1 << 30;

int clampRow (int index) noexcept
{
    return std::clamp (index, 0, (int) NoteValues::beats.size() - 1);
}

/** Samples as a count the cycle counters can hold. */
int wholeSamples (double samples) noexcept
{
    return static_cast<int> (std::clamp (std::round (samples), 0.0, static_cast<double> (longest)));
}

/** How many samples k = 0, 1, ... of a cycle wait for the Offset: those with
    offsetSamples > float (k), a prefix because float (k) never decreases;
    at most `limit`. */
int offsetWait (float offsetSamples, int limit) noexcept
{
    const auto waits = [offsetSamples] (std::int64_t k)
    { return offsetSamples > static_cast<float> (k); };

    if (limit <= 0 || ! waits (0))
        return 0;

    if (waits ((std::int64_t) limit - 1))
        return limit;

    // offsetSamples is finite here. Start from the exact integer answer and
    // correct for the rounding of float (k) above 2^24.
    auto count = std::clamp<std::int64_t> (static_cast<std::int64_t> (std::ceil (static_cast<double> (offsetSamples))), 1, limit);

    while (count > 1 && ! waits (count - 1))
        --count;

    while (count < limit && waits (count))
        ++count;

    return static_cast<int> (count);
}
} // namespace

void CycleClock::prepare (float newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    onGrid = false;
}

float CycleClock::beats (int index) const noexcept
{
    const auto row = clampRow (index);

    if (row < barRow)
        return NoteValues::beats[(size_t) row];

    return static_cast<float> (meter.barLength * (row - barRow + 1));
}

int CycleClock::noteLength (int index) const noexcept
{
    const auto length = 60.0f / bpm * beats (index) * sampleRate;

    // Saturate rather than overflow for absurd rate and tempo combinations.
    return length < static_cast<float> (longest) ? static_cast<int> (length) : longest;
}

float CycleClock::validTempo (double hostBpm) const noexcept
{
    if (! (std::isfinite (hostBpm) && hostBpm > 0.0))
        return bpm;

    return std::clamp (static_cast<float> (hostBpm), minimumTempo, maximumTempo);
}

void CycleClock::takeTempo (float tempo) noexcept
{
    // Changes below a hundredth of a beat per minute are ignored.
    if (static_cast<int> (bpm * 100.0f) != static_cast<int> (tempo * 100.0f))
        bpm = tempo;
}

void CycleClock::takeMeter (const Transport& transport, bool runsOn) noexcept
{
    // A bar from 1/32 of a quarter note to 16 whole notes; anything else
    // (a signature of 0 over 4, say) counts as none.
    meter = {};

    const auto lastBarSign = barSign;
    barSign.reset();

    if (! transport.meter.has_value())
        return;

    const auto& given = *transport.meter;

    if (std::isfinite (given.barLength) && given.barLength >= 1.0 / 32.0 && given.barLength <= longestBar)
        meter.barLength = given.barLength;
    else
        return;

    meter.barNumber = given.barNumber;

    if (given.barNumber.has_value())
        barSign = (double) *given.barNumber;
    else if (given.barStart.has_value() && std::abs (*given.barStart) < maximumPosition)
        barSign = *given.barStart;

    // The host's bar start, where it is one: in the bar the position is in
    // and, while the transport runs on in the same signature, a whole number
    // of bars from the last one. (Some hosts report four quarter notes a bar
    // whatever the signature: Ardour 7 gives VST3 plug-ins bars x 4.) Once it
    // is not, the bars count from the song's start until the transport stops.
    if (given.barStart.has_value() && std::abs (*given.barStart) < maximumPosition && ! barStartRefused)
    {
        constexpr auto tolerance = 1.0e-3; // quarter notes: a host's rounding to ticks
        const auto start = *given.barStart;
        const auto position = transport.position;
        const auto inBar = ! position.has_value() || (start <= *position + tolerance && *position < start + meter.barLength + tolerance);
        auto wholeBars = true;

        if (runsOn && trustedBar.start.has_value() && trustedBar.length == meter.barLength)
        {
            const auto bars = (start - *trustedBar.start) / meter.barLength;
            wholeBars = std::abs (bars - std::round (bars)) * meter.barLength < tolerance;
        }

        if (! wholeBars)
            barStartRefused = true;
        else if (inBar)
            meter.barStart = start;
    }

    // Without a bar start of the host's, the bar lines are carried on from
    // the last ones (through a change of signature too).
    if (! meter.barStart.has_value() && transport.position.has_value())
        meter.barStart = barCarriedOn (*transport.position, runsOn, lastBarSign);

    // Hosts that give the bar's start but not its number (VST3): counted on
    // from the last bar while the transport runs on, so that a change of
    // signature keeps the count; else as if the bar had always been this long.
    if (meter.barStart.has_value())
    {
        if (! meter.barNumber.has_value())
        {
            if (runsOn && trustedBar.start.has_value() && trustedBar.number.has_value())
                meter.barNumber = *trustedBar.number + std::llround ((*meter.barStart - *trustedBar.start) / trustedBar.length);
            else
                meter.barNumber = std::llround (*meter.barStart / meter.barLength);
        }

        trustedBar = { meter.barStart, meter.barLength, meter.barNumber };
    }
}

std::optional<double> CycleClock::barCarriedOn (double position, bool runsOn, std::optional<double> lastBarSign) const noexcept
{
    constexpr auto tolerance = 1.0e-3; // quarter notes: a host's rounding to ticks
    const auto halfSample = sampleRate > 0.0f ? 0.5 / samplesPerBeat() : 0.0;
    const auto length = meter.barLength;

    // A start or a locate, with nothing else to go by: the bars count from
    // the song's start, as if they had always been this long.
    if (! runsOn || ! trustedBar.start.has_value())
        return std::floor ((position + halfSample) / length) * length;

    auto line = *trustedBar.start;
    auto lineLength = trustedBar.length;

    // The host's bar number (or bar start) moved on since the last block: a
    // bar line passed in between. Bar lines lie on whole 32nd notes; where
    // the block held only one of those, it is the line.
    constexpr auto grain = 0.125;
    const auto last = blockPosition;

    if (barSign.has_value() && lastBarSign.has_value() && *barSign != *lastBarSign && position - last < grain)
    {
        const auto passed = std::floor ((position + tolerance) / grain) * grain;

        if (passed > last - tolerance)
        {
            line = passed;
            lineLength = length;
        }
    }

    // A change of signature falls on a bar line of the last one: from the
    // last line at or before the position, bars of the new length.
    if (lineLength != length)
        line += std::floor ((position - line + tolerance) / lineLength) * lineLength;

    return line + std::floor ((position - line + halfSample) / length) * length;
}

std::pair<double, double> CycleClock::barSpan (std::int64_t number, double length) const noexcept
{
    if (trustedBar.start.has_value() && trustedBar.number.has_value() && number >= *trustedBar.number)
    {
        const auto start = *trustedBar.start + (double) (number - *trustedBar.number) * trustedBar.length;
        return { start, start + length };
    }

    return { (double) number * length, (double) (number + 1) * length };
}

void CycleClock::stop (const Transport& transport, int refresh) noexcept
{
    // The tempo and bar held while stopped are the host's, so that the first
    // cycle after play has the lengths the host plays at.
    takeTempo (validTempo (transport.bpm));
    barStartRefused = false;
    takeMeter (transport, false);
    cycleRefresh = clampRow (refresh);
    onGrid = false;
}

int CycleClock::joinWindow (int numSamples) const noexcept
{
    return std::max (static_cast<int> (maximumLateJoin * sampleRate), numSamples);
}

double CycleClock::samplesPerBeat() const noexcept
{
    return 60.0 / static_cast<double> (bpm) * static_cast<double> (sampleRate);
}

double CycleClock::gridEndAfter (double start) const noexcept
{
    // The first boundary of the current cycle's Refresh after a cycle's start
    // (a start within half a sample before a boundary counts as on it).
    const auto halfSample = 0.5 / samplesPerBeat();

    if (cycleRefresh < barRow)
    {
        const auto length = static_cast<double> (NoteValues::beats[(size_t) cycleRefresh]);
        return (std::floor ((start + halfSample) / length) + 1.0) * length;
    }

    // Bar lines: from the bar the host names where it gives one (the lines
    // before it may have had another signature), else from the song's start.
    const auto bars = cycleRefresh - barRow + 1;
    const auto length = meter.barLength;
    const auto origin = meter.barStart.value_or (0.0);
    const auto firstNumber = meter.barStart.has_value() ? meter.barNumber.value_or (0) : 0;
    auto line = std::floor ((start + halfSample - origin) / length) + 1.0;

    if (meter.barStart.has_value())
        line = std::max (line, 0.0);

    // "2 BARS" start on the even bars.
    if (bars == 2 && (firstNumber + static_cast<std::int64_t> (line)) % 2 != 0)
        line += 1.0;

    return origin + line * length;
}

void CycleClock::settleOffset (float offsetFraction) noexcept
{
    cycleOffset = offsetFraction;
    offsetLength = offsetWait (offsetFraction * static_cast<float> (cycleLength - 1), cycleLength);
}

void CycleClock::resetCycle (int refresh, float offsetFraction) noexcept
{
    cycleRefresh = clampRow (refresh);
    cycleLength = noteLength (cycleRefresh);
    cycleCounter = 0;
    offsetCounter = 0;
    settleOffset (offsetFraction);
}

void CycleClock::startNextCycle (int sampleInBlock, int refresh, float offsetFraction) noexcept
{
    if (! onGrid)
    {
        resetCycle (refresh, offsetFraction);
        return;
    }

    cycleRefresh = clampRow (refresh);
    cycleStart = cycleEnd;
    cycleEnd = gridEndAfter (cycleStart);

    const auto perBeat = samplesPerBeat();
    const auto position = blockPosition + sampleInBlock / perBeat;
    cycleLength = std::max (1, wholeSamples ((cycleEnd - position) * perBeat));
    cycleCounter = 0;
    offsetCounter = 0;
    settleOffset (offsetFraction);
}

void CycleClock::joinGrid (double position, int refresh, float offsetFraction) noexcept
{
    // Start the cycle the position lies in, already as far into it as the
    // position says.
    cycleRefresh = clampRow (refresh);
    const auto perBeat = samplesPerBeat();

    cycleEnd = gridEndAfter (position);
    cycleStart = cycleEnd - static_cast<double> (beats (cycleRefresh));

    const auto into = wholeSamples ((position - cycleStart) * perBeat);
    cycleCounter = into;
    cycleLength = std::max (1, (int) std::min<std::int64_t> ((std::int64_t) into + wholeSamples ((cycleEnd - position) * perBeat), longest));
    offsetCounter = 0;
    settleOffset (offsetFraction);
    offsetCounter = std::min (into, offsetLength);
}

void CycleClock::followOffset (double position, double perBeat) noexcept
{
    // The slice waits for the song position to reach its share of the
    // cycle, in quarter notes: where the tempo the host reports is not the
    // one its position moves at (a ramp, or a host that gives a ramp's
    // opening tempo all through it), the wait counted in samples at the
    // cycle's start would start the slice off its beat. Within a few samples
    // the count stands.
    if (offsetCounter >= offsetLength)
        return;

    constexpr auto drift = 4.0; // samples
    const auto sliceStart = cycleStart + static_cast<double> (cycleOffset) * (cycleEnd - cycleStart);
    const auto left = (sliceStart - position) * perBeat;

    if (std::abs (left - static_cast<double> (offsetLength - offsetCounter)) > drift)
        offsetLength = std::min (cycleLength, offsetCounter + wholeSamples (left));
}

bool CycleClock::runsOnAt (double position) const noexcept
{
    // A position within 10 ms of where the last block ended is the same run of
    // the transport; anything else is a jump (a loop, a locate) or the start of play.
    return onGrid && std::abs (position - expectedPosition) * samplesPerBeat() <= 0.01 * static_cast<double> (sampleRate);
}

bool CycleClock::followGrid (double position, int numSamples, int refresh, float offsetFraction) noexcept
{
    const auto perBeat = samplesPerBeat();
    blockPosition = position;

    // In the same run of the transport, small differences (a tempo change
    // inside a block, the host's rounding) are taken up by placing the cycle's
    // end on the grid.
    const auto tolerance = 0.01 * static_cast<double> (sampleRate) / perBeat;
    auto runsOn = runsOnAt (position);
    auto started = false;

    if (runsOn)
    {
        if (cycleOver())
        {
            startNextCycle (0, refresh, offsetFraction);
            started = true;
        }

        cycleEnd = gridEndAfter (cycleStart);
        auto left = (cycleEnd - position) * perBeat;

        if (left < 0.5)
        {
            startNextCycle (0, refresh, offsetFraction);
            started = true;
            left = (cycleEnd - position) * perBeat;
        }

        runsOn = left >= 0.5 && position >= cycleStart - tolerance;

        if (runsOn)
        {
            cycleLength = (int) std::min<std::int64_t> ((std::int64_t) cycleCounter + wholeSamples (left), longest);
            followOffset (position, perBeat);
        }
    }

    expectedPosition = position + static_cast<double> (numSamples) / perBeat;

    if (runsOn)
        return started;

    onGrid = true;
    joinGrid (position, refresh, offsetFraction);
    return true;
}

CycleClock::Start CycleClock::play (const Transport& transport, int numSamples, int refresh, float offsetFraction) noexcept
{
    const auto position = transport.position;
    const auto usable = position.has_value() && std::abs (*position) < maximumPosition && sampleRate > 0.0f;
    takeMeter (transport, usable && runsOnAt (*position));

    if (usable)
    {
        takeTempo (validTempo (transport.bpm));

        if (! followGrid (*position, numSamples, refresh, offsetFraction))
            return Start::continues;

        // A join a little after the slice's start (a loop whose start is on
        // no sample, a wrap the host reports a block late, positions rounded
        // to ticks) plays the slice from here; a later one has missed it.
        const auto late = cycleCounter - offsetLength;
        return late > joinWindow (numSamples) ? Start::joinedAfterSlice : Start::newCycle;
    }

    onGrid = false;
    return Start::continues;
}
