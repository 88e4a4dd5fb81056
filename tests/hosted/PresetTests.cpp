// The factory presets as hosts load them: every VST3 preset file through
// JUCE's VST3 hosting (VST3PluginFormat::setStateFromVSTPresetFile) and every
// LV2 preset through lilv, each checked against the values its source gives.
// The locations come from the environment, so that the same program checks
// the build's files and the files a package installed:
//   WHIRLCUT_VST3_BUNDLE    the VST3 bundle
//   WHIRLCUT_PRESETS_VST3   the folder of the .vstpreset files
//   LV2_PATH                where lilv finds the LV2 bundle

#include "FactoryPresets.h"
#include "PluginHost.h"
#include "PresetFile.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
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
constexpr auto pluginUri = "https://kestrune.com/plugins/whirlcut";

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
struct UridMap
{
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }
    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        for (const auto& [uri, id] : static_cast<UridMap*> (handle)->ids)
            if (id == urid)
                return uri.c_str();
        return nullptr;
    }

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, map };
    LV2_URID_Unmap unmapFeature { this, unmap };
    LV2_URID operator() (const char* uri) { return map (this, uri); }
};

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
    UridMap urids;
    const int32_t maxBlock = 512;
    const float rate = 48000.0f;
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids ("http://lv2plug.in/ns/ext/atom#Int"), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids ("http://lv2plug.in/ns/ext/atom#Int"), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids (LV2_PARAMETERS__sampleRate), sizeof (float), urids ("http://lv2plug.in/ns/ext/atom#Float"), &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    auto* world = lilv_world_new();
    lilv_world_load_all (world);
    auto* uri = lilv_new_uri (world, pluginUri);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    ASSERT_NE (plugin, nullptr) << "LV2_PATH=" << juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {});

    // The presets lilv lists for the plug-in, by name: JUCE's "Default" and the factory presets.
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
    EXPECT_EQ (byName.size(), presets().size() + 1);
    EXPECT_EQ (byName.count ("Default"), 1u);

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
    lilv_world_free (world);
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
