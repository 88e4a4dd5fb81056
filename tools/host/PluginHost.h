#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>
#include <vector>

namespace PluginHost
{
/** Why loading or driving a plug-in failed, in words for the user. */
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** What a host on this platform opens of a VST3 bundle: the bundle itself,
    or on Windows the module inside it. */
juce::File moduleFile (const juce::File& bundle);

/** The shared library inside a VST3 bundle for this platform. */
inline juce::File moduleBinary (const juce::File& bundle)
{
#if JUCE_WINDOWS
    return bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
#else
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
#endif
}

/** Loads the first plug-in of a VST3 bundle the way a DAW does. */
std::unique_ptr<juce::AudioPluginInstance> loadVST3 (const juce::File& bundle, double sampleRate, int blockSize);

#if JUCE_PLUGINHOST_LV2
/** The LV2 plug-in of that URI, found in a folder of LV2 bundles, as an LV2
    host loads it. */
std::unique_ptr<juce::AudioPluginInstance> loadLV2 (const juce::File& folder, const juce::String& uri, double sampleRate, int blockSize);
#endif

/** The plug-in's parameter of this name (exact), or nullptr. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name);

/** Runs the message loop of this (the message) thread for a while, as a host's
    event loop does; a hosted plug-in's editor is driven by it too. */
void runMessageLoop (int milliseconds);

/** The song's bars as a DAW's time-signature track holds them: a signature
    from the song's start, and others from given bars on. Bars are numbered
    from 0, the song's first bar (a DAW's bar 1), which starts at quarter note
    0; bars before it (a pre-roll) have the first signature. */
struct BarMap
{
    struct Change
    {
        juce::AudioPlayHead::TimeSignature signature;
        juce::int64 fromBar = 0; ///< the first bar with this signature
    };

    struct Bar
    {
        juce::AudioPlayHead::TimeSignature signature;
        double start = 0.0, length = 4.0; ///< in quarter notes
        juce::int64 number = 0;
    };

    /** Bar lengths in quarter notes: numerator x 4 / denominator. */
    static double lengthOf (juce::AudioPlayHead::TimeSignature signature) noexcept
    {
        return signature.numerator * 4.0 / signature.denominator;
    }

    /** The bar a song position lies in (a position within a millionth of a
        quarter note before a bar line counts as on it). */
    Bar barAt (double quarterNotes) const;

    /** The bar of this number. */
    Bar bar (juce::int64 number) const;

    /** In the order of their bars, the first from bar 0; 4/4 throughout
        unless told otherwise. */
    std::vector<Change> changes { Change {} };
};

/** The transport a DAW runs while it plays: at a fixed tempo or one that
    moves in a straight line over a given number of samples, with a song
    position in quarter notes, the bars of a BarMap and, if asked for, a loop.

    A caller either sets `samplePosition` itself before each block, or calls
    `advance` after each block, which moves the song position on (and back to
    the loop's start when it reaches the loop's end). To have the jump land on
    the exact sample, split a block at `samplesBeforeLoopEnd`. */
struct RunningTransport final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override;

    /** Puts the song position at `quarterNotes` (negative is a pre-roll);
        `samplePosition` follows it at the tempo of the moment. */
    void locate (double quarterNotes);

    /** Moves the transport on by `numSamples`. Reaching the loop's end (from
        before it) jumps back to the loop's start, keeping what ran past the
        end, so that every pass of the loop is as long as the loop. */
    void advance (int numSamples);

    /** How many of the next `numSamples` samples play before the position
        reaches the loop's end: `numSamples` when it does not within them,
        never less than 1. */
    int samplesBeforeLoopEnd (int numSamples) const;

    /** Samples (a fraction of one included) from the next block's first
        sample until the position, running on without a loop, reaches
        `quarterNotes`; negative for a position behind it. */
    double samplesUntil (double quarterNotes) const;

    bool isLooping() const noexcept { return loopEnd > loopStart; }
    bool ramps() const noexcept { return rampSamples > 0 && endBpm != bpm; }

    /** The tempo `samplesFromNow` samples after the next block's first sample. */
    double tempoAt (double samplesFromNow = 0.0) const noexcept;
    double samplesPerQuarterNote (double samplesFromNow = 0.0) const noexcept { return 60.0 / tempoAt (samplesFromNow) * sampleRate; }

    /** The tempo at the first sample played, and, over the first
        `rampSamples` samples played (if any), the one it moves to in a
        straight line in time, loops or not. */
    double bpm = 120.0, endBpm = 120.0;
    juce::int64 rampSamples = 0;
    double sampleRate = 44100.0;
    bool playing = true;
    juce::int64 samplePosition = 0;
    /** Samples played since the start. */
    juce::int64 elapsed = 0;

    /** The song position at the next block's first sample, in quarter notes,
        and whether the play head gives it (and the bar start) at all. */
    double ppq = 0.0;
    bool givesSongPosition = true;

    /** The loop, in quarter notes; no loop unless loopEnd > loopStart. */
    double loopStart = 0.0, loopEnd = 0.0;

    BarMap bars;

private:
    /** Quarter notes played from sample `from` to sample `to` of the ramp,
        both counted from the first sample played. */
    double quarterNotesBetween (double from, double to) const noexcept;
    bool reachedLoopEnd (double position, double samplesFromNow) const noexcept;
};
} // namespace PluginHost
