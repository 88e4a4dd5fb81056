#include "Whirlcut.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float outputTrim = 0.7079458f; // 10^-0.15, about -3 dB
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
void Whirlcut<SampleType>::useStorage (int length) noexcept
{
    // The slice on the engine's channels. Without even the list of channels
    // the engine leaves the audio as it is.
    if (! turntable.storage.resize (numChannels, length, longestSlice()))
        numChannels = 0;
}

template <typename SampleType>
int Whirlcut<SampleType>::longestSlice() const noexcept
{
    const auto beats = std::max (noteBeats.back(), clock.beats ((int) noteBeats.size() - 1));
    const auto length = 60.0f / minimumTempo * beats * sampleRate;
    constexpr auto longest = static_cast<float> (1 << 30);
    return length < longest ? static_cast<int> (length) : (1 << 30);
}

template <typename SampleType>
void Whirlcut<SampleType>::_resetMainDelayBuffer()
{
    // A slice still playing fades out from what it has captured, which the
    // new slice may then overwrite.
    turntable.endEarly();

    if (numChannels > 0)
    {
        const auto n = noteLength (speed);

        if (n > 0)
            useStorage (n);
    }

    turntable.start();
}

template <typename SampleType>
void Whirlcut<SampleType>::_resetCycle()
{
    clock.resetCycle (refresh, stages.offset (offset));
    _resetMainDelayBuffer();
}

template <typename SampleType>
void Whirlcut<SampleType>::prepare (float newSampleRate, int newNumChannels)
{
    const auto rateIsValid = std::isfinite (newSampleRate) && newSampleRate > 0.0f;

    sampleRate = rateIsValid ? newSampleRate : 0.0f;
    numChannels = std::max (0, newNumChannels);
    clock.prepare (sampleRate);
    turntable.prepare (sampleRate, numChannels);
    turntable.vectorPath = vectorPath = VectorPaths::fastest (fastPaths);

    for (auto& fader : onOff)
        fader.sampleRate = sampleRate;

    for (size_t i = 0; i < ramps.size(); ++i)
        ramps[i].reset (rateIsValid ? (double) sampleRate : 0.0, i < 3 ? rampTime : curveRampTime);

    rampsTaken = false;

    if (numChannels > 0)
    {
        const auto currentLength = turntable.storage.getNumSamples();

        // Reserve the longest slice of the longest bar at the slowest tempo
        // we promise not to allocate at; later resizes stay inside this
        // storage. Only what is played or populated takes memory.
        auto widest = clock;
        widest.bpm = minimumReservedTempo;
        widest.meter.barLength = CycleClock::longestBar;
        const auto longest = widest.noteLength ((int) noteBeats.size() - 1);

        useStorage (std::max (longest, currentLength));

        // Without a usable sample rate there is no slice: everything passes through.
        useStorage (rateIsValid ? currentLength : 0);
    }

    _resetCycle();
    populateStorage();
    lastTransport = TransportState::unknown;

    // Playback starts from silence: On fades in, and Off is already reached,
    // so an instance that starts switched off (a restored project) is silent
    // from its first sample.
    if (sampleRate > 0.0f)
        for (auto& fader : onOff)
            fader.jumpTo (false);
}

template <typename SampleType>
void Whirlcut<SampleType>::populateStorage() noexcept
{
    turntable.storage.populate (slowestSlice (speed));
}

template <typename SampleType>
int Whirlcut<SampleType>::slowestSlice (int speedIndex) const noexcept
{
    auto slowest = clock;
    slowest.bpm = std::min (clock.bpm, minimumReservedTempo);
    return slowest.noteLength (speedIndex);
}

template <typename SampleType>
void Whirlcut<SampleType>::requestStorage() noexcept
{
    // What the bar and Speed just taken can play, backed by the message
    // thread before a slice writes it (a longer bar, a longer Speed).
    if (numChannels > 0)
        turntable.storage.request (slowestSlice (speed));
}

template <typename SampleType>
float Whirlcut<SampleType>::outputStage (float dry, float wet, float mixFraction, float gain) noexcept
{
    const auto y = (1.0f - mixFraction) * dry + mixFraction * wet;
    return softClip (y * gain * outputTrim);
}

template <typename SampleType>
void Whirlcut<SampleType>::takeRamped() noexcept
{
    // The first block after set-up starts at its settings; later changes
    // ramp from wherever the gains are.
    const std::array<float, 5> targets { stages.input (input), stages.mix (mix), stages.output (output), depth, shape };

    for (size_t i = 0; i < ramps.size(); ++i)
    {
        if (rampsTaken)
            ramps[i].setTargetValue (targets[i]);
        else
            ramps[i].setCurrentAndTargetValue (targets[i]);
    }

    rampsTaken = true;
}

template <typename SampleType>
forcedinline typename Whirlcut<SampleType>::Ramped Whirlcut<SampleType>::nextRamped() noexcept
{
    // Settled, each is exactly its stage's value.
    return { ramps[0].getNextValue(), ramps[1].getNextValue(), ramps[2].getNextValue(), ramps[3].getNextValue(), ramps[4].getNextValue() };
}

template <typename SampleType>
bool Whirlcut<SampleType>::ramping() const noexcept
{
    return std::any_of (ramps.begin(), ramps.end(), [] (const auto& r)
                        { return r.isSmoothing(); });
}

template <typename SampleType>
forcedinline float Whirlcut<SampleType>::applyOnOff (float value, int channel) noexcept
{
    return onOff[(size_t) (channel & 1)].process (on, 0.0f, value);
}

template <typename SampleType>
void Whirlcut<SampleType>::gainStagesOnly (float* const* data, int channels, int start, int count) noexcept
{
    // Samples whose wet signal is the dry signal itself. A channel at a time,
    // with the stage values in registers, so that the compiler can vectorise.
    const auto inGain = stages.input (input);
    const auto m = stages.mix (mix);
    const auto outGain = stages.output (output);

    VectorPaths::run (vectorPath, [&]() WHIRLCUT_KERNEL
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = data[ch] + start;

            for (int i = 0; i < count; ++i)
            {
                const auto dry = softClip (samples[i] * inGain);
                samples[i] = outputStage (dry, dry, m, outGain);
            }
        }
    });
}

template <typename SampleType>
bool Whirlcut<SampleType>::wetEqualsDry (int channels) const noexcept
{
    // Once the On fade-in has finished, the On/Off stage passes its value
    // through and changes no state; a tail still fading, and gains still
    // ramping, need every sample.
    return on && onOff[0].isOn() && (channels < 2 || onOff[1].isOn()) && ! turntable.tailPlaying() && ! ramping();
}

template <typename SampleType>
int Whirlcut<SampleType>::remainingInSlice() const noexcept
{
    return std::min (turntable.storage.getNumSamples() - 1 - turntable.writePosition, clock.cycleLength - clock.cycleCounter);
}

template <typename SampleType>
int Whirlcut<SampleType>::processDrySamples (float* const* data, int channels, int start, int end) noexcept
{
    // The offset and pass-through phases while wetEqualsDry(): the same steps as
    // the general loop, a run of samples at a time. Stops at the first sample
    // that needs more (a cycle boundary, the end of the offset before a slice).
    const auto limit = std::min (end - start, clock.cycleLength - clock.cycleCounter);

    if (limit <= 0)
        return start;

    const auto waiting = clock.waitingSamples (limit);
    const auto run = turntable.done() ? limit : waiting;

    gainStagesOnly (data, channels, start, run);
    clock.offsetCounter += waiting;
    clock.cycleCounter += run;
    return start + run;
}

template <typename SampleType>
int Whirlcut<SampleType>::processSliceSamples (float* const* data, int channels, int start, int end) noexcept
{
    // The slice phase while wetEqualsDry(): the same steps as the general loop,
    // a chunk of samples and a channel at a time, so that the curves and the
    // gain stages vectorise.
    const auto limit = std::min ({ end - start, clock.cycleLength - clock.cycleCounter, turntable.storage.getNumSamples() - 1 - turntable.writePosition });

    if (limit <= 0 || channels > 2 || clock.waitingSamples (1) > 0)
        return start;

    turntable.update (depth, shape, slice);

    const auto inGain = stages.input (input);
    const auto m = stages.mix (mix);
    const auto outGain = stages.output (output);

    return VectorPaths::run (vectorPath, [&]() WHIRLCUT_KERNEL
    {
        constexpr auto chunkSize = TurntableSlice::chunkSize;
        std::array<std::array<float, chunkSize>, 2> dry, wet;
        const float* dryPointers[] { dry[0].data(), dry[1].data() };
        float* wetPointers[] { wet[0].data(), wet[1].data() };

        for (int done = 0; done < limit; done += chunkSize)
        {
            const auto count = std::min (chunkSize, limit - done);

            for (int ch = 0; ch < channels; ++ch)
                for (int j = 0; j < count; ++j)
                    dry[(size_t) ch][(size_t) j] = softClip (data[ch][start + done + j] * inGain);

            if (! turntable.playChunk (dryPointers, wetPointers, channels, count, remainingInSlice()))
                return start + done;

            for (int ch = 0; ch < channels; ++ch)
            {
                auto* samples = data[ch] + start + done;

                for (int j = 0; j < count; ++j)
                    samples[j] = outputStage (dry[(size_t) ch][(size_t) j], wet[(size_t) ch][(size_t) j], m, outGain);
            }

            clock.cycleCounter += count;
        }

        return start + limit;
    });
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
    // start of play fade out to Off, or carry on when On, without a cut. A
    // slice that the stop ended fades out first.
    if (onOff[0].isOn() && (channels < 2 || onOff[1].isOn()) && ! turntable.tailPlaying() && ! ramping())
    {
        gainStagesOnly (data, channels, 0, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto tail = turntable.tailPlaying();
        const auto ramped = nextRamped();

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto dry = softClip (data[ch][i] * ramped.input);
            const auto wet = tail ? turntable.tailStep (dry, ch) : dry;
            data[ch][i] = outputStage (dry, onOff[(size_t) (ch & 1)].process (true, 0.0f, wet), ramped.mix, ramped.output);
        }

        if (tail)
            turntable.endTailSample();
    }
}

template <typename SampleType>
void Whirlcut<SampleType>::process (juce::AudioBuffer<SampleType>& buffer, const Transport& transport) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto channels = std::min (numChannels, buffer.getNumChannels());
    auto* const* data = buffer.getArrayOfWritePointers();
    const auto tempo = clock.validTempo (transport.bpm);
    takeRamped();

    if (! transport.playing)
    {
        clock.stop (transport, refresh);
        requestStorage();
        _resetCycle();

        // A stream that starts stopped starts with the dry signal: there is
        // nothing to fade in from.
        if (lastTransport == TransportState::unknown)
            for (auto& fader : onOff)
                fader.jumpTo (true);

        lastTransport = TransportState::stopped;
        processStopped (data, channels, numSamples);
        return;
    }

    // Without a position the first cycle counts from the first block played,
    // with its parameters rather than those the set-up found.
    if (lastTransport == TransportState::unknown)
    {
        clock.takeTempo (tempo);
        _resetCycle();
    }

    lastTransport = TransportState::playing;
    const auto start = clock.play (transport, numSamples, refresh, stages.offset (offset));
    requestStorage();

    switch (start)
    {
        case CycleClock::Start::continues:
            break;
        case CycleClock::Start::newCycle:
            _resetMainDelayBuffer();
            break;
        case CycleClock::Start::joinedAfterSlice:
            // Nothing was captured for this cycle's slice: dry to its end.
            _resetMainDelayBuffer();
            turntable.finish();
            break;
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

        if (clock.cycleOver())
        {
            clock.startNextCycle (i, refresh, stages.offset (offset));
            _resetMainDelayBuffer();
        }

        if (static_cast<int> (clock.bpm * 100.0f) != tempoKey)
            clock.bpm = tempo;

        const auto ramped = nextRamped();
        const auto inGain = ramped.input, m = ramped.mix, outGain = ramped.output;
        const auto tail = turntable.tailPlaying();

        const auto waiting = clock.offsetCounter < clock.offsetLength;

        if (! waiting && ! turntable.done())
        {
            turntable.update (ramped.depth, ramped.shape, slice);
            const auto frame = turntable.beginSample (remainingInSlice());

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto dry = softClip (data[ch][i] * inGain);
                auto wet = turntable.step (dry, ch, frame);

                if (tail)
                    wet += turntable.tailStep (dry, ch) - dry;

                data[ch][i] = outputStage (dry, applyOnOff (wet, ch), m, outGain);
            }

            turntable.endSample();
        }
        else
        {
            if (waiting)
                ++clock.offsetCounter;

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto dry = softClip (data[ch][i] * inGain);
                const auto wet = tail ? turntable.tailStep (dry, ch) : dry;
                data[ch][i] = outputStage (dry, applyOnOff (wet, ch), m, outGain);
            }
        }

        if (tail)
            turntable.endTailSample();

        ++clock.cycleCounter;
    }
}

template class Whirlcut<float>;
