// whirlcut-presets: writes the factory presets through the plug-in's own
// state. It loads the built VST3 bundle as a DAW does, sets the ten parameters
// of each preset from the texts of presets/factory-presets.txt, and writes
//   - a VST3 preset file per preset (the SDK's preset format, as JUCE's VST3
//     hosting writes it: the component's state under the processor's class ID);
//   - one Turtle file of LV2 presets (pset:Preset) carrying the same state as
//     the LV2 wrapper stores it, to be added to the LV2 bundle.
// Each VST3 preset is read back into a fresh instance and checked.
//
// The VST3 folder may hold files that are not the tool's (a user's presets):
// it keeps a list of the files it wrote, by name and SHA-256, and replaces or
// removes only a file still as it wrote it. Any other file in its way stops it
// before anything is written.

#include "CommandLine.h"
#include "FactoryPresets.h"
#include "PluginHost.h"
#include "PresetFile.h"
#include "Sha256.h"

#include <iostream>
#include <map>

namespace
{
using FactoryPresets::SourceError;

constexpr auto pluginUri = "https://kestrune.com/plugins/whirlcut";

/** The VST3 preset file of an instance's state, as JUCE's VST3 hosting
    writes it (the SDK's PresetFile::savePreset), or loaded from one. */
juce::MemoryBlock presetFileOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.preset;
}

bool loadPresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& f) : file (f) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
        const juce::MemoryBlock& file;
        bool loaded = false;
    } visitor { file };
    plugin.getExtensions (visitor);
    return visitor.loaded;
}

juce::String ttlString (const juce::String& s)
{
    return "\"" + s.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

void writeOrThrow (const juce::File& file, const void* data, size_t size)
{
    if (CommandLine::isSomethingElseThanAFile (file))
        throw SourceError (("cannot write " + file.getFullPathName() + ": not a regular file").toStdString());

    juce::TemporaryFile temp (file);
    if (! temp.getFile().replaceWithData (data, size) || ! temp.overwriteTargetFileWithTemporary())
        throw SourceError (("cannot write " + file.getFullPathName()).toStdString());
}

constexpr auto listName = "factory-presets.sha256";

/** The longest list of written files read (a line a preset). */
constexpr juce::int64 maximumListSize = 1 << 20;

/** The files the tool wrote into a folder: name to SHA-256, from its list
    there ("<hash>  <name>" lines, as sha256sum writes them), if it has one. */
std::map<juce::String, juce::String> writtenBefore (const juce::File& folder)
{
    std::map<juce::String, juce::String> written;
    const auto list = folder.getChildFile (listName);
    if (! list.exists())
        return written;

    juce::String why;
    const auto text = CommandLine::readInput (list, maximumListSize, why);
    if (! text)
        throw SourceError (("cannot read " + list.getFullPathName() + ": " + why + " (nothing was written)").toStdString());

    juce::StringArray lines;
    lines.addLines (juce::String::createStringFromData (text->getData(), (int) text->getSize()));
    for (const auto& line : lines)
        if (line.length() > 66 && line.substring (64, 66) == "  ")
            written[line.substring (66)] = line.substring (0, 64);
    return written;
}

/** The SHA-256 of a file that may be one the tool wrote, or nothing for
    anything else: a file larger than a preset, a folder, a device or a pipe
    (none of which is opened). */
juce::String hashOf (const juce::File& file)
{
    juce::String why;
    const auto data = CommandLine::readInput (file, PresetFile::maximumFileSize, why);
    return data ? sha256 (data->getData(), data->getSize()) : juce::String();
}

int run (const juce::File& bundle, const juce::File& source, const juce::File& vst3Dir, const juce::File& lv2File)
{
    const auto presets = FactoryPresets::read (source);
    std::vector<juce::MemoryBlock> files;

    juce::String ttl;
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        << "# Whirlcut's factory presets, written by whirlcut-presets from presets/factory-presets.txt.\n";

    for (const auto& preset : presets)
    {
        auto plugin = PluginHost::loadVST3 (bundle, 44100.0, 512);
        for (const auto& [name, text] : preset.values)
        {
            auto* param = PluginHost::parameterNamed (*plugin, name);
            if (param == nullptr)
                throw SourceError (("the plug-in has no parameter " + name).toStdString());
            try
            {
                FactoryPresets::setFromText (*param, text);
            }
            catch (const SourceError& e)
            {
                throw SourceError ((preset.name + ": " + e.what()).toStdString());
            }
        }

        const auto file = presetFileOf (*plugin);
        const auto component = PresetFile::chunkOf (file, "Comp");
        if (component != FactoryPresets::componentState (*plugin) || PresetFile::read (file).classId != FactoryPresets::processorClassId)
            throw SourceError (("the preset file of " + preset.name + " does not hold the component's state").toStdString());

        // Read back into a fresh instance: every value as the source has it.
        auto check = PluginHost::loadVST3 (bundle, 44100.0, 512);
        if (! loadPresetFile (*check, file))
            throw SourceError (("the preset file of " + preset.name + " does not load").toStdString());
        for (const auto& [name, text] : preset.values)
            if (! FactoryPresets::showsValue (*PluginHost::parameterNamed (*check, name), text))
                throw SourceError ((preset.name + ": " + name + " reads back as " + PluginHost::parameterNamed (*check, name)->getCurrentValueAsText()).toStdString());

        files.push_back (file);

        // The LV2 wrapper stores the processor's block (no VST3 trailer) as
        // JUCE's base-64 text under <uri>:StateString.
        const auto block = PresetFile::withoutTrailer (component);
        ttl << "\n<" << pluginUri << ":factory-" << preset.slug() << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << ttlString (preset.name) << " ;\n"
            << "\trdfs:comment " << ttlString (preset.purpose) << " ;\n"
            << "\tstate:state [\n"
            << "\t\t<" << pluginUri << ":StateString> " << ttlString (block.toBase64Encoding()) << "\n"
            << "\t] .\n";
    }

    // A file in the way is replaced only where it is what the tool wrote
    // there (or already what it is about to write).
    const auto written = writtenBefore (vst3Dir);
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto target = vst3Dir.getChildFile (presets[i].fileName());
        if (! target.exists())
            continue;
        const auto hash = hashOf (target);
        const auto listed = written.find (target.getFileName());
        if (hash != sha256 (files[i].getData(), files[i].getSize()) && (listed == written.end() || listed->second != hash))
            throw SourceError ((target.getFullPathName() + " is not a file this tool wrote; move it away (nothing was written)").toStdString());
    }

    if (! vst3Dir.createDirectory() || ! lv2File.getParentDirectory().createDirectory())
        throw SourceError ("cannot create the output folders");

    // Files the tool wrote for presets that are no longer defined go, where
    // they are still as it wrote them.
    for (const auto& [name, hash] : written)
    {
        const auto old = vst3Dir.getChildFile (name);
        const auto defined = std::any_of (presets.begin(), presets.end(), [&] (const auto& p) { return p.fileName() == name; });
        if (! defined && old.getParentDirectory() == vst3Dir && old.existsAsFile() && hashOf (old) == hash)
            old.deleteFile();
    }

    juce::String list;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        writeOrThrow (vst3Dir.getChildFile (presets[i].fileName()), files[i].getData(), files[i].getSize());
        list << sha256 (files[i].getData(), files[i].getSize()) << "  " << presets[i].fileName() << "\n";
    }
    writeOrThrow (vst3Dir.getChildFile (listName), list.toRawUTF8(), list.getNumBytesAsUTF8());

    writeOrThrow (lv2File, ttl.toRawUTF8(), ttl.getNumBytesAsUTF8());
    std::cout << "Wrote " << presets.size() << " presets to " << vst3Dir.getFullPathName() << " and " << lv2File.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    constexpr auto tool = "whirlcut-presets";
    constexpr auto usage = "Usage: whirlcut-presets BUNDLE.vst3 SOURCE.txt VST3_FOLDER LV2_PRESETS.ttl\n"
                           "\n"
                           "Writes the factory presets defined in SOURCE.txt through the plug-in's own state:\n"
                           "a VST3 preset file per preset in VST3_FOLDER (with factory-presets.sha256, the\n"
                           "list of the files it wrote there) and the LV2 presets in LV2_PRESETS.ttl. Only\n"
                           "files it wrote itself are replaced or removed; any other file in the way stops it\n"
                           "before anything is written.\n";

    if (const auto stop = CommandLine::screen (argc, argv, tool, usage, {}))
        return *stop;
    if (argc != 5)
        return CommandLine::refuse (tool, argc < 5 ? "missing arguments" : "too many arguments", usage);

    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        const auto file = [&] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[i])); };
        return run (file (1), file (2), file (3), file (4));
    }
    catch (const std::exception& e)
    {
        std::cerr << tool << ": " << e.what() << "\n";
        return 1;
    }
}
