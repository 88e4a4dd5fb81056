// whirlcut-render: plays an audio file through the built Whirlcut VST3 bundle,
// hosted exactly as a DAW hosts it, and writes the result and a picture of it.

#include "CommandLine.h"
#include "FactoryPresets.h"
#include "Options.h"
#include "PluginHost.h"
#include "PresetFile.h"
#include "PresetLibrary.h"
#include "TimeFrequency.h"
#include "Timeline.h"
#include "Waveform.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iostream>
#include <optional>
#include <tuple>

namespace
{
using PluginHost::Failure;

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100).equalsIgnoreCase (name.trim()))
            return p;

    juce::StringArray names;
    for (auto* p : plugin.getParameters())
        names.add (p->getName (100));

    throw Failure (("unknown parameter \"" + name + "\"; the plug-in has: " + names.joinIntoString (", ")).toStdString());
}

using PresetLibrary::stepTexts;

bool startsWithNumber (const juce::String& text)
{
    auto t = text.trimStart();
    if (t.startsWithChar ('+') || t.startsWithChar ('-'))
        t = t.substring (1);
    if (t.startsWithChar ('.'))
        t = t.substring (1);
    return t.isNotEmpty() && juce::CharacterFunctions::isDigit (t[0]);
}

/** Sets a parameter from text the way a host does: through the plug-in's own
    parsing. Refuses text the parameter cannot take instead of guessing. */
void setFromText (juce::AudioProcessorParameter& param, const juce::String& text)
{
    const auto trimmed = text.trim();
    float value = 0.0f;

    if (param.isDiscrete() || param.isBoolean())
    {
        const auto choices = stepTexts (param);
        auto index = -1;

        for (int i = 0; i < choices.size(); ++i)
            if (choices[i].equalsIgnoreCase (trimmed))
                index = i;

        if (index < 0 && param.isBoolean())
        {
            if (juce::StringArray { "on", "yes", "true", "1" }.contains (trimmed, true))
                index = 1;
            else if (juce::StringArray { "off", "no", "false", "0" }.contains (trimmed, true))
                index = 0;
        }

        if (index < 0)
            throw Failure ((param.getName (100) + " cannot take \"" + text + "\"; it takes one of: " + choices.joinIntoString (", ")).toStdString());

        value = param.getValueForText (choices[index]);
    }
    else
    {
        if (! startsWithNumber (trimmed))
            throw Failure ((param.getName (100) + " cannot take \"" + text + "\": it takes a number, e.g. " + param.getCurrentValueAsText()).toStdString());

        value = param.getValueForText (trimmed);
    }

    param.setValueNotifyingHost (value);
}

/** A VST3 preset file as a host loads it. The file must be a preset of this
    plug-in's processor whose state the plug-in can read; anything else is
    refused before it reaches the plug-in. */
juce::MemoryBlock readPreset (const juce::File& file)
{
    try
    {
        auto data = PresetFile::load (file);
        PresetFile::processorState (data, FactoryPresets::processorClassId);
        return data;
    }
    catch (const PresetFile::Refusal& refusal)
    {
        throw Failure ((file.getFullPathName() + " " + refusal.what()).toStdString());
    }
}

void applyPreset (juce::AudioPluginInstance& plugin, const juce::File& file, const juce::MemoryBlock& data)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& d) : preset (d) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (preset); }
        const juce::MemoryBlock& preset;
        bool loaded = false;
    } visitor { data };
    plugin.getExtensions (visitor);

    if (! visitor.loaded)
        throw Failure (("the plug-in did not load the preset " + file.getFileName()).toStdString());
}

/** The preset --preset-name chooses, found among Init, the factory bank and
    the user's presets as the plug-in's window finds it. A user's preset is
    read here, as --preset reads a file, so that a refusal comes before
    anything is written. */
struct NamedPreset
{
    PresetLibrary::Entry entry;
    juce::File file; // a user's preset
    juce::MemoryBlock data; // its file's contents
};

NamedPreset findNamedPreset (const juce::String& name)
{
    const auto user = PresetLibrary::scan (PresetLibrary::userFolder());
    const auto entries = PresetLibrary::entries (user);

    const auto known = [&]
    {
        juce::StringArray names;
        for (const auto& entry : entries)
            if (entry.kind != PresetLibrary::Entry::Kind::user || user[(size_t) entry.index].readable())
                names.add (entry.name);
        return "the presets are: " + names.joinIntoString (", ");
    };

    const auto entry = PresetLibrary::find (entries, name);
    if (! entry)
        throw Failure (("there is no preset \"" + name.trim() + "\"; " + known()).toStdString());

    if (entry->kind != PresetLibrary::Entry::Kind::user)
        return { *entry, {}, {} };

    const auto& preset = user[(size_t) entry->index];
    if (! preset.readable())
        throw Failure (("the preset \"" + preset.name + "\" cannot be loaded: " + preset.file.getFullPathName() + " "
                        + preset.problem + "; " + known())
                           .toStdString());

    return { *entry, preset.file, readPreset (preset.file) };
}

/** Sets the hosted instance to a preset found by name: every parameter to its
    default for Init, a factory preset's texts as the window sets them, a
    user's file as --preset loads one. */
void applyNamedPreset (juce::AudioPluginInstance& plugin, const NamedPreset& preset)
{
    switch (preset.entry.kind)
    {
        case PresetLibrary::Entry::Kind::init:
            for (auto* p : plugin.getParameters())
                p->setValueNotifyingHost (p->getDefaultValue());
            break;

        case PresetLibrary::Entry::Kind::factory:
        {
            const auto& factory = PresetLibrary::factory()[(size_t) preset.entry.index];
            for (const auto& [name, text] : factory.values)
            {
                try
                {
                    FactoryPresets::setFromText (*findParameter (plugin, name), text);
                }
                catch (const FactoryPresets::SourceError& error)
                {
                    throw Failure (("the factory preset \"" + factory.name + "\": " + error.what()).toStdString());
                }
            }
            break;
        }

        case PresetLibrary::Entry::Kind::user:
            applyPreset (plugin, preset.file, preset.data);
            break;
    }
}

float valueOf (juce::AudioPluginInstance& plugin, const char* name)
{
    return findParameter (plugin, name)->getCurrentValueAsText().getFloatValue();
}

int indexOf (juce::AudioPluginInstance& plugin, const char* name)
{
    auto* p = findParameter (plugin, name);
    return stepTexts (*p).indexOf (p->getCurrentValueAsText());
}

/** The settings of the plug-in that place its cycles and slices. */
EffectTiming timingOf (juce::AudioPluginInstance& plugin)
{
    return { indexOf (plugin, "Speed"), indexOf (plugin, "Refresh"), valueOf (plugin, "Offset") / 100.0f };
}

/** The tempo as the caption shows it: "120 BPM", or "120 -> 90 BPM" for a ramp. */
juce::String tempoText (const RenderOptions& options)
{
    return juce::String (options.bpm) + (options.endBpm ? " -> " + juce::String (*options.endBpm) : juce::String()) + " BPM";
}

/** The time signatures as --signature takes them, or nothing for 4/4 throughout. */
juce::String signatureText (const PluginHost::BarMap& bars)
{
    juce::StringArray items;
    for (const auto& change : bars.changes)
        items.add (juce::String (change.signature.numerator) + "/" + juce::String (change.signature.denominator)
                   + (change.fromBar > 0 ? "@" + juce::String (change.fromBar + 1) : juce::String()));

    return items.joinIntoString (",") == "4/4" ? juce::String() : items.joinIntoString (",");
}

/** The strongest frequency of each picture column, input and output, with
    where the column's centre falls: inside a slice (and how far into it, 0 to
    1) or not. */
juce::String analysisText (const Spectrogram& input, const Spectrogram& output, const std::vector<Marker>& markers)
{
    juce::String text ("seconds,input_hz,output_hz,in_slice,slice_position\n");

    for (int column = 0; column < output.getNumColumns(); ++column)
    {
        const auto centre = (column + 0.5) * output.samplesPerColumn();
        auto inSlice = false;
        auto position = 0.0;
        for (const auto& m : markers)
            if (centre >= (double) m.sliceStart && centre < (double) m.sliceEnd)
            {
                inSlice = true;
                position = (centre - (double) m.sliceStart) / (double) std::max<juce::int64> (1, m.sliceEnd - m.sliceStart);
            }

        text << juce::String (centre / output.getSampleRate(), 4) << "," << juce::String (input.peakFrequency (column), 1) << ","
             << juce::String (output.peakFrequency (column), 1) << "," << (inSlice ? 1 : 0) << "," << juce::String (position, 3) << "\n";
    }

    return text;
}

/** Writes into a temporary file beside the target and moves it into place only
    when everything went well, so that a failure leaves nothing half-written. */
void writeAtomically (const juce::File& target, const std::function<bool (const juce::File&)>& write)
{
    juce::TemporaryFile temp (target);

    if (! write (temp.getFile()) || ! temp.overwriteTargetFileWithTemporary())
        throw Failure (("cannot write " + target.getFullPathName()).toStdString());
}

void checkWritable (const juce::File& target)
{
    if (CommandLine::isSomethingElseThanAFile (target))
        throw Failure (("cannot write " + target.getFullPathName() + ": not a regular file").toStdString());

    const auto folder = target.getParentDirectory();
    if (target.isDirectory() || ! folder.isDirectory() || ! folder.hasWriteAccess()
        || (target.exists() && ! target.hasWriteAccess()))
        throw Failure (("cannot write " + target.getFullPathName()).toStdString());
}

int run (const RenderOptions& options)
{
    if (const auto why = CommandLine::whyNotAFileToRead (options.input))
        throw Failure (("cannot read " + options.input.getFullPathName() + ": " + *why).toStdString());

    const auto preset = options.preset != juce::File() ? readPreset (options.preset) : juce::MemoryBlock();
    const auto namedPreset = options.presetName ? std::optional<NamedPreset> (findNamedPreset (*options.presetName)) : std::nullopt;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Read through a buffer: the blocks may be a few samples long, and an
    // unbuffered file costs the system a call for each.
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto file = options.input.createInputStream())
        reader.reset (formats.createReaderFor (std::make_unique<juce::BufferedInputStream> (file.release(), 1 << 18, true)));

    if (reader == nullptr)
        throw Failure (("cannot read " + options.input.getFullPathName() + ": not a WAV or AIFF file").toStdString());

    const auto channels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    const auto total = reader->lengthInSamples;

    if (channels != 1 && channels != 2)
        throw Failure ((options.input.getFileName() + " has " + juce::String (channels) + " channels; only mono and stereo files can be rendered").toStdString());

    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        throw Failure ((options.input.getFileName() + " has a sample rate of " + juce::String (sampleRate) + " Hz; 8000 to 384000 Hz can be rendered").toStdString());

    // The header gives the length; the reader fills what the file lacks with
    // silence. Only the samples the file has room for are played, so a header
    // that claims hours is refused instead of rendered.
    const auto bytesPerFrame = std::max<juce::int64> (1, (juce::int64) channels * (juce::int64) reader->bitsPerSample / 8);
    if (total < 0 || total > options.input.getSize() / bytesPerFrame)
        throw Failure ((options.input.getFileName() + " says it holds " + juce::String (total) + " samples, more than its "
                        + juce::String (options.input.getSize()) + " bytes hold")
                           .toStdString());

    // The stretch of the file the waveform picture shows.
    auto viewFrom = (juce::int64) 0, viewTo = total;
    if (options.window)
    {
        viewFrom = (juce::int64) std::llround (options.window->first * sampleRate);
        viewTo = (juce::int64) std::llround (options.window->second * sampleRate);

        if (viewTo > total)
            throw Failure (("--window ends after the end of " + options.input.getFileName() + " (" + juce::String ((double) total / sampleRate, 3) + " s)").toStdString());
        if (viewTo - viewFrom < 2)
            throw Failure ("--window must span at least two samples");
    }

    checkWritable (options.output);
    checkWritable (options.picture);
    if (options.analysis != juce::File())
        checkWritable (options.analysis);

    auto plugin = PluginHost::loadVST3 (options.plugin, sampleRate, options.blockSize);

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! plugin->setBusesLayout (layout))
        throw Failure (("the plug-in refused a " + set.getDescription() + " layout").toStdString());

    if (options.preset != juce::File())
        applyPreset (*plugin, options.preset, preset);
    if (namedPreset)
        applyNamedPreset (*plugin, *namedPreset);

    for (const auto& [name, text] : options.settings)
        setFromText (*findParameter (*plugin, name), text);

    PluginHost::RunningTransport transport;
    transport.bpm = options.bpm;
    transport.endBpm = options.endBpm.value_or (options.bpm);
    transport.rampSamples = std::max<juce::int64> (0, total - 1);
    transport.bars = options.bars;
    transport.sampleRate = sampleRate;
    transport.locate (options.start);
    if (options.loop)
        std::tie (transport.loopStart, transport.loopEnd) = *options.loop;
    const auto startingTransport = transport;
    // Without a transport the cycles count from the first sample at 120 BPM,
    // which is where the default transport starts: the same markers.
    plugin->setPlayHead (options.noTransport ? nullptr : &transport);
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, options.blockSize);

    juce::String caption;
    for (auto* p : plugin->getParameters())
        caption << p->getName (100) << " " << p->getCurrentValueAsText() << "   ";
    caption = caption.trimEnd();

    if (! options.quiet)
        std::cerr << "Rendering " << options.input.getFileName() << " (" << channels << " ch, " << sampleRate << " Hz, "
                  << total << " samples) at " << tempoText (options)
                  << (signatureText (options.bars).isNotEmpty() ? " in " + signatureText (options.bars) : juce::String())
                  << " from quarter note " << options.start
                  << (options.loop ? " looping " + juce::String (options.loop->first) + " to " + juce::String (options.loop->second) : juce::String())
                  << "\n  " << caption << "\n";

    const auto columns = options.columns;
    Envelope inputEnvelope (viewFrom, viewTo, columns), outputEnvelope (viewFrom, viewTo, columns);
    const auto analysed = options.spectrogram || options.analysis != juce::File();
    Spectrogram inputSpectrum (analysed ? total : 0, columns, sampleRate), outputSpectrum (analysed ? total : 0, columns, sampleRate);
    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::MidiBuffer midi;
    juce::WavAudioFormat wav;

    writeAtomically (options.output, [&] (const juce::File& file)
                     {
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        if (stream == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        auto lastPercent = -1;
        for (juce::int64 position = 0; position < total; position += options.blockSize)
        {
            const auto n = (int) std::min<juce::int64> (options.blockSize, total - position);
            block.setSize (channels, n, false, false, true);
            reader->read (&block, 0, n, position, true, true);
            inputEnvelope.add (block, n);
            if (analysed)
                inputSpectrum.add (block, n);

            // A block that reaches the loop's end is played in two, so that
            // the song position jumps back on the exact sample.
            for (int done = 0; done < n;)
            {
                const auto part = transport.samplesBeforeLoopEnd (n - done);
                juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), channels, done, part);
                midi.clear();
                plugin->processBlock (piece, midi);
                transport.advance (part);
                done += part;
            }

            outputEnvelope.add (block, n);
            if (analysed)
                outputSpectrum.add (block, n);

            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;

            const auto percent = (int) (100 * (position + n) / std::max<juce::int64> (1, total));
            if (! options.quiet && percent / 10 != lastPercent / 10)
                std::cerr << "\r  " << percent << " %" << std::flush;
            lastPercent = percent;
        }

        writer.reset(); // completes the header and closes the file
        return true; });

    plugin->releaseResources();
    inputEnvelope.finish();
    outputEnvelope.finish();

    if (analysed)
    {
        inputSpectrum.finish();
        outputSpectrum.finish();
    }

    const auto timeline = findTimeline (timingOf (*plugin), startingTransport, total);
    const auto& markers = timeline.markers;
    const auto signature = signatureText (options.bars);
    const auto title = options.title.isNotEmpty() ? options.title
                                                  : tempoText (options) + (signature.isNotEmpty() ? "   " + signature : juce::String()) + "   " + caption;
    const auto picture = options.spectrogram ? drawSpectrograms (inputSpectrum, outputSpectrum, timeline, total, title)
                                             : drawWaveforms (inputEnvelope, outputEnvelope, timeline, viewFrom, viewTo, sampleRate, title);

    if (options.analysis != juce::File())
        writeAtomically (options.analysis, [&] (const juce::File& file)
                         { return file.replaceWithText (analysisText (inputSpectrum, outputSpectrum, markers)); });

    writeAtomically (options.picture, [&] (const juce::File& file)
                     {
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        return stream.openedOk() && png.writeImageToStream (picture, stream) && (stream.flush(), ! stream.getStatus().failed()); });

    if (! options.quiet)
        std::cerr << "\nWrote " << options.output.getFullPathName() << "\n  and " << options.picture.getFullPathName() << "\n";

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage();
        return 0;
    }

    juce::String error;
    const auto options = parseOptions (args, error);

    if (! options)
    {
        std::cerr << "whirlcut-render: " << error << "\n\n"
                  << usage();
        return 2;
    }

    try
    {
        return run (*options);
    }
    catch (const Failure& failure)
    {
        std::cerr << "whirlcut-render: " << failure.what() << "\n";
        return 1;
    }
}
