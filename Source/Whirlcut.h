#pragma once

#include "CrossFader.h"
#include "RelaxedAtomic.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The turntable effect.

    While the host transport plays, every cycle of `refresh` note values it waits
    for the Offset part of the cycle, captures a slice of `speed` note values into
    the main delay buffer and plays it back as a record that brakes and then
    spins up again from the start of the slice; the rest of the cycle passes the
    input through. Input and output gain stages with soft clipping frame it.

    The ten parameter fields are written by the processor on any thread and read
    here on the audio thread, sample by sample.
*/
template <typename SampleType>
class Whirlcut final
{
public:
    Whirlcut() = default;

    /** Sizes the engine for a sample rate and channel count and starts a new
        cycle. Reserves the delay buffer for the longest slice any Speed needs at
        any tempo from `minimumReservedTempo` up, so that processing never
        allocates at those tempi. A sample rate that is not a positive number
        leaves the engine passing the signal through the gain stages only. */
    void prepare (float newSampleRate, int newNumChannels);

    /** Processes one block in place. `hostBpm` is the host tempo (a tempo that
        is not a positive number keeps the last valid one; valid tempi are limited
        to minimumTempo..maximumTempo). */
    void process (juce::AudioBuffer<SampleType>& buffer, double hostBpm, bool isPlaying) noexcept;

    /** Length of a note value in samples at the current tempo and sample rate. */
    int noteLength (int index) const noexcept;

    void _resetMainDelayBuffer();
    void _resetCycle();

    static float decibelsToGain (float dB) noexcept;
    static float softClip (float v) noexcept;

    static constexpr float minimumTempo = 1.0f;
    static constexpr float maximumTempo = 1000.0f;
    /** Below this tempo a long slice may need more storage than `prepare` reserved. */
    static constexpr float minimumReservedTempo = 30.0f;

    //==============================================================================
    float sampleRate = 44100.0f;
    int numChannels = 0;
    float bpm = 120.0f;

    RelaxedAtomic<bool> on { true };
    RelaxedAtomic<int> speed { 7 };
    RelaxedAtomic<int> refresh { 16 };
    RelaxedAtomic<float> depth { 100.0f };
    RelaxedAtomic<float> shape { 50.0f };
    RelaxedAtomic<float> offset { 0.0f };
    RelaxedAtomic<float> slice { 0.0f };
    RelaxedAtomic<float> input { 0.0f };
    RelaxedAtomic<float> mix { 100.0f };
    RelaxedAtomic<float> output { 0.0f };

    juce::AudioBuffer<SampleType> mainDelayBuffer;
    int writePosition = 0;
    int cycleLength = 0;
    int cycleCounter = 0;
    int offsetCounter = 0;

    std::array<CrossFader, 2> midFade, gateOpenFade, gateCloseFade, onFade, offFade;

    static constexpr std::array<float, 20> noteBeats {
        1.0f / 24.0f,
        1.0f / 16.0f,
        3.0f / 32.0f, // 1/64
        1.0f / 12.0f,
        1.0f / 8.0f,
        3.0f / 16.0f, // 1/32
        1.0f / 6.0f,
        1.0f / 4.0f,
        3.0f / 8.0f, // 1/16
        1.0f / 3.0f,
        1.0f / 2.0f,
        3.0f / 4.0f, // 1/8
        2.0f / 3.0f,
        1.0f,
        3.0f / 2.0f, // 1/4
        4.0f / 3.0f,
        2.0f,
        3.0f, // 1/2
        4.0f,
        8.0f // 1 BAR, 2 BARS
    };

private:
    /** Per-sample values of the slice step that all channels share. */
    struct SliceFrame
    {
        float brakePosition, spinPosition;
        bool crossing, gateBypassed, gateOpen;
    };

    SliceFrame makeSliceFrame() const noexcept;
    float sliceStep (float x, int channel, const SliceFrame& frame) noexcept;
    float readDelay (int channel, float position) const noexcept;
    float applyOnOff (float value, int channel) noexcept;
    float inputGain() noexcept;
    float outputGain() noexcept;
    float outputStage (float dry, float wet, float gain) const noexcept;
    float validTempo (double hostBpm) const noexcept;

    // Gains are recomputed only when their decibel field changes.
    float cachedInputDb = 0.0f, cachedInputGain = 1.0f;
    float cachedOutputDb = 0.0f, cachedOutputGain = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Whirlcut)
};
