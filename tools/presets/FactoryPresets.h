#pragma once

#include "PresetFile.h"
#include "PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>
#include <utility>
#include <vector>

/** The factory presets as presets/factory-presets.txt defines them, and what
    the preset tool and the tests set and read through a hosted instance
    (preset files themselves are read by PresetFile). */
namespace FactoryPresets
{
using PresetLibrary::parameterNames;

using Preset = PresetLibrary::Factory;
using SourceError = PresetLibrary::SourceError;

/** The longest presets source read (it holds a few kilobytes). */
inline constexpr juce::int64 maximumSourceSize = 1 << 20;

/** Reads the presets' source; every preset must have a name of its own, a
    purpose and a text for each of the ten parameters. Throws SourceError. */
std::vector<Preset> read (const juce::File& source);

/** The VST3 component state of a hosted instance: what a host stores. */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin);

/** Sets a parameter from text as a user types it, through the plug-in's own
    parsing; throws SourceError for text the parameter cannot take or that does
    not read back as written. */
void setFromText (juce::AudioProcessorParameter& param, const juce::String& text);

using PresetLibrary::stepTexts;

/** Whether a parameter's current value is the one `text` asks for: the same
    step of a discrete parameter, the same number (to its 0.01 grid) otherwise. */
bool showsValue (const juce::AudioProcessorParameter& param, const juce::String& text);

using PresetFile::processorClassId;
} // namespace FactoryPresets
