/*
 * Plays one slice of captured input as two moving read voices and turns a slice that stops early
 * into a fading tail. prepare() must run first: it sizes the tail windows for the sample rate and
 * channel count. update() caches the curve constants, and start() rewinds the storage for each new
 * slice. endEarly() snapshots the slice's state and the storage around its read positions into a
 * tail. Per sample, tailStep() runs for each channel, then endTailSample() runs once, until the
 * tail's level reaches fadeLength. playChunk() does the work of beginSample/step/endSample for up
 * to 64 samples at once.
 */
#include "TurntableSlice.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The last write index of the first half of a slice of `length` samples:
    the largest w with w / length < 0.5 in single precision (-1 for no slice). */
int lastFirstHalfIndex (int length) noexcept
{
    const auto nf = static_cast<float> (length);
    const auto inFirstHalf = [nf] (int w)
    { return static_cast<float> (w) / nf < 0.5f; };

    // Division in float can round either way near the middle, so the search starts at length / 2,
    // walks down, then walks up. Length 5 gives 2 (0.4 < 0.5, 0.6 is not); length 4 gives 1,
    // because 2 / 4 is exactly 0.5; length 0 gives 0 / 0, which is NaN, so the result is -1.
    auto w = length / 2;

    while (w >= 0 && ! inFirstHalf (w))
        --w;

    while (w + 1 < length && inFirstHalf (w + 1))
        ++w;

    return w;
}

} // namespace

TurntableSlice::TurntableSlice() = default;

void TurntableSlice::prepare (float sampleRate, int channels)
{
    rate = sampleRate;
    channelCount = std::max (0, channels);
    // At least 1, because weightOf() divides by fadeLength.
    fadeLength = std::max (1, static_cast<int> (sampleRate * CrossFader {}.fadeTime));

    for (auto& fader : midFade)
        fader.sampleRate = sampleRate;

    for (auto& g : gate)
        g.sampleRate = sampleRate;

    for (auto& tail : tails)
    {
        for (auto& fader : tail.midFade)
            fader.sampleRate = sampleRate;

        for (auto& g : tail.gate)
            g.sampleRate = sampleRate;

        // Over its 10 ms the spin-up voice moves at most 2.5 samples a sample
        // and the braking voice at most one: each window holds that and a margin.
        tail.window = 3 * fadeLength + 8;
        // Laid out channel, then voice, then sample, as windowOf() indexes it; allocated here
        // rather than when a tail starts.
        tail.samples.assign ((size_t) channelCount * 2 * (size_t) tail.window, 0.0f);
        tail.level = 0;
    }

    tailsPlaying = 0;
    writePosition = 0;
    endLevel = 0;
}

void TurntableSlice::update (float depthValue, float shapeValue, float sliceValue) noexcept
{
    // The storage length is part of the key, so resizing the storage forces a recompute even when
    // the parameters stay the same.
    const Constants::Key key { storage.getNumSamples(), rate, depthValue, shapeValue, sliceValue };

    if (key == constants.key)
        return;

    auto& c = constants;
    c.key = key;
    const auto length = key.length;

    c.nf = static_cast<float> (length);
    c.half = c.nf * 0.5f;
    c.s = shapePercent (shapeValue);
    // Depth 0..100 maps d to 0.5..1, and Shape 0..100 maps k to 0.4..0.7.
    c.d = depthPercent (depthValue) * 0.5f + 0.5f;
    c.k = 0.3f * c.s + 0.4f;

    // In the second half the braking voice stands still where the first half
    // left it, so the crossover never jumps.
    const auto lastOfFirstHalf = lastFirstHalfIndex (length);
    c.fixedBrakePosition = lastOfFirstHalf >= 0 ? positionsAt (c, lastOfFirstHalf).brake : 0.0f;

    // The midpoint crossfade starts 5 ms before the half. For example, length 44100 at 44100 Hz
    // gives 22050 - 220.5, truncated to 21829.
    c.fadeStart = static_cast<int> (c.half - 0.005f * rate);

    // Exactly the bypass value turns the gate off. Values below it keep the gate open before the
    // edge; values above keep it open from the edge on.
    c.gateBypassed = sliceValue == gateBypassValue;
    c.gateBelow = sliceValue < gateBypassValue;
    const auto g = 1.0f - slicePercent (std::abs (sliceValue));
    const auto gateLength = static_cast<float> (static_cast<int> (c.nf * 0.5f * g));
    // Example: length 1000 and Slice 50 give g 0.5 and a gateLength of 250. The edge is 250, so
    // the gate opens from w 250; Slice -50 gives an edge of 750, open while w < 750.
    c.gateEdge = c.gateBelow ? c.nf * 0.5f + gateLength : c.nf * 0.5f - gateLength;
}

void TurntableSlice::start() noexcept
{
    storage.rewind();
    writePosition = 0;
    endLevel = 0;

    for (auto& fader : midFade)
        fader.reset();

    for (auto& g : gate)
        g.level = 0;
}

void TurntableSlice::endEarly() noexcept
{
    // A tail starts at level endLevel + 1 and stops at fadeLength. A slice that has written
    // nothing, is done, or is within one step of a full hand back gets no tail.
    if (writePosition > 0 && ! done() && endLevel + 1 < fadeLength)
        startTail();

    finish();
}

void TurntableSlice::finish() noexcept
{
    // Makes done() true; the max keeps an empty storage at index 0.
    writePosition = std::max (0, storage.getNumSamples() - 1);
}

TurntableSlice::Tail& TurntableSlice::tailToStart() noexcept
{
    // A silent one, else the one nearest its end (the quietest).
    auto* chosen = &tails[0];

    for (auto& t : tails)
    {
        if (t.level == 0)
            return t;

        // A higher level means a heavier weight toward the dry signal, so the replaced tail is the
        // one closest to silence.
        if (t.level > chosen->level)
            chosen = &t;
    }

    return *chosen;
}

void TurntableSlice::startTail() noexcept
{
    const auto length = storage.getNumSamples();
    const auto written = writePosition;
    auto& tail = tailToStart();

    if (tail.window <= 0 || channelCount <= 0 || length < 2)
        return;

    // Replacing a tail that is still playing leaves the count unchanged.
    if (tail.level == 0)
        ++tailsPlaying;

    // The constants, faders and gate are copied so the tail continues exactly where the slice was.
    tail.constants = constants;
    tail.length = length;
    tail.position = written;
    tail.level = endLevel + 1;
    tail.midFade = midFade;
    tail.gate = gate;

    // Where each voice reads over the tail's samples.
    float lowest[2] { 1.0e30f, 1.0e30f }, highest[2] { -1.0e30f, -1.0e30f };

    // Scans every write position the tail will visit, clamped at length - 2 as endTailSample()
    // clamps it. The spin voice is only counted from fadeStart, because it is not read before
    // then.
    for (int t = 0; t <= fadeLength; ++t)
    {
        const auto w = std::min (written + t, length - 2);
        const auto positions = positionsAt (constants, w);
        lowest[0] = std::min (lowest[0], positions.brake);
        highest[0] = std::max (highest[0], positions.brake);

        if (w >= constants.fadeStart)
        {
            lowest[1] = std::min (lowest[1], positions.spin);
            highest[1] = std::max (highest[1], positions.spin);
        }
    }

    for (int voice = 0; voice < 2; ++voice)
    {
        // Where the spin voice is never read, lowest stays above highest and its base is 0.
        const auto low = lowest[voice] <= highest[voice] ? static_cast<int> (std::max (0.0f, lowest[voice])) : 0;
        tail.base[(size_t) voice] = std::clamp (low, 0, length - 1);

        // What the slice has written there; later indices the tail captures.
        const auto count = std::clamp (written - tail.base[(size_t) voice], 0, tail.window);

        for (int ch = 0; ch < channelCount; ++ch)
        {
            auto* window = tail.windowOf (ch, voice);
            const auto* source = storage.getReadPointer (ch) + tail.base[(size_t) voice];
            std::copy (source, source + count, window);
            // Indices past what was written stay zero until Tail::step() captures them as they
            // arrive.
            std::fill (window + count, window + tail.window, 0.0f);
        }
    }
}

float TurntableSlice::Tail::read (int channel, int voice, float r) noexcept
{
    // Indices outside the window clamp to its edges rather than reading past it.
    const auto tap = SliceStorage::tapAt (length, r, length - 2);
    const auto* w = windowOf (channel, voice);
    const auto at = [this, voice] (int index)
    { return std::clamp (index - base[(size_t) voice], 0, window - 1); };

    const auto a = w[at (tap.i0)];
    const auto b = w[at (tap.i1)];
    return a + (b - a) * tap.fraction;
}

float TurntableSlice::Tail::step (float x, int channel, int fadeLength) noexcept
{
    const auto& c = constants;
    const auto p = (size_t) (channel & 1);
    const auto w = position;

    // The tail's own capture, where its voices will read it.
    for (int voice = 0; voice < 2; ++voice)
    {
        // Captured before the read, as in step(), so a voice reading at the current position hears
        // x.
        const auto index = w - base[(size_t) voice];

        if (index >= 0 && index < window)
            windowOf (channel, voice)[index] = x;
    }

    const auto positions = positionsAt (c, w);
    auto v = read (channel, 0, positions.brake);

    if (w >= c.fadeStart)
        v = midFade[p].process (v, read (channel, 1, positions.spin));

    v = FastMath::tanh (saturationDrive * v);

    if (! c.gateBypassed)
        v = gate[p].process (c.gateOpenAt (w), x, v);

    // The weight keeps rising from where the slice's hand back stopped and reaches 1, the dry
    // sample, at fadeLength.
    return handBack (v, x, weightOf (level, fadeLength));
}

float TurntableSlice::tailStep (float x, int channel) noexcept
{
    // One tail gives its own signal; more add their differences from the dry one.
    auto sum = x;
    auto first = true;

    for (auto& tail : tails)
    {
        if (tail.level > 0)
        {
            const auto y = tail.step (x, channel, fadeLength);
            // Example: dry 0.2 with tails giving 0.5 and 0.3 sums to 0.5 + (0.3 - 0.2) = 0.6.
            sum = first ? y : sum + (y - x);
            first = false;
        }
    }

    return sum;
}

void TurntableSlice::endTailSample() noexcept
{
    for (auto& tail : tails)
    {
        if (tail.level == 0)
            continue;

        tail.position = std::min (tail.position + 1, tail.length - 2);

        // With endLevel 0 and fadeLength 441, the tail plays 440 samples.
        if (++tail.level >= fadeLength)
        {
            tail.level = 0;
            --tailsPlaying;
        }
    }
}

bool TurntableSlice::playChunk (const float* const* dry, float* const* wet, int channels, int count, int remaining) noexcept
{
    const auto n = storage.getNumSamples();
    const auto w0 = writePosition;

    // These cases are left to the per-sample steps; the caller must fall back to them.
    if (channels > 2 || count <= 0 || count > chunkSize)
        return false;

    // Only where the hand back is on the slice's own course (it follows the
    // end one step a sample, which a chunk takes as the end itself).
    if (w0 > 0 && std::abs (endTarget (remaining) - endLevel) > 1)
        return false;

    return VectorPaths::run (vectorPath, [&]() WHIRLCUT_KERNEL
    {
        const auto c = constants;
        std::array<float, chunkSize> brakePositions, spinPositions;

        struct Taps
        {
            std::array<int, chunkSize> i0, i1;
            std::array<float, chunkSize> fraction;

            void set (int j, SliceStorage::Tap t) noexcept
            {
                i0[(size_t) j] = t.i0;
                i1[(size_t) j] = t.i1;
                fraction[(size_t) j] = t.fraction;
            }

            SliceStorage::Tap operator[] (int j) const noexcept { return { i0[(size_t) j], i1[(size_t) j], fraction[(size_t) j] }; }
        };
        Taps brakeTaps, spinTaps;

        for (int j = 0; j < count; ++j)
        {
            const auto positions = positionsAt (c, w0 + j);
            brakePositions[(size_t) j] = positions.brake;
            spinPositions[(size_t) j] = positions.spin;
        }

        // The chunk index where the spin voice starts. Example: fadeStart 21829, w0 21800 and
        // count 64 give 29.
        const auto crossingFrom = std::clamp (c.fadeStart - w0, 0, count);

        // Where to read depends on the positions only: the same for every channel.
        for (int j = 0; j < count; ++j)
            brakeTaps.set (j, SliceStorage::tapAt (n, brakePositions[(size_t) j], w0 + j));

        // Entries before crossingFrom are left unset; the loops below never read them.
        for (int j = crossingFrom; j < count; ++j)
            spinTaps.set (j, SliceStorage::tapAt (n, spinPositions[(size_t) j], w0 + j));

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto p = (size_t) ch;
            const auto* x = dry[ch];
            auto* v = wet[ch];
            auto* delay = storage.getWritePointer (ch);

            for (int j = 0; j < crossingFrom; ++j)
            {
                delay[w0 + j] = x[j];
                // The drive is applied here and the tanh in the next loop, which matches step()'s
                // tanh (drive * v).
                v[j] = saturationDrive * SliceStorage::read (delay, brakeTaps[j]);
            }

            for (int j = crossingFrom; j < count; ++j)
            {
                delay[w0 + j] = x[j];
                const auto braking = SliceStorage::read (delay, brakeTaps[j]);
                v[j] = saturationDrive * midFade[p].process (braking, SliceStorage::read (delay, spinTaps[j]));
            }

            for (int j = 0; j < count; ++j)
                v[j] = FastMath::tanh (v[j]);

            if (! c.gateBypassed)
            {
                for (int j = 0; j < count; ++j)
                    v[j] = gate[p].process (c.gateOpenAt (w0 + j), x[j], v[j]);
            }
            else
            {
                // With the gate bypassed, its level still moves for count samples, as step() moves
                // it by one per sample.
                gate[p].follow (count);
            }

            // The samples left fall by one per sample.
            for (int j = std::max (0, remaining - fadeLength + 1); j < count; ++j)
                v[j] = handBack (v[j], x[j], weightOf (endTarget (remaining - j), fadeLength));
        }

        writePosition += count;
        // The end fade's level is set to the target of the chunk's last sample. The check above
        // keeps that within one step, as the per-sample path would leave it.
        endLevel = endTarget (remaining - (count - 1));
        return true;
    });
}
