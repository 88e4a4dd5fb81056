#include "PluginHost.h"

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
    return info;
}
} // namespace PluginHost
