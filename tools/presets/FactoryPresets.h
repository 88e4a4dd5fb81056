#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

/** The factory presets as presets/factory-presets.txt defines them, and the
    parts of a VST3 preset file and of a saved state that the preset tool and
    the tests read. */
namespace FactoryPresets
{
/** The ten parameters every preset sets, in the plug-in's order. */
const juce::StringArray& parameterNames();

struct Preset
{
    juce::String name, purpose;
    std::vector<std::pair<juce::String, juce::String>> values; // parameter name, text; in parameterNames() order

    /** The VST3 preset's file name: the name and ".vstpreset". */
    juce::String fileName() const { return name + ".vstpreset"; }

    /** The name in lower case with dashes, for URIs and picture files. */
    juce::String slug() const;
};

struct SourceError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Reads the presets' source; every preset must have a name of its own, a
    purpose and a text for each of the ten parameters. Throws SourceError. */
std::vector<Preset> read (const juce::File& source);

/** The class ID a VST3 preset file is for (32 hex digits), empty if the
    data is no VST3 preset file. */
juce::String classIdOf (const juce::MemoryBlock& presetFile);

/** The data of a chunk ("Comp", "Cont", "Info") of a VST3 preset file. */
std::optional<juce::MemoryBlock> chunkOf (const juce::MemoryBlock& presetFile, const char* id);

/** The processor's own block: a VST3 component state without the
    framework's trailer (the state itself if it has none). */
juce::MemoryBlock withoutTrailer (const juce::MemoryBlock& componentState);

/** The VST3 component state of a hosted instance: what a host stores. */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin);

/** Sets a parameter from text as a user types it, through the plug-in's own
    parsing; throws SourceError for text the parameter cannot take or that does
    not read back as written. */
void setFromText (juce::AudioProcessorParameter& param, const juce::String& text);

/** The texts of a discrete parameter's steps, in order (none for others). */
juce::StringArray stepTexts (const juce::AudioProcessorParameter& param);

/** Whether a parameter's current value is the one `text` asks for: the same
    step of a discrete parameter, the same number (to its 0.01 grid) otherwise. */
bool showsValue (const juce::AudioProcessorParameter& param, const juce::String& text);

/** The processor component's class ID of a VST3 preset for this plug-in. */
constexpr auto processorClassId = "ABCDEF019182FAEB4B74726E576C6374";
} // namespace FactoryPresets
