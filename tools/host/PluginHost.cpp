#include "PluginHost.h"

#include "CommandLine.h"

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

    // A bundle is a folder (or a single module file): a device or a pipe in
    // its place, or in the place of its module, would be opened as a library
    // and waited on for ever.
    for (const auto& part : { bundle, moduleFile (bundle), moduleBinary (bundle) })
        if (CommandLine::isNeitherFileNorFolder (part))
            throw Failure (("cannot load " + part.getFullPathName() + ": not a regular file or a folder").toStdString());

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

#if JUCE_PLUGINHOST_LV2
std::unique_ptr<juce::AudioPluginInstance> loadLV2 (const juce::File& folder, const juce::String& uri, double sampleRate, int blockSize)
{
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, true);
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, uri);

    if (types.isEmpty())
        throw Failure (("no LV2 plug-in " + uri + " in " + folder.getFullPathName()).toStdString());

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        throw Failure (("could not load " + uri + ": " + error).toStdString());

    return instance;
}
#endif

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

namespace
{
/** Where each change of a bar map starts, in quarter notes. */
std::vector<double> changeStarts (const std::vector<BarMap::Change>& changes)
{
    std::vector<double> starts (changes.size(), 0.0);

    for (size_t i = 1; i < changes.size(); ++i)
        starts[i] = starts[i - 1] + (double) (changes[i].fromBar - changes[i - 1].fromBar) * BarMap::lengthOf (changes[i - 1].signature);

    return starts;
}
} // namespace

BarMap::Bar BarMap::barAt (double quarterNotes) const
{
    const auto starts = changeStarts (changes);
    constexpr auto onTheLine = 1.0e-6;
    size_t i = 0;

    while (i + 1 < changes.size() && starts[i + 1] <= quarterNotes + onTheLine)
        ++i;

    const auto length = lengthOf (changes[i].signature);
    const auto into = (juce::int64) std::floor ((quarterNotes + onTheLine - starts[i]) / length);
    return bar (changes[i].fromBar + into);
}

BarMap::Bar BarMap::bar (juce::int64 number) const
{
    const auto starts = changeStarts (changes);
    size_t i = 0;

    while (i + 1 < changes.size() && changes[i + 1].fromBar <= number)
        ++i;

    Bar b;
    b.signature = changes[i].signature;
    b.length = lengthOf (b.signature);
    b.start = starts[i] + (double) (number - changes[i].fromBar) * b.length;
    b.number = number;
    return b;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RunningTransport::getPosition() const
{
    const auto bar = bars.barAt (ppq);
    PositionInfo info;
    info.setBpm (tempoAt());
    info.setIsPlaying (playing);
    info.setTimeInSamples (samplePosition);
    info.setTimeInSeconds ((double) samplePosition / sampleRate);
    info.setTimeSignature (bar.signature);

    if (givesSongPosition)
    {
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (bar.start);
        info.setBarCount (bar.number);
        info.setIsLooping (isLooping());

        if (isLooping())
            info.setLoopPoints (LoopPoints { loopStart, loopEnd });
    }

    return info;
}

double RunningTransport::tempoAt (double samplesFromNow) const noexcept
{
    if (! ramps())
        return bpm;

    const auto t = juce::jlimit (0.0, 1.0, ((double) elapsed + samplesFromNow) / (double) rampSamples);
    return bpm + (endBpm - bpm) * t;
}

double RunningTransport::quarterNotesBetween (double from, double to) const noexcept
{
    // The integral of the tempo over the samples: level before the ramp and
    // after it, a straight line along it.
    const auto ramp = (double) rampSamples;
    const auto beatsTo = [&] (double s)
    {
        if (s <= 0.0)
            return bpm * s;
        if (s <= ramp)
            return bpm * s + (endBpm - bpm) * s * s / (2.0 * ramp);
        return (bpm + endBpm) * ramp / 2.0 + endBpm * (s - ramp);
    };

    return (beatsTo (to) - beatsTo (from)) / (60.0 * sampleRate);
}

void RunningTransport::locate (double quarterNotes)
{
    ppq = quarterNotes;
    samplePosition = (juce::int64) std::llround (ppq * samplesPerQuarterNote());
}

bool RunningTransport::reachedLoopEnd (double position, double samplesFromNow) const noexcept
{
    // Within a millionth of a sample of the end counts as reaching it.
    return (loopEnd - position) * samplesPerQuarterNote (samplesFromNow) <= 1.0e-6;
}

void RunningTransport::advance (int numSamples)
{
    const auto before = ppq;
    samplePosition += numSamples;

    if (ramps())
        ppq += quarterNotesBetween ((double) elapsed, (double) (elapsed + numSamples));
    else
        ppq += numSamples / samplesPerQuarterNote();

    elapsed += numSamples;

    if (isLooping() && before < loopEnd && reachedLoopEnd (ppq, 0.0))
        locate (loopStart + std::fmod (std::max (0.0, ppq - loopEnd), loopEnd - loopStart));
}

int RunningTransport::samplesBeforeLoopEnd (int numSamples) const
{
    if (! isLooping() || ppq >= loopEnd)
        return numSamples;

    if (! ramps())
    {
        // The first sample whose position is at or past the loop's end.
        const auto toEnd = std::ceil ((loopEnd - ppq) * samplesPerQuarterNote() - 1.0e-6);
        return (int) juce::jlimit (1.0, (double) std::max (1, numSamples), toEnd);
    }

    // The fewest samples after which advance() finds the end reached.
    const auto reachedAfter = [&] (int n)
    { return reachedLoopEnd (ppq + quarterNotesBetween ((double) elapsed, (double) (elapsed + n)), n); };

    if (numSamples <= 1 || ! reachedAfter (numSamples))
        return std::max (1, numSamples);

    int low = 0, high = numSamples; // not reached after low, reached after high

    while (high - low > 1)
    {
        const auto mid = low + (high - low) / 2;
        (reachedAfter (mid) ? high : low) = mid;
    }

    return high;
}

double RunningTransport::samplesUntil (double quarterNotes) const
{
    if (! ramps())
        return (quarterNotes - ppq) * samplesPerQuarterNote();

    // The quarter notes played grow with the samples: halve the span that
    // holds the answer, from one that surely does (at the slowest tempo).
    const auto beats = quarterNotes - ppq;
    const auto slowest = 60.0 / std::min (bpm, endBpm) * sampleRate;
    auto low = -std::abs (beats) * slowest - 1.0, high = std::abs (beats) * slowest + 1.0;
    const auto now = (double) elapsed;

    for (int i = 0; i < 200 && high - low > 1.0e-7; ++i)
    {
        const auto mid = 0.5 * (low + high);
        (quarterNotesBetween (now, now + mid) < beats ? low : high) = mid;
    }

    return 0.5 * (low + high);
}
} // namespace PluginHost
