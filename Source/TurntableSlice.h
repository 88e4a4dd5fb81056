#pragma once

#include "CrossFader.h"
#include "FastMath.h"
#include "VectorPath.h"
#include "SliceStorage.h"

#include <array>
#include <vector>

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

/** The sound of one slice: captured into the storage as it is played back,
    a braking voice that falls behind the input and, from the middle, a
    spin-up voice that restarts from the slice's first sample; the midpoint
    crossfade, the saturation, the gate (Slice) and the hand back to the track
    over the slice's last 10 ms.

    A slice that has to stop before its end (the transport stops, the position
    jumps, the cycle ends early) becomes a tail: its voices play on for up to
    10 ms from a copy of what they still read, fading into the dry signal,
    while the next slice may already use the storage. Tails of slices ended
    close together play on side by side. It knows nothing of the
    cycle: the engine says where the cycle ends.
*/
class TurntableSlice final
{
public:
    TurntableSlice();

    /** Sizes the tails for a sample rate and channel count; the storage is the
        engine's to size. */
    void prepare (float sampleRate, int channels);

    /** Starts a slice of the storage's current length (end the last one first). */
    void start() noexcept;

    /** Ends the slice where it is: it becomes a tail. */
    void endEarly() noexcept;

    /** Marks the slice as done without playing it (dry to the cycle's end). */
    void finish() noexcept;

    bool done() const noexcept { return writePosition >= storage.getNumSamples() - 1; }
    bool tailPlaying() const noexcept { return tailsPlaying > 0; }

    /** Takes Depth, Shape and Slice; recomputes what depends on them only when
        they (or the slice length) change. */
    void update (float depth, float shape, float slice) noexcept;

    /** One sample of the slice, all channels alike: returns what the channels'
        steps share. `remaining` counts the samples left to the slice's end or
        the cycle's, whichever comes first. */
    struct Frame
    {
        float brakePosition, spinPosition, endWeight;
        bool crossing, gateBypassed, gateOpen;
    };

    Frame beginSample (int remaining) noexcept;
    /** Captures a dry sample of a channel and returns the turntable signal. */
    float step (float x, int channel, const Frame& frame) noexcept;
    void endSample() noexcept { ++writePosition; }

    /** The tails' signal for a channel's dry sample (each tail's difference
        from the dry sample, added), and their next sample. */
    float tailStep (float x, int channel) noexcept;
    void endTailSample() noexcept;

    /** Tails that can play at once: slices ended early within 10 ms of each
        other each fade out in full, up to this many; one more takes the
        place of the tail nearest its end. */
    static constexpr int maximumTails = 8;

    static constexpr int chunkSize = 64;

    /** The slice's next `count` samples (at most chunkSize, up to the end of
        the slice), a channel at a time for up to two channels, in the same
        steps as step(): dry[ch][j] in, wet[ch][j] out. Returns false, doing
        nothing, where the per-sample steps are needed (the end fade moved off
        the slice's own end, more than two channels). */
    bool playChunk (const float* const* dry, float* const* wet, int channels, int count, int remaining) noexcept;

    /** What a read of the storage sees: the sample this slice wrote at that
        index, or 0 where it has not written yet. */
    float delaySample (int channel, int index) const noexcept { return storage.sampleAt (channel, index, writePosition); }

    static constexpr float saturationDrive = 1.4125375f; // 10^0.15, about +3 dB into the tanh
    static constexpr float gateBypassValue = 0.005f;

    /** The build of the chunk loop to run; the engine chooses it. */
    VectorPath vectorPath = VectorPath::baseline;

    /** The current slice; the engine sizes it. */
    SliceStorage storage;
    /** How far the slice has got: the next index it writes (length - 1 once done). */
    int writePosition = 0;
    std::array<CrossFader, 2> midFade;
    std::array<LevelFade, 2> gate;

private:
    /** What the step derives from the slice length, the sample rate and
        Depth, Shape and Slice, kept until one of them changes. */
    struct Constants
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

        Key key;
        float nf = 0.0f, half = 0.0f, s = 0.0f, d = 0.0f, k = 0.0f, fixedBrakePosition = 0.0f, gateEdge = 0.0f;
        int fadeStart = 0;
        bool gateBypassed = false, gateBelow = false;

        bool gateOpenAt (int w) const noexcept
        {
            return gateBelow ? static_cast<float> (w) < gateEdge : static_cast<float> (w) >= gateEdge;
        }
    };

    /** The braking and spin-up read positions at a write position. */
    struct Positions
    {
        float brake, spin;
    };

    static Positions positionsAt (const Constants& constants, int writeIndex) noexcept;
    int endTarget (int remaining) const noexcept;

    /** The hand back to the track: exactly the dry sample at weight 1. */
    static float handBack (float turntable, float dry, float weight) noexcept { return turntable + (dry - turntable) * weight; }
    static float weightOf (int level, int fadeLength) noexcept { return static_cast<float> (level) / static_cast<float> (fadeLength); }

    /** A slice stopped early, playing on from windows copied out of the
        storage around where its two voices read. */
    struct Tail
    {
        Constants constants;
        int length = 0, position = 0, level = 0; // level 0: silent
        std::array<CrossFader, 2> midFade;
        std::array<LevelFade, 2> gate;
        std::array<int, 2> base {}; // the storage index of each window's first sample
        int window = 0; // samples per voice and channel
        std::vector<float> samples; // channel, voice, sample

        float* windowOf (int channel, int voice) noexcept { return samples.data() + ((size_t) channel * 2 + (size_t) voice) * (size_t) window; }
        float read (int channel, int voice, float position) noexcept;
        /** The tail's signal for a channel's dry sample. */
        float step (float x, int channel, int fadeLength) noexcept;
    };

    void startTail() noexcept;
    Tail& tailToStart() noexcept;

    Constants constants;
    Percent depthPercent, shapePercent, slicePercent;
    float rate = 44100.0f;
    int fadeLength = 441;
    int endLevel = 0; // how far the hand back has got (of fadeLength)
    int channelCount = 0;
    std::array<Tail, maximumTails> tails;
    int tailsPlaying = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableSlice)
};

//==============================================================================
// The per-sample steps, inline: the engine calls them for every sample where
// the runs of samples do not apply (fades, Off, the tail).

forcedinline TurntableSlice::Positions TurntableSlice::positionsAt (const Constants& c, int w) noexcept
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


inline int TurntableSlice::endTarget (int remaining) const noexcept
{
    // The slice hands back to the track over its last 10 ms, ending where the
    // track goes on: the spin-up voice, by then above the track's pitch and a
    // quarter of the slice behind it, would otherwise snap to the dry sample.
    return remaining < fadeLength ? fadeLength - std::max (0, remaining) : 0;
}


forcedinline TurntableSlice::Frame TurntableSlice::beginSample (int remaining) noexcept
{
    const auto& c = constants;
    const auto positions = positionsAt (c, writePosition);

    // The hand back follows the end one step a sample: an end that moves
    // (the cycle grows or shrinks) never makes it step.
    const auto target = endTarget (remaining);

    if (writePosition == 0)
        endLevel = target;
    else
        endLevel += target > endLevel ? 1 : (target < endLevel ? -1 : 0);

    return { positions.brake, positions.spin, endLevel > 0 ? weightOf (endLevel, fadeLength) : 0.0f,
             writePosition >= c.fadeStart, c.gateBypassed, c.gateOpenAt (writePosition) };
}


forcedinline float TurntableSlice::step (float x, int channel, const Frame& frame) noexcept
{
    const auto p = (size_t) (channel & 1);

    // Captured before any read, so a read at the write position returns x.
    storage.getWritePointer (channel)[writePosition] = x;

    auto v = storage.read (channel, frame.brakePosition, writePosition);

    if (frame.crossing)
        v = midFade[p].process (v, storage.read (channel, frame.spinPosition, writePosition));

    v = FastMath::tanh (saturationDrive * v);

    if (! frame.gateBypassed)
        v = gate[p].process (frame.gateOpen, x, v);
    else
        gate[p].follow (1);

    if (frame.endWeight > 0.0f)
        v = handBack (v, x, frame.endWeight);

    return v;
}
