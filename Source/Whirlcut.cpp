#include "Whirlcut.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// The hot loops are also compiled for AVX2 where the platform can choose a
// version at load time; the arithmetic is the same (no fused multiply-adds).
// Not under ThreadSanitizer: the version is chosen by a resolver that runs
// while the program loads, before the sanitizer's runtime has started, and
// the instrumented resolver crashes there.
#if defined(__SANITIZE_THREAD__)
    #define WHIRLCUT_VECTOR_CLONES
#elif defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
    #define WHIRLCUT_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
    #define WHIRLCUT_VECTOR_CLONES
#endif

namespace
{
constexpr float saturationDrive = 1.4125375f; // 10^0.15, about +3 dB into the tanh
constexpr float outputTrim = 0.7079458f; // 10^-0.15, about -3 dB
constexpr float gateBypassValue = 0.005f;


/** The last write index of the first half of a slice of `length` samples:
    the largest w with w / length < 0.5 in single precision (-1 for no slice). */
int lastFirstHalfIndex (int length) noexcept
{
    const auto nf = static_cast<float> (length);
    const auto inFirstHalf = [nf] (int w)
    { return static_cast<float> (w) / nf < 0.5f; };

    auto w = length / 2;

    while (w >= 0 && ! inFirstHalf (w))
        --w;

    while (w + 1 < length && inFirstHalf (w + 1))
        ++w;

    return w;
}
} // namespace

template <typename SampleType>
float Whirlcut<SampleType>::decibelsToGain (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

template <typename SampleType>
float Whirlcut<SampleType>::softClip (float v) noexcept
{
    const auto clamp = [] (float x)
    { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); };

    const auto c = static_cast<double> (clamp (v));
    return clamp (static_cast<float> (1.5 * c - 0.5 * c * c * c));
}

template <typename SampleType>
int Whirlcut<SampleType>::noteLength (int index) const noexcept
{
    const auto row = (size_t) juce::jlimit (0, (int) noteBeats.size() - 1, index);
    const auto length = 60.0f / bpm * noteBeats[row] * sampleRate;

    // Saturate rather than overflow for absurd rate and tempo combinations.
    constexpr auto longest = static_cast<float> (1 << 30);
    return length < longest ? static_cast<int> (length) : (1 << 30);
}

template <typename SampleType>
void Whirlcut<SampleType>::useStorage (int length) noexcept
{
    // The slice on the engine's channels. Without even the list of channels
    // the engine leaves the audio as it is.
    if (! storage.resize (numChannels, length, longestSlice()))
        numChannels = 0;
}

template <typename SampleType>
int Whirlcut<SampleType>::longestSlice() const noexcept
{
    const auto length = 60.0f / minimumTempo * noteBeats.back() * sampleRate;
    constexpr auto longest = static_cast<float> (1 << 30);
    return length < longest ? static_cast<int> (length) : (1 << 30);
}

template <typename SampleType>
void Whirlcut<SampleType>::_resetMainDelayBuffer()
{
    if (numChannels > 0)
    {
        const auto n = noteLength (speed);

        if (n > 0)
            useStorage (n);
    }

    storage.rewind();
    writePosition = 0;
}

template <typename SampleType>
float Whirlcut<SampleType>::delaySample (int channel, int index) const noexcept
{
    return storage.sampleAt (channel, index, writePosition);
}

template <typename SampleType>
void Whirlcut<SampleType>::_resetCycle()
{
    _resetMainDelayBuffer();
    cycleLength = noteLength (refresh);
    cycleCounter = 0;
    offsetCounter = 0;

    for (auto* faders : { &midFade, &gateOpenFade, &gateCloseFade })
        for (auto& fader : *faders)
            fader.reset();
}

template <typename SampleType>
void Whirlcut<SampleType>::prepare (float newSampleRate, int newNumChannels)
{
    const auto rateIsValid = std::isfinite (newSampleRate) && newSampleRate > 0.0f;

    sampleRate = rateIsValid ? newSampleRate : 0.0f;
    numChannels = std::max (0, newNumChannels);

    for (auto* faders : { &midFade, &gateOpenFade, &gateCloseFade, &onFade, &offFade })
        for (auto& fader : *faders)
            fader.sampleRate = sampleRate;

    if (numChannels > 0)
    {
        const auto currentLength = storage.getNumSamples();

        // Reserve the longest slice at the slowest tempo we promise not to
        // allocate at; later resizes stay inside this storage.
        const auto heldTempo = bpm;
        bpm = minimumReservedTempo;
        const auto longest = noteLength ((int) noteBeats.size() - 1);
        bpm = heldTempo;

        useStorage (std::max (longest, currentLength));

        // Without a usable sample rate there is no slice: everything passes through.
        useStorage (rateIsValid ? currentLength : 0);
    }

    _resetCycle();
    onGrid = false;
    lastTransport = TransportState::unknown;

    // Playback starts from silence: On fades in, and Off is already reached,
    // so an instance that starts switched off (a restored project) is silent
    // from its first sample. Switching off later re-arms the Off fade.
    if (sampleRate > 0.0f)
    {
        for (auto& fader : onFade)
            fader.reset();

        for (auto& fader : offFade)
            fader.reset(), fader.finished = true;
    }
}

template <typename SampleType>
float Whirlcut<SampleType>::validTempo (double hostBpm) const noexcept
{
    if (! (std::isfinite (hostBpm) && hostBpm > 0.0))
        return bpm;

    return juce::jlimit (minimumTempo, maximumTempo, static_cast<float> (hostBpm));
}

template <typename SampleType>
void Whirlcut<SampleType>::takeTempo (float tempo) noexcept
{
    // Changes below a hundredth of a beat per minute are ignored.
    if (static_cast<int> (bpm * 100.0f) != static_cast<int> (tempo * 100.0f))
        bpm = tempo;
}

template <typename SampleType>
void Whirlcut<SampleType>::startNextCycle() noexcept
{
    _resetCycle();

    if (onGrid)
    {
        cycleStart = cycleEnd;
        cycleEnd = gridEndAfter (cycleStart);
    }
}

template <typename SampleType>
double Whirlcut<SampleType>::samplesPerBeat() const noexcept
{
    return 60.0 / static_cast<double> (bpm) * static_cast<double> (sampleRate);
}

template <typename SampleType>
double Whirlcut<SampleType>::gridEndAfter (double start) const noexcept
{
    // The first whole multiple of the Refresh length after a cycle's start (a
    // start within half a sample before a multiple counts as on it).
    const auto length = static_cast<double> (noteBeats[(size_t) juce::jlimit (0, (int) noteBeats.size() - 1, (int) refresh)]);
    const auto halfSample = 0.5 / samplesPerBeat();
    return (std::floor ((start + halfSample) / length) + 1.0) * length;
}

namespace
{
/** Samples as a count the cycle counters can hold. */
int wholeSamples (double samples) noexcept
{
    return static_cast<int> (std::clamp (std::round (samples), 0.0, static_cast<double> (1 << 30)));
}
} // namespace

template <typename SampleType>
void Whirlcut<SampleType>::joinGrid (double position) noexcept
{
    // Start the cycle the position lies in, already as far into it as the
    // position says: inside the Offset wait the wait goes on; past the start
    // of the slice nothing was captured for it, so the track passes dry until
    // the next boundary.
    const auto length = static_cast<double> (noteBeats[(size_t) juce::jlimit (0, (int) noteBeats.size() - 1, (int) refresh)]);
    const auto perBeat = samplesPerBeat();

    auto start = std::floor (position / length) * length;

    if ((start + length - position) * perBeat < 0.5)
        start += length;

    _resetCycle();
    cycleStart = start;
    cycleEnd = gridEndAfter (start);

    const auto into = wholeSamples ((position - start) * perBeat);
    cycleCounter = into;
    cycleLength = (int) std::min<std::int64_t> ((std::int64_t) into + wholeSamples ((cycleEnd - position) * perBeat), 1 << 30);

    const auto offsetSamples = stages.offset (offset) * static_cast<float> (cycleLength - 1);
    const auto sliceStart = waitingSamples (offsetSamples, 0, cycleLength);

    if (into <= sliceStart)
    {
        offsetCounter = into;
    }
    else
    {
        offsetCounter = sliceStart;
        writePosition = std::max (0, storage.getNumSamples() - 1);
    }
}

template <typename SampleType>
void Whirlcut<SampleType>::followGrid (double position, int numSamples) noexcept
{
    const auto perBeat = samplesPerBeat();

    // A position within 10 ms of where the last block ended is the same run of
    // the transport: small differences (a tempo change inside a block, the
    // host's rounding) are taken up by placing the cycle's end on the grid.
    // Anything else is a jump (a loop, a locate) or the start of play.
    const auto tolerance = 0.01 * static_cast<double> (sampleRate) / perBeat;
    auto runsOn = onGrid && std::abs (position - expectedPosition) <= tolerance;

    if (runsOn)
    {
        if (cycleCounter >= cycleLength)
            startNextCycle();

        cycleEnd = gridEndAfter (cycleStart);
        auto left = (cycleEnd - position) * perBeat;

        if (left < 0.5)
        {
            startNextCycle();
            left = (cycleEnd - position) * perBeat;
        }

        runsOn = left >= 0.5 && position >= cycleStart - tolerance;

        if (runsOn)
            cycleLength = (int) std::min<std::int64_t> ((std::int64_t) cycleCounter + wholeSamples (left), 1 << 30);
    }

    if (! runsOn)
    {
        onGrid = true;
        joinGrid (position);
    }

    expectedPosition = position + static_cast<double> (numSamples) / perBeat;
}

template <typename SampleType>
float Whirlcut<SampleType>::outputStage (float dry, float wet, float mixFraction, float gain) noexcept
{
    const auto y = (1.0f - mixFraction) * dry + mixFraction * wet;
    return softClip (y * gain * outputTrim);
}

template <typename SampleType>
forcedinline float Whirlcut<SampleType>::applyOnOff (float value, int channel) noexcept
{
    const auto p = (size_t) (channel & 1);

    if (on)
    {
        const auto result = onFade[p].process (0.0f, value);
        offFade[0].reset();
        offFade[1].reset();
        return result;
    }

    const auto result = offFade[p].process (value, 0.0f);
    onFade[0].reset();
    onFade[1].reset();
    return result;
}

template <typename SampleType>
forcedinline float Whirlcut<SampleType>::readDelay (int channel, float r) const noexcept
{
    // Called after this sample's write at writePosition.
    return storage.read (channel, r, writePosition);
}

template <typename SampleType>
void Whirlcut<SampleType>::SliceConstants::update (int length, float rate, float depthValue, float shapeValue, float sliceValue, Percent& depthPercent, Percent& shapePercent, Percent& slicePercent) noexcept
{
    // Everything of the slice step that changes only with the slice length, the
    // sample rate or a parameter: the same expressions, evaluated once.
    key = { length, rate, depthValue, shapeValue, sliceValue };

    nf = static_cast<float> (length);
    half = nf * 0.5f;
    s = shapePercent (shapeValue);
    d = depthPercent (depthValue) * 0.5f + 0.5f;
    k = 0.3f * s + 0.4f;

    // In the second half the braking voice stands still where the first half
    // left it. (It used to jump to a fixed point computed with 0.7 in place of
    // k, 3.75 % of the slice back at Shape 50, in the middle of the midpoint
    // crossfade: a one-sample step of half the difference between two unrelated
    // samples. Only Shape 100, where k is 0.7, had no jump.)
    const auto lastOfFirstHalf = lastFirstHalfIndex (length);
    fixedBrakePosition = lastOfFirstHalf >= 0 ? positionsAt (*this, lastOfFirstHalf).brake : 0.0f;

    fadeStart = static_cast<int> (half - 0.005f * rate);
    endFadeLength = static_cast<int> (rate * CrossFader {}.fadeTime);

    gateBypassed = sliceValue == gateBypassValue;
    gateBelow = sliceValue < gateBypassValue;
    const auto g = 1.0f - slicePercent (std::abs (sliceValue));
    const auto gateLength = static_cast<float> (static_cast<int> (nf * 0.5f * g));
    gateEdge = gateBelow ? nf * 0.5f + gateLength : nf * 0.5f - gateLength;
}

template <typename SampleType>
void Whirlcut<SampleType>::updateSliceConstants() noexcept
{
    const typename SliceConstants::Key key { storage.getNumSamples(), sampleRate, depth, shape, slice };

    if (! (key == sliceConstants.key))
        sliceConstants.update (key.length, key.rate, key.depth, key.shape, key.slice, depthPercent, shapePercent, slicePercent);
}

template <typename SampleType>
forcedinline typename Whirlcut<SampleType>::Positions Whirlcut<SampleType>::positionsAt (const SliceConstants& c, int w) noexcept
{
    // Both halves are computed and one is chosen, so that a loop over w vectorises.
    const auto wf = static_cast<float> (w);
    const auto p = wf / c.nf;
    const auto firstHalf = p < 0.5f;
    const auto q = firstHalf ? p : p - 0.5f;

    // Evaluated exactly as written, left to right: the read position is
    // sensitive to the last bit of the curve value.
    const auto brake = c.d * ((1.0f - c.s) * 16.0f * q * q * q * q * q + c.s * 2.0f * q * q) + (1.0f - c.d) * q;
    const auto spin = c.d * (c.s * 16.0f * q * q * q * q * q + (1.0f - c.s) * 2.0f * q * q) + (1.0f - c.d) * q;

    return { firstHalf ? wf - brake * c.half * c.k : c.fixedBrakePosition,
             firstHalf ? 0.0f : spin * c.half };
}

template <typename SampleType>
forcedinline typename Whirlcut<SampleType>::SliceFrame Whirlcut<SampleType>::frameAt (int w) const noexcept
{
    const auto& c = sliceConstants;
    const auto positions = positionsAt (c, w);
    const auto wf = static_cast<float> (w);

    SliceFrame frame;
    frame.brakePosition = positions.brake;
    frame.spinPosition = positions.spin;
    frame.crossing = w >= c.fadeStart;
    frame.gateBypassed = c.gateBypassed;
    frame.gateOpen = c.gateBelow ? wf < c.gateEdge : wf >= c.gateEdge;
    frame.endWeight = endFadeWeight (std::min (storage.getNumSamples() - 1 - w, cycleLength - cycleCounter), c.endFadeLength);
    return frame;
}

template <typename SampleType>
void Whirlcut<SampleType>::startClosedGateDry (bool gateClosedAtStart) noexcept
{
    // A slice whose gate is closed at its start begins with the dry signal it
    // follows: there is nothing to fade from. (The close fade used to run from
    // the turntable sample here, a one-sample step into it and back.)
    if (gateClosedAtStart)
        for (auto& fader : gateCloseFade)
            fader.finished = true;
}

template <typename SampleType>
forcedinline float Whirlcut<SampleType>::endFadeWeight (int remaining, int fadeLength) noexcept
{
    // The slice hands back to the track over its last 10 ms, ending where the
    // track goes on: at the slice's end the spin-up voice, by then above the
    // track's pitch and a quarter of the slice behind it, would otherwise snap
    // to the dry sample in one step (as would a slice cut short by the next
    // cycle). The same ramp as a CrossFader started `fadeLength` samples
    // before the end, so 0 (nothing changed) until then.
    return remaining < fadeLength ? static_cast<float> (fadeLength - remaining) / static_cast<float> (fadeLength) : 0.0f;
}

template <typename SampleType>
forcedinline float Whirlcut<SampleType>::handBack (float turntable, float dry, float weight) noexcept
{
    // Exactly the dry sample wherever the gate has already given it back.
    return turntable + (dry - turntable) * weight;
}

template <typename SampleType>
forcedinline float Whirlcut<SampleType>::sliceStep (float x, int channel, const SliceFrame& frame) noexcept
{
    const auto p = (size_t) (channel & 1);

    storage.getWritePointer (channel)[writePosition] = x;

    float v;

    if (! frame.crossing)
        v = readDelay (channel, frame.brakePosition);
    else
        v = midFade[p].process (readDelay (channel, frame.brakePosition), readDelay (channel, frame.spinPosition));

    v = FastMath::tanh (saturationDrive * v);

    if (! frame.gateBypassed)
        v = frame.gateOpen ? gateOpenFade[p].process (x, v) : gateCloseFade[p].process (v, x);

    if (frame.endWeight > 0.0f)
        v = handBack (v, x, frame.endWeight);

    return applyOnOff (v, channel);
}

template <typename SampleType>
WHIRLCUT_VECTOR_CLONES void Whirlcut<SampleType>::gainStagesOnly (float* const* data, int channels, int start, int count) noexcept
{
    // Samples whose wet signal is the dry signal itself. A channel at a time,
    // with the stage values in registers, so that the compiler can vectorise.
    const auto inGain = stages.input (input);
    const auto m = stages.mix (mix);
    const auto outGain = stages.output (output);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = data[ch] + start;

        for (int i = 0; i < count; ++i)
        {
            const auto dry = softClip (samples[i] * inGain);
            samples[i] = outputStage (dry, dry, m, outGain);
        }
    }
}

template <typename SampleType>
bool Whirlcut<SampleType>::wetEqualsDry (int channels) const noexcept
{
    // Once the On fade-in has finished (which leaves the Off faders re-armed),
    // the On/Off stage passes its value through and changes no state.
    return on && onFade[0].finished && (channels < 2 || onFade[1].finished);
}

template <typename SampleType>
int Whirlcut<SampleType>::waitingSamples (float offsetSamples, int waited, int limit) noexcept
{
    // How many of the next `limit` samples still wait for the offset: the
    // samples k = waited, waited + 1, ... with offsetSamples > float (k), a
    // prefix because float (k) never decreases.
    const auto waits = [offsetSamples] (std::int64_t k)
    { return offsetSamples > static_cast<float> (k); };

    if (limit <= 0 || ! waits (waited))
        return 0;

    if (waits ((std::int64_t) waited + limit - 1))
        return limit;

    // offsetSamples is finite here. Start from the exact integer answer and
    // correct for the rounding of float (k) above 2^24.
    auto count = static_cast<std::int64_t> (std::ceil (static_cast<double> (offsetSamples))) - waited;
    count = std::clamp<std::int64_t> (count, 1, limit);

    while (count > 1 && ! waits ((std::int64_t) waited + count - 1))
        --count;

    while (count < limit && waits ((std::int64_t) waited + count))
        ++count;

    return static_cast<int> (count);
}

template <typename SampleType>
int Whirlcut<SampleType>::processDrySamples (float* const* data, int channels, int start, int end) noexcept
{
    // The offset and pass-through phases while wetEqualsDry(): the same steps as
    // the general loop, a run of samples at a time. Stops at the first sample
    // that needs more (a cycle boundary, the end of the offset before a slice).
    const auto limit = std::min (end - start, cycleLength - cycleCounter);

    if (limit <= 0)
        return start;

    const auto sliceDone = writePosition >= storage.getNumSamples() - 1;
    const auto offsetSamples = stages.offset (offset) * static_cast<float> (cycleLength - 1);
    const auto waiting = waitingSamples (offsetSamples, offsetCounter, limit);
    const auto run = sliceDone ? limit : waiting;

    gainStagesOnly (data, channels, start, run);
    offsetCounter += waiting;
    cycleCounter += run;
    return start + run;
}

template <typename SampleType>
WHIRLCUT_VECTOR_CLONES int Whirlcut<SampleType>::processSliceSamples (float* const* data, int channels, int start, int end) noexcept
{
    // The slice phase while wetEqualsDry(): the same steps as the general loop,
    // a chunk of samples and a channel at a time, so that the curves and the
    // gain stages vectorise and the positions are computed once for both
    // channels. Each channel has faders of its own only up to stereo.
    const auto n = storage.getNumSamples();
    const auto limit = std::min ({ end - start, cycleLength - cycleCounter, n - 1 - writePosition });

    if (limit <= 0 || channels > 2)
        return start;

    if (stages.offset (offset) * static_cast<float> (cycleLength - 1) > static_cast<float> (offsetCounter))
        return start;

    updateSliceConstants();

    const auto inGain = stages.input (input);
    const auto m = stages.mix (mix);
    const auto outGain = stages.output (output);
    const auto c = sliceConstants;

    if (writePosition == 0)
        startClosedGateDry (! c.gateBypassed && ! (c.gateBelow ? 0.0f < c.gateEdge : 0.0f >= c.gateEdge));

    constexpr int chunkSize = 64;
    std::array<float, chunkSize> brakePositions, spinPositions, dry, wet;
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

    for (int done = 0; done < limit; done += chunkSize)
    {
        const auto count = std::min (chunkSize, limit - done);
        const auto w0 = writePosition + done;

        for (int j = 0; j < count; ++j)
        {
            const auto positions = positionsAt (c, w0 + j);
            brakePositions[(size_t) j] = positions.brake;
            spinPositions[(size_t) j] = positions.spin;
        }

        const auto crossingFrom = std::clamp (c.fadeStart - w0, 0, count);
        const auto remaining = std::min (n - 1 - w0, cycleLength - (cycleCounter + done));

        // Where to read depends on the positions only: the same for every channel.
        for (int j = 0; j < count; ++j)
            brakeTaps.set (j, SliceStorage::tapAt (n, brakePositions[(size_t) j], w0 + j));

        for (int j = crossingFrom; j < count; ++j)
            spinTaps.set (j, SliceStorage::tapAt (n, spinPositions[(size_t) j], w0 + j));

        const auto gateOpenAt = [&] (int j)
        { return c.gateBelow ? static_cast<float> (w0 + j) < c.gateEdge : static_cast<float> (w0 + j) >= c.gateEdge; };

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto p = (size_t) ch;
            auto* samples = data[ch] + start + done;
            auto* delay = storage.getWritePointer (ch);

            for (int j = 0; j < count; ++j)
                dry[(size_t) j] = softClip (samples[j] * inGain);

            for (int j = 0; j < crossingFrom; ++j)
            {
                delay[w0 + j] = dry[(size_t) j];
                wet[(size_t) j] = saturationDrive * SliceStorage::read (delay, brakeTaps[j]);
            }

            for (int j = crossingFrom; j < count; ++j)
            {
                delay[w0 + j] = dry[(size_t) j];
                const auto braking = SliceStorage::read (delay, brakeTaps[j]);
                wet[(size_t) j] = saturationDrive * midFade[p].process (braking, SliceStorage::read (delay, spinTaps[j]));
            }

            for (int j = 0; j < count; ++j)
                wet[(size_t) j] = FastMath::tanh (wet[(size_t) j]);

            if (! c.gateBypassed)
            {
                for (int j = 0; j < count; ++j)
                {
                    const auto x = dry[(size_t) j], v = wet[(size_t) j];
                    wet[(size_t) j] = gateOpenAt (j) ? gateOpenFade[p].process (x, v) : gateCloseFade[p].process (v, x);
                }
            }

            // The samples left in this slice fall by one per sample.
            for (int j = std::max (0, remaining - c.endFadeLength + 1); j < count; ++j)
                wet[(size_t) j] = handBack (wet[(size_t) j], dry[(size_t) j], endFadeWeight (remaining - j, c.endFadeLength));

            for (int j = 0; j < count; ++j)
                samples[j] = outputStage (dry[(size_t) j], wet[(size_t) j], m, outGain);
        }
    }

    writePosition += limit;
    cycleCounter += limit;
    return start + limit;
}

template <typename SampleType>
int Whirlcut<SampleType>::processRuns (float* const* data, int channels, int start, int end) noexcept
{
    auto i = start;

    while (i < end && wetEqualsDry (channels))
    {
        const auto next = processSliceSamples (data, channels, processDrySamples (data, channels, i, end), end);

        if (next == i)
            break;

        i = next;
    }

    return i;
}

template <typename SampleType>
void Whirlcut<SampleType>::processStopped (float* const* data, int channels, int numSamples) noexcept
{
    // While stopped the wet signal is the dry one, whatever On says. Where it
    // was muted (On off while playing), it comes back over the On fade-in
    // rather than in one step; and leaving it at full level lets the next
    // start of play fade out to Off, or carry on when On, without a cut.
    for (auto& fader : offFade)
        fader.reset();

    if (onFade[0].finished && (channels < 2 || onFade[1].finished))
    {
        gainStagesOnly (data, channels, 0, numSamples);
        return;
    }

    const auto inGain = stages.input (input);
    const auto m = stages.mix (mix);
    const auto outGain = stages.output (output);

    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto dry = softClip (data[ch][i] * inGain);
            data[ch][i] = outputStage (dry, onFade[(size_t) (ch & 1)].process (0.0f, dry), m, outGain);
        }
}

template <typename SampleType>
void Whirlcut<SampleType>::process (juce::AudioBuffer<SampleType>& buffer, const Transport& transport) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto channels = std::min (numChannels, buffer.getNumChannels());
    auto* const* data = buffer.getArrayOfWritePointers();
    const auto tempo = validTempo (transport.bpm);

    if (! transport.playing)
    {
        // The tempo held while stopped is the host's, so that the first cycle
        // after play has the lengths the host plays at.
        takeTempo (tempo);
        _resetCycle();
        onGrid = false;

        // A stream that starts stopped starts with the dry signal: there is
        // nothing to fade in from.
        if (lastTransport == TransportState::unknown)
            for (auto& fader : onFade)
                fader.finished = true;

        lastTransport = TransportState::stopped;
        processStopped (data, channels, numSamples);
        return;
    }

    lastTransport = TransportState::playing;

    if (const auto position = transport.position; position.has_value() && std::abs (*position) < maximumPosition && sampleRate > 0.0f)
    {
        takeTempo (tempo);
        followGrid (*position, numSamples);
    }
    else
    {
        onGrid = false;
    }

    const auto tempoKey = static_cast<int> (tempo * 100.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        // After the first sample the tempo is settled for this call.
        if (i > 0 && wetEqualsDry (channels))
        {
            i = processRuns (data, channels, i, numSamples);

            if (i == numSamples)
                break;
        }

        if (cycleCounter >= cycleLength)
            startNextCycle();

        if (static_cast<int> (bpm * 100.0f) != tempoKey)
            bpm = tempo;

        const auto n = storage.getNumSamples();
        const auto offsetSamples = stages.offset (offset) * static_cast<float> (cycleLength - 1);
        const auto inGain = stages.input (input);
        const auto m = stages.mix (mix);
        const auto outGain = stages.output (output);

        if (offsetSamples > static_cast<float> (offsetCounter))
        {
            ++offsetCounter;

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto dry = softClip (data[ch][i] * inGain);
                data[ch][i] = outputStage (dry, applyOnOff (dry, ch), m, outGain);
            }
        }
        else if (writePosition < n - 1)
        {
            updateSliceConstants();
            const auto frame = frameAt (writePosition);

            if (writePosition == 0)
                startClosedGateDry (! frame.gateBypassed && ! frame.gateOpen);

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto dry = softClip (data[ch][i] * inGain);
                data[ch][i] = outputStage (dry, sliceStep (dry, ch, frame), m, outGain);
            }

            ++writePosition;
        }
        else
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto dry = softClip (data[ch][i] * inGain);
                data[ch][i] = outputStage (dry, applyOnOff (dry, ch), m, outGain);
            }
        }

        ++cycleCounter;
    }
}

template class Whirlcut<float>;
