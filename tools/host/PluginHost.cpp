#include "PluginHost.h"

#include <cmath>

namespace juce
{
// The message loop's single step, which JUCE's Linux and Windows back ends define.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace PluginHost
{
juce::File moduleFile (const juce::File& bundle)
{
#if JUCE_WINDOWS
    // JUCE 7's Windows loader takes the module inside the bundle.
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
#endif
    return bundle;
}

std::unique_ptr<juce::AudioPluginInstance> loadVST3 (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        throw Failure (("no VST3 bundle at " + bundle.getFullPathName() + " (build the plug-in first, or pass --plugin)").toStdString());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, moduleFile (bundle).getFullPathName());

    if (types.isEmpty())
        throw Failure ((bundle.getFullPathName() + " holds no VST3 plug-in this host can load").toStdString());

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        throw Failure (("could not load " + bundle.getFullPathName() + ": " + error).toStdString());

    return instance;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;

    return nullptr;
}

void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        juce::Thread::sleep (5);
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RunningTransport::getPosition() const
{
    PositionInfo info;
    info.setBpm (bpm);
    info.setIsPlaying (playing);
    info.setTimeInSamples (samplePosition);
    info.setTimeInSeconds ((double) samplePosition / sampleRate);
    info.setTimeSignature (TimeSignature {});

    if (givesSongPosition)
    {
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setBarCount ((juce::int64) std::floor (ppq / 4.0));
        info.setIsLooping (isLooping());

        if (isLooping())
            info.setLoopPoints (LoopPoints { loopStart, loopEnd });
    }

    return info;
}

void RunningTransport::locate (double quarterNotes)
{
    ppq = quarterNotes;
    samplePosition = (juce::int64) std::llround (ppq * samplesPerQuarterNote());
}

void RunningTransport::advance (int numSamples)
{
    const auto before = ppq;
    samplePosition += numSamples;
    ppq += numSamples / samplesPerQuarterNote();

    // Within a millionth of a sample of the end counts as reaching it, as in
    // samplesBeforeLoopEnd.
    const auto reached = (loopEnd - ppq) * samplesPerQuarterNote() <= 1.0e-6;

    if (isLooping() && before < loopEnd && reached)
        locate (loopStart + std::fmod (std::max (0.0, ppq - loopEnd), loopEnd - loopStart));
}

int RunningTransport::samplesBeforeLoopEnd (int numSamples) const
{
    if (! isLooping() || ppq >= loopEnd)
        return numSamples;

    // The first sample whose position is at or past the loop's end.
    const auto toEnd = std::ceil ((loopEnd - ppq) * samplesPerQuarterNote() - 1.0e-6);
    return (int) juce::jlimit (1.0, (double) std::max (1, numSamples), toEnd);
}
} // namespace PluginHost
