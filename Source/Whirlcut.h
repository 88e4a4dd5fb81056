#pragma once

#include "CrossFader.h"
#include "NoteValues.h"
#include "SliceStorage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <optional>

/** The turntable effect.

    While the host transport plays, every cycle of `refresh` note values it waits
    for the Offset part of the cycle, captures a slice of `speed` note values into
    the main delay buffer and plays it back as a record that brakes and then
    spins up again from the start of the slice; the rest of the cycle passes the
    input through. Input and output gain stages with soft clipping frame it.

    Where the host gives its song position, cycle boundaries fall on its grid:
    where the position, in quarter notes from the song's start, is a whole
    multiple of the Refresh length. Playback that starts inside a cycle, or a
    position that jumps (a loop, a locate), joins that grid at once. Without a
    position the cycles count from the start of play.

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
        at any tempo from `minimumReservedTempo` up, so that processing never
        allocates at those tempi. A sample rate that is not a positive number
        leaves the engine passing the signal through the gain stages only. */
    void prepare (float newSampleRate, int newNumChannels);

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
    };

    /** Processes one block in place. */
    void process (juce::AudioBuffer<SampleType>& buffer, const Transport& transport) noexcept;

    /** Processes one block in place, with cycles counted from the start of play. */
    void process (juce::AudioBuffer<SampleType>& buffer, double hostBpm, bool isPlaying) noexcept
    {
        process (buffer, Transport { hostBpm, isPlaying, std::nullopt });
    }

    /** Length of a note value in samples at the current tempo and sample rate. */
    int noteLength (int index) const noexcept;

    /** Sizes the slice storage for the slice and rewinds it. Constant work: the
        samples of an earlier slice are not cleared but never read (see
        SliceStorage), so a cycle boundary costs the same whatever the slice
        length. */
    void _resetMainDelayBuffer();
    void _resetCycle();

    /** What a read of the slice storage sees: the sample this cycle's slice
        wrote at that index, or 0 where it has not written yet. */
    float delaySample (int channel, int index) const noexcept;

    static float decibelsToGain (float dB) noexcept;
    static float softClip (float v) noexcept;

    static constexpr float minimumTempo = 1.0f;
    static constexpr float maximumTempo = 1000.0f;
    /** Below this tempo a long slice may need more storage than `prepare` reserved. */
    static constexpr float minimumReservedTempo = 30.0f;
    /** Song positions at or beyond this many quarter notes (either side of the
        song's start: years of music) are taken as no position; below it a
        double holds a position to well within half a sample. */
    static constexpr double maximumPosition = 1.0e9;

    //==============================================================================
    float sampleRate = 44100.0f;
    int numChannels = 0;
    float bpm = 120.0f;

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

    /** The current slice; it grows below the reserved tempo, possibly on the
        audio thread, and a failure there shortens the slice to what fits. */
    SliceStorage storage;
    /** How far the slice has got: the next index it writes (length - 1 once done). */
    int writePosition = 0;
    int cycleLength = 0;
    int cycleCounter = 0;
    int offsetCounter = 0;

    /** The current cycle on the host's grid, in quarter notes; valid while
        `onGrid`. */
    double cycleStart = 0.0, cycleEnd = 0.0;
    /** Where the next block starts if the host's position runs on. */
    double expectedPosition = 0.0;
    bool onGrid = false;

    std::array<CrossFader, 2> midFade, gateOpenFade, gateCloseFade, onFade, offFade;

    static constexpr std::array<float, 20> noteBeats = NoteValues::beats;

private:
    /** Per-sample values of the slice step that all channels share. */
    struct SliceFrame
    {
        float brakePosition, spinPosition;
        bool crossing, gateBypassed, gateOpen;
        float endWeight; // towards the dry sample as the slice ends

    };

    void updateSliceConstants() noexcept;
    SliceFrame frameAt (int writeIndex) const noexcept;
    float sliceStep (float x, int channel, const SliceFrame& frame) noexcept;
    static float endFadeWeight (int remaining, int fadeLength) noexcept;
    void startClosedGateDry (bool gateClosedAtStart) noexcept;
    static float handBack (float turntable, float dry, float weight) noexcept;
    float readDelay (int channel, float position) const noexcept;
    void useStorage (int length) noexcept;
    int longestSlice() const noexcept;

    bool wetEqualsDry (int channels) const noexcept;
    int processDrySamples (float* const* data, int channels, int start, int end) noexcept;
    static int waitingSamples (float offsetSamples, int waited, int limit) noexcept;
    int processSliceSamples (float* const* data, int channels, int start, int end) noexcept;
    int processRuns (float* const* data, int channels, int start, int end) noexcept;
    float applyOnOff (float value, int channel) noexcept;
    static float outputStage (float dry, float wet, float mixFraction, float gain) noexcept;
    float validTempo (double hostBpm) const noexcept;
    void takeTempo (float tempo) noexcept;
    void processStopped (float* const* data, int channels, int numSamples) noexcept;
    void startNextCycle() noexcept;
    double samplesPerBeat() const noexcept;
    double gridEndAfter (double start) const noexcept;
    void followGrid (double position, int numSamples) noexcept;
    void joinGrid (double position) noexcept;

    /** Whether the last block was played (unknown: no block since prepare). */
    enum class TransportState
    {
        unknown,
        stopped,
        playing
    };
    TransportState lastTransport = TransportState::unknown;

    /** value / 100, divided again only when the value changes. */
    struct Percent
    {
        float operator() (float value) noexcept
        {
            if (value != key)
            {
                key = value;
                quotient = value / 100.0f;
            }

            return quotient;
        }

        float key = 0.0f, quotient = 0.0f;
    };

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

    /** What the slice step derives from the slice length, the sample rate and
        Depth, Shape and Slice, kept until one of them changes. */
    struct SliceConstants
    {
        struct Key
        {
            int length = -1;
            float rate = 0.0f, depth = 0.0f, shape = 0.0f, slice = 0.0f;

            bool operator== (const Key& o) const noexcept
            {
                return length == o.length && rate == o.rate && depth == o.depth && shape == o.shape && slice == o.slice;
            }
        };

        void update (int length, float rate, float depthValue, float shapeValue, float sliceValue, Percent& depthPercent, Percent& shapePercent, Percent& slicePercent) noexcept;

        Key key;
        float nf = 0.0f, half = 0.0f, s = 0.0f, d = 0.0f, k = 0.0f, fixedBrakePosition = 0.0f, gateEdge = 0.0f;
        int fadeStart = 0, endFadeLength = 0;
        bool gateBypassed = false, gateBelow = false;
    };

    SliceConstants sliceConstants;

    /** The braking and spin-up read positions at a write position. */
    struct Positions
    {
        float brake, spin;
    };

    static Positions positionsAt (const SliceConstants& constants, int writeIndex) noexcept;

    void gainStagesOnly (float* const* data, int channels, int start, int count) noexcept;
    Percent depthPercent, shapePercent, slicePercent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Whirlcut)
};
