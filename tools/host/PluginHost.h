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

/** The transport a DAW runs while it plays: playing at a fixed tempo. */
struct RunningTransport final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override;

    double bpm = 120.0, sampleRate = 44100.0;
    bool playing = true;
    juce::int64 samplePosition = 0;
};
} // namespace PluginHost
