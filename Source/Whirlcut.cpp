#include "Whirlcut.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float saturationDrive = 1.4125375f; // 10^0.15, about +3 dB into the tanh
constexpr float outputTrim = 0.7079458f; // 10^-0.15, about -3 dB
constexpr float gateBypassValue = 0.005f;

// The fixed braking position of the second half uses the curve at q = 0.4999.
constexpr float brakeFifthAtEnd = 0.49950027f; // 16 x 0.4999^5
constexpr float brakeSquareAtEnd = 0.49980006f; // 2 x 0.4999^2
constexpr float brakeLinearAtEnd = 0.4999f;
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
void Whirlcut<SampleType>::_resetMainDelayBuffer()
{
    if (numChannels > 0)
    {
        const auto n = noteLength (speed);

        if (n > 0)
        {
            mainDelayBuffer.clear();
            // Reuses the storage reserved in prepare() whenever it is large enough.
            mainDelayBuffer.setSize (numChannels, n, false, true, true);
        }
    }

    mainDelayBuffer.clear();
    writePosition = 0;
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
        const auto currentLength = mainDelayBuffer.getNumSamples();

        // Reserve the longest slice at the slowest tempo we promise not to
        // allocate at; later resizes stay inside this storage.
        const auto heldTempo = bpm;
        bpm = minimumReservedTempo;
        const auto longest = noteLength ((int) noteBeats.size() - 1);
        bpm = heldTempo;

        mainDelayBuffer.setSize (numChannels, std::max (longest, currentLength), false, true, true);

        // Without a usable sample rate there is no slice: everything passes through.
        mainDelayBuffer.setSize (numChannels, rateIsValid ? currentLength : 0, false, true, true);
    }

    _resetCycle();

    if (sampleRate > 0.0f)
        for (auto* faders : { &onFade, &offFade })
            for (auto& fader : *faders)
                fader.reset();
}

template <typename SampleType>
float Whirlcut<SampleType>::validTempo (double hostBpm) const noexcept
{
    if (! (std::isfinite (hostBpm) && hostBpm > 0.0))
        return bpm;

    return juce::jlimit (minimumTempo, maximumTempo, static_cast<float> (hostBpm));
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
    const auto n = mainDelayBuffer.getNumSamples();
    const auto nf = static_cast<float> (n);

    if (r >= nf)
        r -= nf;

    // The curves keep every position inside the slice; never read outside it.
    if (! (r >= 0.0f))
        r = 0.0f;

    // r is not negative here, so truncation rounds down.
    auto i0 = static_cast<int> (r);
    auto i1 = static_cast<float> (i0) < r ? i0 + 1 : i0;

    if (i0 >= n)
        i0 -= n;
    if (i1 >= n)
        i1 -= n;

    i0 = std::min (i0, n - 1);
    i1 = std::min (i1, n - 1);

    const auto* samples = mainDelayBuffer.getReadPointer (channel);
    const auto a = samples[i0];
    const auto b = samples[i1];
    return a + (b - a) * (r - static_cast<float> (i0));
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

    const auto brakeAtEnd = d * ((1.0f - s) * brakeFifthAtEnd + s * brakeSquareAtEnd) + (1.0f - d) * brakeLinearAtEnd;
    fixedBrakePosition = 0.4999f * nf - 0.7f * half * brakeAtEnd;

    fadeStart = static_cast<int> (half - 0.005f * rate);

    gateBypassed = sliceValue == gateBypassValue;
    gateBelow = sliceValue < gateBypassValue;
    const auto g = 1.0f - slicePercent (std::abs (sliceValue));
    const auto gateLength = static_cast<float> (static_cast<int> (nf * 0.5f * g));
    gateEdge = gateBelow ? nf * 0.5f + gateLength : nf * 0.5f - gateLength;
}

template <typename SampleType>
forcedinline typename Whirlcut<SampleType>::SliceFrame Whirlcut<SampleType>::makeSliceFrame() noexcept
{
    const typename SliceConstants::Key key { mainDelayBuffer.getNumSamples(), sampleRate, depth, shape, slice };

    if (! (key == sliceConstants.key))
        sliceConstants.update (key.length, key.rate, key.depth, key.shape, key.slice, depthPercent, shapePercent, slicePercent);

    const auto& c = sliceConstants;
    const auto w = writePosition;
    const auto p = static_cast<float> (w) / c.nf;
    const auto firstHalf = p < 0.5f;
    const auto q = firstHalf ? p : p - 0.5f;
    const auto s = c.s, d = c.d;

    SliceFrame frame;

    if (firstHalf)
    {
        // Evaluated exactly as written, left to right: the read position is
        // sensitive to the last bit of the curve value.
        const auto brake = d * ((1.0f - s) * 16.0f * q * q * q * q * q + s * 2.0f * q * q) + (1.0f - d) * q;
        frame.brakePosition = static_cast<float> (w) - brake * c.half * c.k;
        frame.spinPosition = 0.0f;
    }
    else
    {
        frame.brakePosition = c.fixedBrakePosition;
        const auto spin = d * (s * 16.0f * q * q * q * q * q + (1.0f - s) * 2.0f * q * q) + (1.0f - d) * q;
        frame.spinPosition = spin * c.half;
    }

    frame.crossing = w >= c.fadeStart;
    frame.gateBypassed = c.gateBypassed;

    const auto wf = static_cast<float> (w);
    frame.gateOpen = c.gateBelow ? wf < c.gateEdge : wf >= c.gateEdge;
    return frame;
}

template <typename SampleType>
forcedinline float Whirlcut<SampleType>::sliceStep (float x, int channel, const SliceFrame& frame) noexcept
{
    const auto p = (size_t) (channel & 1);

    mainDelayBuffer.getWritePointer (channel)[writePosition] = x;

    float v;

    if (! frame.crossing)
        v = readDelay (channel, frame.brakePosition);
    else
        v = midFade[p].process (readDelay (channel, frame.brakePosition), readDelay (channel, frame.spinPosition));

    v = FastMath::tanh (saturationDrive * v);

    if (! frame.gateBypassed)
        v = frame.gateOpen ? gateOpenFade[p].process (x, v) : gateCloseFade[p].process (v, x);

    return applyOnOff (v, channel);
}

template <typename SampleType>
forcedinline void Whirlcut<SampleType>::gainStagesOnly (float* const* data, int channels, int i, Stages& local) const noexcept
{
    // One sample whose wet signal is the dry signal itself.
    const auto inGain = local.input (input);
    const auto m = local.mix (mix);
    const auto outGain = local.output (output);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto dry = softClip (data[ch][i] * inGain);
        data[ch][i] = outputStage (dry, dry, m, outGain);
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
int Whirlcut<SampleType>::processDrySamples (float* const* data, int channels, int start, int end) noexcept
{
    // The offset and pass-through phases while wetEqualsDry(): the same steps as
    // the general loop, with the cycle counters kept in registers. Stops at the
    // first sample that needs more (a cycle boundary, the slice, On switched off).
    const auto sliceDone = writePosition >= mainDelayBuffer.getNumSamples() - 1;
    const auto offsetScale = static_cast<float> (cycleLength - 1);
    auto local = stages;
    auto counter = cycleCounter;
    auto waited = offsetCounter;
    auto i = start;

    for (; i < end; ++i)
    {
        if (counter >= cycleLength || ! on)
            break;

        const auto waiting = local.offset (offset) * offsetScale > static_cast<float> (waited);

        if (! (waiting || sliceDone))
            break;

        if (waiting)
            ++waited;

        gainStagesOnly (data, channels, i, local);
        ++counter;
    }

    stages = local;
    cycleCounter = counter;
    offsetCounter = waited;
    return i;
}

template <typename SampleType>
void Whirlcut<SampleType>::process (juce::AudioBuffer<SampleType>& buffer, double hostBpm, bool isPlaying) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto channels = std::min (numChannels, buffer.getNumChannels());
    auto* const* data = buffer.getArrayOfWritePointers();

    if (! isPlaying)
    {
        _resetCycle();

        auto local = stages;

        for (int i = 0; i < numSamples; ++i)
            gainStagesOnly (data, channels, i, local);

        stages = local;
        return;
    }

    const auto tempo = validTempo (hostBpm);
    const auto tempoKey = static_cast<int> (tempo * 100.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        // After the first sample the tempo is settled for this call.
        if (i > 0 && wetEqualsDry (channels))
        {
            i = processDrySamples (data, channels, i, numSamples);

            if (i == numSamples)
                break;
        }

        if (cycleCounter >= cycleLength)
            _resetCycle();

        if (static_cast<int> (bpm * 100.0f) != tempoKey)
            bpm = tempo;

        const auto n = mainDelayBuffer.getNumSamples();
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
            const auto frame = makeSliceFrame();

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
