#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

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

/** The plug-in's parameter of this name (exact), or nullptr. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name);

/** Runs the message loop of this (the message) thread for a while, as a host's
    event loop does; a hosted plug-in's editor is driven by it too. */
void runMessageLoop (int milliseconds);

/** The transport a DAW runs while it plays: playing at a fixed tempo in 4/4,
    with a song position in quarter notes and, if asked for, a loop.

    A caller either sets `samplePosition` itself before each block, or calls
    `advance` after each block, which moves the song position on (and back to
    the loop's start when it reaches the loop's end). To have the jump land on
    the exact sample, split a block at `samplesBeforeLoopEnd`. */
struct RunningTransport final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override;

    /** Puts the song position at `quarterNotes` (negative is a pre-roll);
        `samplePosition` follows it. */
    void locate (double quarterNotes);

    /** Moves the transport on by `numSamples`. Reaching the loop's end (from
        before it) jumps back to the loop's start, keeping what ran past the
        end, so that every pass of the loop is as long as the loop. */
    void advance (int numSamples);

    /** How many of the next `numSamples` samples play before the position
        reaches the loop's end: `numSamples` when it does not within them,
        never less than 1. */
    int samplesBeforeLoopEnd (int numSamples) const;

    bool isLooping() const noexcept { return loopEnd > loopStart; }
    double samplesPerQuarterNote() const noexcept { return 60.0 / bpm * sampleRate; }

    double bpm = 120.0, sampleRate = 44100.0;
    bool playing = true;
    juce::int64 samplePosition = 0;

    /** The song position at the next block's first sample, in quarter notes,
        and whether the play head gives it (and the bar start) at all. */
    double ppq = 0.0;
    bool givesSongPosition = true;

    /** The loop, in quarter notes; no loop unless loopEnd > loopStart. */
    double loopStart = 0.0, loopEnd = 0.0;
};
} // namespace PluginHost
