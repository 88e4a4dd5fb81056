#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

/** Whirlcut's presets: the factory bank compiled into the plug-in, the user's
    own VST3 preset files in the platform's preset folder, and the rules for
    naming, writing, renaming and removing them. The window's preset bar, the
    renderer and the preset tool all find and read presets through here; how
    a preset's values reach the parameters is the caller's business. */
namespace PresetLibrary
{
/** The ten parameters' normalised values, in the plug-in's parameter order. */
using Values = std::array<float, Parameters::all.size()>;

/** The ten parameters' names, in the plug-in's order: the keys of a preset's texts. */
const juce::StringArray& parameterNames();

/** The defaults' entry. */
inline constexpr auto initName = "Init";

/** A factory preset as its source defines it: the texts a user would type. */
struct Factory
{
    juce::String name, purpose;
    std::vector<std::pair<juce::String, juce::String>> values; // parameter name, text; in the plug-in's order

    /** The VST3 preset's file name: the name and ".vstpreset". */
    juce::String fileName() const { return name + ".vstpreset"; }

    /** The name in lower case with dashes, for URIs and picture files. */
    juce::String slug() const;
};

struct SourceError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Reads a factory bank's source (presets/factory-presets.txt); every preset
    must have a name of its own, a purpose and a text for each of the ten
    parameters. `sourceName` is what messages call it. Throws SourceError. */
std::vector<Factory> parseFactory (const juce::String& text, const juce::String& sourceName);

/** The factory bank compiled in, in the guide's order. */
const std::vector<Factory>& factory();

/** The texts of a stepped parameter's steps, in order (none for others). */
juce::StringArray stepTexts (const juce::AudioProcessorParameter&);

/** A parameter's normalised value for the text a user would type: one of a
    stepped parameter's own texts, or a number; nothing for other text. */
std::optional<float> valueForText (const juce::AudioProcessorParameter&, const juce::String& text);

/** Whether two normalised values of a parameter are the same setting: the same
    step, or numbers within half of the 0.01 grid. */
bool sameSetting (const juce::AudioProcessorParameter&, float a, float b);

//==============================================================================
/** The folder of the user's own presets, where VST3 hosts also look for them
    (on Linux ~/.vst3/presets/Kestrune/Whirlcut). */
juce::File userFolder();

/** A user's preset file. Unreadable files are listed with the reason. */
struct UserPreset
{
    juce::String name; // the file's name without ".vstpreset"
    juce::File file;
    juce::MemoryBlock state; // the processor's block, checked; empty when unreadable
    juce::String problem; // why it cannot be read, or empty

    bool readable() const { return problem.isEmpty(); }
};

/** No more than this many files of a folder are listed. */
inline constexpr int maximumUserPresets = 1000;

/** A preset holds a few kilobytes; a larger file is listed as unreadable (so
    that a folder of large files cannot hold up the window for long). */
inline constexpr juce::int64 maximumUserPresetSize = 64 << 10;

/** The .vstpreset files of a folder, by name in natural order, each read as
    an attacker may have written it. The factory bank's own files (which the
    installers put in the same folder for the hosts' menus) and files named
    like a factory preset are left out. */
std::vector<UserPreset> scan (const juce::File& folder);

/** Why a typed name cannot be a preset's, or empty when it can. The name is
    used as typed (trim it first). */
juce::String problemWithName (const juce::String& name);

/** The VST3 preset file of a processor state, laid out as a VST3 host saves
    one (the component's state with the framework's trailer, an empty
    controller chunk), so that hosts and the tools read it like theirs. */
juce::MemoryBlock presetFileFor (const juce::MemoryBlock& processorState);

/** What became of a change to the folder. */
struct Outcome
{
    enum class Kind
    {
        done,
        exists, // a file of that name is there; nothing was changed
        failed // nothing was changed; `message` says why
    } kind;
    juce::String message;

    bool done() const { return kind == Kind::done; }
};

/** Writes a preset file under a name (checked) into a folder, which is made
    if needed. The file appears whole or not at all; a file of the same name
    is replaced only when `replace` is set. */
Outcome save (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& processorState, bool replace);

/** Gives a preset file a new name (checked) in its folder; never replaces a file. */
Outcome rename (const juce::File& file, const juce::String& newName);

/** Moves a preset file to the system's trash. */
Outcome remove (const juce::File& file);

//==============================================================================
/** One preset as the window and the renderer offer them. */
struct Entry
{
    enum class Kind
    {
        init,
        factory,
        user
    } kind;
    juce::String name;
    int index = -1; // into factory() or the scanned user presets
};

/** Init, the factory bank, then the user's presets (readable or not). */
std::vector<Entry> entries (const std::vector<UserPreset>& user);

/** The entry of this name (any case), if there is one. */
std::optional<Entry> find (const std::vector<Entry>&, const juce::String& name);
} // namespace PresetLibrary
