#pragma once

#include "CrossFader.h"
#include "CycleClock.h"
#include "NoteValues.h"
#include "TurntableSlice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The turntable effect.

    While the host transport plays, every cycle of `refresh` note values it waits
    for the Offset part of the cycle, captures a slice of `speed` note values into
    the main delay buffer and plays it back as a record that brakes and then
    spins up again from the start of the slice; the rest of the cycle passes the
    input through. Input and output gain stages with soft clipping frame it.

    It composes the two halves of the gesture: the clock says where the cycles
    and their slices fall (CycleClock), the slice makes their sound
    (TurntableSlice); around them the gain stages and the On/Off fades.

    The ten parameter fields are plain values of the audio thread: the processor
    writes them at the start of each block, before process().
*/
template <typename SampleType>
class Whirlcut final
{
public:
    Whirlcut() = default;

    /** Sizes the engine for a sample rate and channel count and starts a new
        cycle. Reserves the slice storage for the longest slice any Speed needs
        in any bar at any tempo from `minimumReservedTempo` up, so that
        processing never allocates at those tempi. A sample rate that is not a positive number
        leaves the engine passing the signal through the gain stages only. */
    void prepare (float newSampleRate, int newNumChannels);

    /** Has the slice storage backed with memory for the longest slice the
        current Speed plays at any tempo from `minimumReservedTempo` up (or at
        the tempo held, if slower), so that the audio thread takes no page from
        the system for it. Set-up only: prepare() calls it, and the processor
        again once it has given the engine the parameters. */
    void populateStorage() noexcept;

    /** The longest slice a Speed plays at any tempo from `minimumReservedTempo`
        up (or at the tempo held, if slower), in the current bar. */
    int slowestSlice (int speedIndex) const noexcept;

    /** Asks for the slice storage that the current Speed and bar need to be
        backed (see SliceStorage::request); every block does. */
    void requestStorage() noexcept;

    using Transport = CycleClock::Transport;
    using Meter = CycleClock::Meter;

    /** Processes one block in place. */
    void process (juce::AudioBuffer<SampleType>& buffer, const Transport& transport) noexcept;

    /** Processes one block in place, with cycles counted from the start of play. */
    void process (juce::AudioBuffer<SampleType>& buffer, double hostBpm, bool isPlaying) noexcept
    {
        process (buffer, Transport { hostBpm, isPlaying, std::nullopt, std::nullopt });
    }

    /** Length of a note value in samples at the current tempo and sample rate. */
    int noteLength (int index) const noexcept { return clock.noteLength (index); }

    /** Sizes the slice storage for the slice and rewinds it; a slice still
        playing ends first (its tail fades out). Constant work: the samples of
        an earlier slice are not cleared but never read (see SliceStorage), so a
        cycle boundary costs the same whatever the slice length. */
    void _resetMainDelayBuffer();
    /** Starts a cycle from its beginning, with a new slice. */
    void _resetCycle();

    /** What a read of the slice storage sees: the sample this cycle's slice
        wrote at that index, or 0 where it has not written yet. */
    float delaySample (int channel, int index) const noexcept { return turntable.delaySample (channel, index); }

    static float decibelsToGain (float dB) noexcept;
    static float softClip (float v) noexcept;

    /** Seconds over which Input, Mix, Output, Depth and Shape move to a new setting. */
    static constexpr double rampTime = 0.02;
    static constexpr double curveRampTime = 0.1;

    static constexpr float minimumTempo = CycleClock::minimumTempo;
    static constexpr float maximumTempo = CycleClock::maximumTempo;
    /** Below this tempo a long slice may need more storage than `prepare` reserved. */
    static constexpr float minimumReservedTempo = 30.0f;
    static constexpr double maximumPosition = CycleClock::maximumPosition;

    //==============================================================================
    float sampleRate = 44100.0f;
    int numChannels = 0;

    bool on = true;
    int speed = 7;
    int refresh = 16;
    float depth = 100.0f;
    float shape = 50.0f;
    float offset = 0.0f;
    float slice = 0.0f;
    float input = 0.0f;
    float mix = 100.0f;
    float output = 0.0f;

    /** Where the cycles fall: the tempo, the cycle's counters, the grid. */
    CycleClock clock;
    /** The slice's sound: its storage, voices, gate and fades. */
    TurntableSlice turntable;

    /** The On switch's fade of the turntable signal in and out, per channel
        of a pair; it turns back from where it is. */
    std::array<LevelFade, 2> onOff;

    /** Whether prepare() may choose the processor's wider instructions (AVX2)
        for the hot loops; false keeps the baseline build, which gives the
        same samples. */
    bool fastPaths = true;
    /** The build of the hot loops prepare() chose. */
    VectorPath activeVectorPath() const noexcept { return vectorPath; }

    static constexpr std::array<float, 20> noteBeats = NoteValues::beats;

private:
    void useStorage (int length) noexcept;
    int longestSlice() const noexcept;

    /** The settings that would step if they jumped, for the next sample: the
        gain stages' values, and Depth and Shape (which move where the slice
        is read). Each moves to a new setting over `rampTime`. */
    struct Ramped
    {
        float input, mix, output, depth, shape;
    };
    void takeRamped() noexcept;
    Ramped nextRamped() noexcept;
    bool ramping() const noexcept;

    bool wetEqualsDry (int channels) const noexcept;
    int processDrySamples (float* const* data, int channels, int start, int end) noexcept;
    int processSliceSamples (float* const* data, int channels, int start, int end) noexcept;
    int processRuns (float* const* data, int channels, int start, int end) noexcept;
    float applyOnOff (float value, int channel) noexcept;
    static float outputStage (float dry, float wet, float mixFraction, float gain) noexcept;
    void processStopped (float* const* data, int channels, int numSamples) noexcept;
    void gainStagesOnly (float* const* data, int channels, int start, int count) noexcept;
    int remainingInSlice() const noexcept;

    /** Whether the last block was played (unknown: no block since prepare). */
    enum class TransportState
    {
        unknown,
        stopped,
        playing
    };
    TransportState lastTransport = TransportState::unknown;

    /** The gain of a decibel value, recomputed only when the value changes. */
    struct Decibels
    {
        float operator() (float dB) noexcept
        {
            if (dB != key)
            {
                key = dB;
                gain = decibelsToGain (dB);
            }

            return gain;
        }

        float key = 0.0f, gain = 1.0f;
    };

    /** What the gain stages derive from the parameter fields. */
    struct Stages
    {
        Decibels input, output;
        Percent mix, offset;
    };

    Stages stages;
    std::array<juce::SmoothedValue<float>, 5> ramps; // as in Ramped
    bool rampsTaken = false; // since prepare
    VectorPath vectorPath = VectorPath::baseline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Whirlcut)
};
