// The factory presets as hosts load them: every VST3 preset file through
// JUCE's VST3 hosting (VST3PluginFormat::setStateFromVSTPresetFile) and every
// LV2 preset through lilv, each checked against the values its source gives;
// and the values the LV2 reports to its host.
// The locations come from the environment, so that the same program checks
// the build's files and the files a package installed:
//   WHIRLCUT_VST3_BUNDLE    the VST3 bundle
//   WHIRLCUT_PRESETS_VST3   the folder of the .vstpreset files
//   LV2_PATH                where lilv finds the LV2 bundle

#include "FactoryPresets.h"
#include "LilvHost.h"
#include "PluginHost.h"
#include "PresetFile.h"
#include "PresetLibrary.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

namespace
{
juce::File fromEnvironment (const char* name, const char* fallback)
{
    return juce::File (juce::SystemStats::getEnvironmentVariable (name, fallback));
}

const juce::File bundle = fromEnvironment ("WHIRLCUT_VST3_BUNDLE", WHIRLCUT_VST3_BUNDLE);
const juce::File presetFolder = fromEnvironment ("WHIRLCUT_PRESETS_VST3", WHIRLCUT_PRESETS_VST3);

const std::vector<FactoryPresets::Preset>& presets()
{
    static const auto list = FactoryPresets::read (juce::File (WHIRLCUT_PRESET_SOURCE));
    return list;
}

juce::MemoryBlock presetFile (const FactoryPresets::Preset& preset)
{
    juce::MemoryBlock data;
    presetFolder.getChildFile (preset.fileName()).loadFileAsData (data);
    return data;
}

/** A preset file loaded as JUCE's VST3 hosting offers it to hosts (JUCE 7
    marks the call deprecated in favour of the extensions visitor, which it calls). */
bool loadPresetFile (juce::AudioPluginInstance* plugin, const juce::MemoryBlock& data)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    return juce::VST3PluginFormat::setStateFromVSTPresetFile (plugin, data);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

std::unique_ptr<juce::AudioPluginInstance> load() { return PluginHost::loadVST3 (bundle, 44100.0, 512); }

/** The ten values as the plug-in shows them. */
juce::StringArray shownValues (juce::AudioPluginInstance& plugin)
{
    juce::StringArray values;
    for (const auto& name : FactoryPresets::parameterNames())
        values.add (PluginHost::parameterNamed (plugin, name)->getCurrentValueAsText());
    return values;
}

void expectValues (juce::AudioPluginInstance& plugin, const FactoryPresets::Preset& preset)
{
    for (const auto& [name, text] : preset.values)
    {
        auto* param = PluginHost::parameterNamed (plugin, name);
        ASSERT_NE (param, nullptr) << name;
        EXPECT_TRUE (FactoryPresets::showsValue (*param, text)) << preset.name << ": " << name << " is " << param->getCurrentValueAsText() << ", the source says " << text;
    }
}
} // namespace

TEST (FactoryPresets, TwelveToSixteenPresetsWithANameAndAPurpose)
{
    ASSERT_GE (presets().size(), 12u);
    ASSERT_LE (presets().size(), 16u);
    for (const auto& p : presets())
    {
        EXPECT_LE (p.name.length(), 20) << p.name;
        EXPECT_FALSE (p.purpose.containsAnyOf ("\r\n")) << p.name;
    }
}

TEST (FactoryPresets, EveryVST3PresetLoadsWithItsTenValuesAndHoldsThePluginsOwnState)
{
    // Exactly the presets of the source, nothing left over from older builds.
    juce::StringArray expected, found;
    for (const auto& p : presets())
        expected.add (p.fileName());
    for (const auto& f : presetFolder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        found.add (f.getFileName());
    expected.sort (false);
    found.sort (false);
    EXPECT_EQ (found, expected) << presetFolder.getFullPathName();

    std::set<juce::String> blocks, settings;
    for (const auto& preset : presets())
    {
        SCOPED_TRACE (preset.name.toStdString());
        const auto file = presetFile (preset);
        ASSERT_GT (file.getSize(), 0u) << presetFolder.getChildFile (preset.fileName()).getFullPathName();
        EXPECT_EQ (PresetFile::read (file).classId, FactoryPresets::processorClassId);

        auto plugin = load();
        ASSERT_TRUE (loadPresetFile (plugin.get(), file));
        expectValues (*plugin, preset);

        // The component chunk is the block the component saves, trailer included.
        const auto chunk = PresetFile::chunkOf (file, "Comp");
        EXPECT_EQ (chunk, FactoryPresets::componentState (*plugin));
        EXPECT_NE (PresetFile::withoutTrailer (chunk).getSize(), chunk.getSize());

        blocks.insert (PresetFile::withoutTrailer (chunk).toBase64Encoding());
        settings.insert (shownValues (*plugin).joinIntoString ("|"));
    }

    // All distinct, from each other and from a fresh instance.
    settings.insert (shownValues (*load()).joinIntoString ("|"));
    EXPECT_EQ (blocks.size(), presets().size());
    EXPECT_EQ (settings.size(), presets().size() + 1);
}

namespace
{
/** Makes the chunk list give the first chunk (the component's) `bytes` fewer. */
void shortenFirstChunk (juce::MemoryBlock& file, juce::int64 bytes)
{
    const auto list = (size_t) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (file.getData()) + 40);
    const auto sizeField = list + 8 + 4 + 8;
    const auto size = (juce::int64) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (file.getData()) + sizeField) - bytes;
    const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint64) size);
    file.copyFrom (&le, sizeField, 8);
}
} // namespace

// A preset the window saves is a file as a VST3 host writes one, so hosts'
// own preset menus (and the renderer) load it like theirs.
TEST (UserPresets, AFileTheWindowWritesIsTheFileAHostWritesAndLoadsInAHost)
{
    auto source = load();
    for (const auto& [name, text] : std::vector<std::pair<juce::String, juce::String>> { { "Speed", "1/8 D" }, { "Depth", "37.5" }, { "Slice", "-20 %" }, { "Output", "-3 dB" } })
        FactoryPresets::setFromText (*PluginHost::parameterNamed (*source, name), text);

    const auto block = PresetFile::withoutTrailer (FactoryPresets::componentState (*source));
    const auto file = PresetLibrary::presetFileFor (block);

    // Byte for byte what JUCE's VST3 hosting writes for the same state.
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } visitor;
    source->getExtensions (visitor);
    EXPECT_EQ (file, visitor.preset);

    auto loaded = load();
    ASSERT_TRUE (loadPresetFile (loaded.get(), file));
    EXPECT_EQ (shownValues (*loaded), shownValues (*source));
}

TEST (FactoryPresets, DamagedOrForeignPresetFileChangesNothing)
{
    ASSERT_GE (presets().size(), 2u);
    const auto good = presetFile (presets()[1]);
    ASSERT_GT (good.getSize(), 100u);

    // Each case starts from the good file of the second preset.
    auto changed = [&] (auto edit)
    {
        auto copy = good;
        edit (copy);
        return copy;
    };
    auto chunkOffset = [&]
    {
        const auto* begin = static_cast<const char*> (good.getData());
        const char magic[] { 'V', 'C', '2', '!' };
        const auto* at = std::search (begin, begin + good.getSize(), magic, magic + 4);
        return at < begin + good.getSize() ? (size_t) (at - begin) : (size_t) 0;
    };

    const auto chunk = PresetFile::chunkOf (good, "Comp");
    const auto trailer = (juce::int64) (chunk.getSize() - PresetFile::withoutTrailer (chunk).getSize());

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    const Case cases[] {
        { "empty", {} },
        { "half of it", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "cut inside the state", juce::MemoryBlock (good.getData(), chunkOffset() + 100) },
        { "the state's XML cut short", changed ([&] (auto& d) { shortenFirstChunk (d, trailer + 100); }) },
        { "another plug-in's class ID", changed ([] (auto& d) { static_cast<char*> (d.getData())[8 + 31] ^= 1; }) },
        { "not a VST3 preset", changed ([] (auto& d) { static_cast<char*> (d.getData())[0] = 'X'; }) },
        { "the state's magic damaged", changed ([&] (auto& d) { static_cast<char*> (d.getData())[chunkOffset()] = 'X'; }) },
        { "the state's XML damaged", changed ([&] (auto& d) { static_cast<char*> (d.getData())[chunkOffset() + 8 + 45] = '<'; }) },
        { "the chunk list's offset past the end", changed ([] (auto& d) { const auto past = juce::ByteOrder::swapIfBigEndian ((juce::uint64) d.getSize() + 10); d.copyFrom (&past, 40, 8); }) },
        { "a text file", juce::MemoryBlock ("[Quick Stop]\nSpeed = 1/16\n", 26) },
    };
    ASSERT_NE (chunkOffset(), 0u);

    auto plugin = load();
    ASSERT_TRUE (loadPresetFile (plugin.get(), presetFile (presets()[0])));
    const auto before = shownValues (*plugin);
    const auto stateBefore = FactoryPresets::componentState (*plugin);

    for (const auto& c : cases)
    {
        ASSERT_TRUE (loadPresetFile (plugin.get(), presetFile (presets()[0])));
        loadPresetFile (plugin.get(), c.data);
        EXPECT_EQ (shownValues (*plugin).joinIntoString (" | "), before.joinIntoString (" | ")) << c.what;
        EXPECT_TRUE (FactoryPresets::componentState (*plugin) == stateBefore) << c.what;
    }

    // The good file does change it: the cases above were refused, not ignored by chance.
    ASSERT_TRUE (loadPresetFile (plugin.get(), good));
    EXPECT_NE (shownValues (*plugin), before);
}


namespace
{
/** What the plug-in stores through its state interface. */
struct StoredState
{
    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
    {
        static_cast<StoredState*> (handle)->values[key] = std::string (static_cast<const char*> (value), size);
        return LV2_STATE_SUCCESS;
    }
    std::map<uint32_t, std::string> values;
};
} // namespace

TEST (FactoryPresets, LV2PresetsLoadThroughLilvWithTheSameState)
{
    LilvHost host (512, 48000.0f);
    auto& urids = host.urids;
    const auto* plugin = host.plugin;
    const auto* const* features = host.features;
    auto* world = host.world;
    ASSERT_NE (plugin, nullptr) << "LV2_PATH=" << juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {});

    // The presets lilv lists for the plug-in, by name.
    auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    auto* comment = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#comment");
    std::map<juce::String, const LilvNode*> byName;
    auto* related = lilv_plugin_get_related (plugin, presetClass);
    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        lilv_world_load_resource (world, preset);
        auto* name = lilv_world_get (world, preset, label, nullptr);
        ASSERT_NE (name, nullptr) << lilv_node_as_uri (preset);
        byName[juce::CharPointer_UTF8 (lilv_node_as_string (name))] = preset;
        lilv_node_free (name);
    }
    // The factory presets and nothing else (no preset a user did not save).
    EXPECT_EQ (byName.size(), presets().size());
    EXPECT_EQ (byName.count ("Default"), 0u);

    auto* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
    ASSERT_NE (instance, nullptr);
    const auto* stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    ASSERT_NE (stateInterface, nullptr);
    const auto stateKey = urids ((juce::String (pluginUri) + ":StateString").toRawUTF8());
    const auto reference = load(); // the parameters' texts

    for (const auto& preset : presets())
    {
        SCOPED_TRACE (preset.name.toStdString());
        const auto found = byName.find (preset.name);
        ASSERT_NE (found, byName.end());

        auto* purpose = lilv_world_get (world, found->second, comment, nullptr);
        ASSERT_NE (purpose, nullptr);
        EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (lilv_node_as_string (purpose))), preset.purpose);
        lilv_node_free (purpose);

        // Restored as a host restores a preset, then saved by the plug-in.
        auto* state = lilv_state_new_from_world (world, &urids.feature, found->second);
        ASSERT_NE (state, nullptr);
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
        lilv_state_free (state);

        StoredState stored;
        ASSERT_EQ (stateInterface->save (lilv_instance_get_handle (instance), StoredState::store, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features), LV2_STATE_SUCCESS);
        ASSERT_EQ (stored.values.count (stateKey), 1u);
        juce::MemoryBlock block;
        ASSERT_TRUE (block.fromBase64Encoding (juce::String (juce::CharPointer_UTF8 (stored.values[stateKey].c_str()))));

        // The same block as the VST3 preset's, whose ten values the test above checks.
        EXPECT_EQ (block, PresetFile::withoutTrailer (PresetFile::chunkOf (presetFile (preset), "Comp")));

        // And the ten values in it, as the state writes them: a choice's
        // index among its texts, the switch as 0 or 1, numbers as numbers.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        for (const auto& [name, text] : preset.values)
        {
            auto* param = xml->getChildByAttribute ("id", name.toLowerCase());
            ASSERT_NE (param, nullptr) << name;
            const auto saved = param->getDoubleAttribute ("value", -1000.0);
            auto* hosted = PluginHost::parameterNamed (*reference, name);
            const auto steps = FactoryPresets::stepTexts (*hosted);
            if (! steps.isEmpty())
                EXPECT_EQ (saved, (double) steps.indexOf (text)) << name << " " << text;
            else
                EXPECT_NEAR (saved, text.getDoubleValue(), 0.005) << name << " " << text;
        }
    }

    lilv_instance_free (instance);
    lilv_nodes_free (related);
    lilv_node_free (presetClass);
    lilv_node_free (label);
    lilv_node_free (comment);
}

namespace
{
/** An instance of the LV2 run block by block, reading what the plug-in
    reports on its output port: the patch:Set messages, by property. */
struct ReportingInstance
{
    ReportingInstance (const LilvPlugin* pluginIn, UridMap& urids, const LV2_Feature* const* features)
        : plugin (pluginIn), map (urids)
    {
        instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        if (instance == nullptr)
            return;

        controls.resize (lilv_plugin_get_num_ports (plugin), 0.0f);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const juce::String symbol (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));

            if (symbol.startsWith ("audio_"))
                lilv_instance_connect_port (instance, i, audio[symbol.startsWith ("audio_in") ? 0 : 1].data());
            else if (symbol == "in" || symbol == "out")
                lilv_instance_connect_port (instance, i, symbol == "in" ? eventsIn : eventsOut);
            else
            {
                LilvNode* value = nullptr;
                lilv_port_get_range (plugin, port, &value, nullptr, nullptr);
                controls[i] = value != nullptr ? lilv_node_as_float (value) : 0.0f;
                lilv_node_free (value);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }

        lilv_instance_activate (instance);
    }

    ~ReportingInstance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    /** Runs one block (with `send` in it, if given) and returns the values reported in it. */
    std::map<juce::String, float> run (const std::map<juce::String, float>& send = {})
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map.feature);
        lv2_atom_forge_set_buffer (&forge, eventsIn, sizeof (eventsIn));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [name, value] : send)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, map ((juce::String (pluginUri) + ":" + name).toRawUTF8()));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut);
        out->atom.type = map (LV2_ATOM__Chunk);
        out->atom.size = sizeof (eventsOut) - sizeof (LV2_Atom);
        lilv_instance_run (instance, 512);

        std::map<juce::String, float> reported;
        const auto prefix = juce::String (pluginUri) + ":";
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (event->body.type != map (LV2_ATOM__Object) || object->body.otype != map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || property->type != map (LV2_ATOM__URID) || value->type != map (LV2_ATOM__Float))
                continue;
            const juce::String uri (UridMap::unmap (&map, reinterpret_cast<const LV2_Atom_URID*> (property)->body));
            EXPECT_EQ (reported.count (uri.fromFirstOccurrenceOf (prefix, false, false)), 0u) << "reported twice: " << uri;
            reported[uri.fromFirstOccurrenceOf (prefix, false, false)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
        return reported;
    }

    const LilvPlugin* plugin;
    UridMap& map;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::array<std::vector<float>, 2> audio { std::vector<float> (512, 0.0f), std::vector<float> (512, 0.0f) };
    alignas (8) uint8_t eventsIn[8192] {}, eventsOut[16384] {};
};

/** The ten values as the LV2 reports them (a choice's index, the switch as 0
    or 1, numbers as numbers), from the texts a preset's source gives. */
std::map<juce::String, float> reportedForm (juce::AudioPluginInstance& reference, const std::vector<std::pair<juce::String, juce::String>>& values)
{
    std::map<juce::String, float> result;
    for (const auto& [name, text] : values)
    {
        auto* param = PluginHost::parameterNamed (reference, name);
        const auto steps = FactoryPresets::stepTexts (*param);
        result[name.toLowerCase()] = steps.isEmpty() ? (float) text.getDoubleValue() : (float) steps.indexOf (text);
    }
    return result;
}

void expectReported (const std::map<juce::String, float>& reported, const std::map<juce::String, float>& expected)
{
    ASSERT_EQ (reported.size(), expected.size());
    for (const auto& [name, value] : expected)
    {
        ASSERT_EQ (reported.count (name), 1u) << name << " not reported";
        EXPECT_NEAR (reported.at (name), value, 0.005) << name;
    }
}
} // namespace

TEST (FactoryPresets, LV2ReportsEveryValueAtLoadAfterEachPresetAndAfterASessionReload)
{
    // JUCE's LV2 wrapper reports a value to the host (patch:Set on the output
    // port) when it changes; a host shows only what it was told. At load, after
    // each factory preset and after a saved state is restored into a new
    // instance, the first block reports all ten values, and later blocks
    // nothing that did not change.
    LilvHost host (512, 48000.0f);
    auto& urids = host.urids;
    const auto* plugin = host.plugin;
    const auto* const* features = host.features;
    auto* world = host.world;
    ASSERT_NE (plugin, nullptr) << "LV2_PATH=" << juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {});

    const auto reference = load();
    ASSERT_NE (reference, nullptr);
    std::vector<std::pair<juce::String, juce::String>> defaultTexts;
    for (const auto& name : FactoryPresets::parameterNames())
    {
        auto* param = PluginHost::parameterNamed (*reference, name);
        ASSERT_NE (param, nullptr) << name;
        defaultTexts.emplace_back (name, param->getText (param->getDefaultValue(), 100));
    }
    const auto defaults = reportedForm (*reference, defaultTexts);

    {
        SCOPED_TRACE ("at load");
        ReportingInstance host (plugin, urids, features);
        ASSERT_NE (host.instance, nullptr);
        expectReported (host.run(), defaults);
        EXPECT_TRUE (host.run().empty());
    }

    auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    auto* related = lilv_plugin_get_related (plugin, presetClass);
    {
        // Each factory preset restored into one running instance, as a host loads them.
        ReportingInstance host (plugin, urids, features);
        ASSERT_NE (host.instance, nullptr);
        host.run();
        LILV_FOREACH (nodes, i, related)
        {
            const auto* presetNode = lilv_nodes_get (related, i);
            lilv_world_load_resource (world, presetNode);
            auto* name = lilv_world_get (world, presetNode, label, nullptr);
            ASSERT_NE (name, nullptr);
            const juce::String presetName (juce::CharPointer_UTF8 (lilv_node_as_string (name)));
            lilv_node_free (name);
            SCOPED_TRACE (presetName.toStdString());
            const auto source = std::find_if (presets().begin(), presets().end(), [&] (const auto& p)
                                              { return p.name == presetName; });
            ASSERT_NE (source, presets().end());

            auto* state = lilv_state_new_from_world (world, &urids.feature, presetNode);
            ASSERT_NE (state, nullptr);
            lilv_state_restore (state, host.instance, nullptr, nullptr, 0, features);
            lilv_state_free (state);
            expectReported (host.run(), reportedForm (*reference, source->values));
            EXPECT_TRUE (host.run().empty());
        }
    }

    {
        // A session: values set as a host sets them, saved, restored into a new instance.
        SCOPED_TRACE ("session reload");
        ReportingInstance first (plugin, urids, features);
        ASSERT_NE (first.instance, nullptr);
        first.run ({ { "offset", 42.0f }, { "speed", 3.0f }, { "on", 0.0f } });
        auto* saved = lilv_state_new_from_instance (plugin, first.instance, &urids.feature, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        ASSERT_NE (saved, nullptr);
        ReportingInstance second (plugin, urids, features);
        ASSERT_NE (second.instance, nullptr);
        lilv_state_restore (saved, second.instance, nullptr, nullptr, 0, features);
        lilv_state_free (saved);
        auto expected = defaults;
        expected["offset"] = 42.0f;
        expected["speed"] = 3.0f;
        expected["on"] = 0.0f;
        expectReported (second.run(), expected);
    }

    lilv_nodes_free (related);
    lilv_node_free (presetClass);
    lilv_node_free (label);
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
