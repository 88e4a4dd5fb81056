// Loads the built VST3 bundle as a DAW does and checks what a host sees:
// the module's factory, the parameters, the saved state with the framework's
// trailer, and host bypass; hostile saved states restored on a host's small
// stack, in a project and in a .vstpreset file.

#include "PluginHost.h"
#include "../TransportEvents.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace
{
// The bundle this build made, or another one named in WHIRLCUT_VST3_BUNDLE
// (a Windows build run under wine is given the Windows form of the path).
const juce::File bundle { juce::SystemStats::getEnvironmentVariable ("WHIRLCUT_VST3_BUNDLE", WHIRLCUT_VST3_BUNDLE) };

/** The module loaded by hand, the way a host's scanner reads its factory.
    Its entry and exit points are ModuleEntry/ModuleExit on Linux and
    InitDll/ExitDll on Windows. */
struct LoadedModule
{
    LoadedModule()
    {
        if (! library.open (PluginHost::moduleBinary (bundle).getFullPathName()))
            return;

#if JUCE_WINDOWS
        if (auto* entry = reinterpret_cast<bool (*)()> (library.getFunction ("InitDll")))
            entered = entry();
#else
        if (auto* entry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry")))
            entered = entry (library.getNativeHandle());
#endif

        if (auto* get = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (library.getFunction ("GetPluginFactory")))
            factory = get();
    }

    ~LoadedModule()
    {
        if (factory != nullptr)
            factory->release();
        if (library.getNativeHandle() != nullptr)
        {
#if JUCE_WINDOWS
            if (auto* exit = reinterpret_cast<bool (*)()> (library.getFunction ("ExitDll")))
                exit();
#else
            if (auto* exit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit")))
                exit();
#endif
            library.close();
        }
    }

    juce::DynamicLibrary library;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};

/** A class ID as the VST3 SDK lays it out: its first eight bytes as written,
    except on Windows, where they are a COM GUID's little-endian fields. */
std::vector<juce::uint8> classId (std::initializer_list<juce::uint8> firstEight)
{
    std::vector<juce::uint8> id (firstEight);
#if JUCE_WINDOWS
    std::reverse (id.begin(), id.begin() + 4);
    std::reverse (id.begin() + 4, id.begin() + 6);
    std::reverse (id.begin() + 6, id.begin() + 8);
#endif
    for (auto c : juce::String ("KtrnWlct"))
        id.push_back ((juce::uint8) c);
    return id;
}

/** Runs a function as the host's message thread with a 1 MB stack, the most a
    Windows host's main thread has. On Windows this program's own main thread
    has that stack (linked with a 1 MB reserve), and runs it directly; elsewhere
    a thread with a 1 MB stack becomes the message thread for the call, then
    hands it back. State calls belong on the message thread. */
void onSmallStackMessageThread (std::function<void()> body)
{
#if JUCE_WINDOWS
    body();
#else
    struct Runner final : juce::Thread
    {
        explicit Runner (std::function<void()> f)
            : juce::Thread ("small stack", 1 << 20), function (std::move (f)) {}
        void run() override
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            function();
        }
        std::function<void()> function;
    };

    {
        Runner runner (std::move (body));
        ASSERT_TRUE (runner.startThread());
        ASSERT_TRUE (runner.waitForThreadToExit (-1));
    }
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
#endif
}

std::string repeated (const std::string& s, size_t times)
{
    std::string r;
    r.reserve (s.size() * times);
    for (size_t i = 0; i < times; ++i)
        r += s;
    return r;
}

/** The processor's block around XML text, as the framework writes it. */
juce::MemoryBlock processorBlockFor (const std::string& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return block;
}

/** Documents that set Mix to 25 if the plug-in takes them. */
struct HostileDocument
{
    const char* name;
    std::string xml;
    bool accepted;
};

std::vector<HostileDocument> hostileDocuments()
{
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>)";
    const std::string mix = R"(<PARAM id="mix" value="25.0">)";
    const auto nested = [&] (size_t depth, bool closed)
    {
        const auto inner = depth - 2;
        return head + mix + repeated ("<a>", inner) + (closed ? repeated ("</a>", inner) + "</PARAM></PARAMETERS>" : "");
    };

    return {
        { "2 levels", nested (2, true), true },
        { "64 levels", nested (64, true), true },
        { "65 levels", nested (65, true), false },
        { "5,000 levels, unclosed", nested (5'000, false), false },
        { "100,000 levels", nested (100'000, true), false },
        { "1,000,000 levels", nested (1'000'000, true), false },
        { "1,000,000 levels, unclosed", nested (1'000'000, false), false },
        { "4 MB attribute value", head + R"(<PARAM id="mix" value="25.0" note=")" + repeated ("x", 4 << 20) + "\"/></PARAMETERS>", true },
        { "4 MB attribute name", head + R"(<PARAM id="mix" value="25.0" )" + repeated ("n", 4 << 20) + "=\"1\"/></PARAMETERS>", true },
        { "100,000 elements", head + repeated (R"(<PARAM id="other" value="1.0"/>)", 100'000) + R"(<PARAM id="mix" value="25.0"/></PARAMETERS>)", true },
    };
}

/** A .vstpreset file holding a component state for a class: the header
    ("VST3", version 1, the class ID as 32 characters, the offset of the chunk
    list), the component state, and a chunk list with its one "Comp" entry. */
juce::MemoryBlock vstPreset (const char* classIdText, const juce::MemoryBlock& component)
{
    juce::MemoryBlock preset;
    juce::MemoryOutputStream out (preset, false);
    const auto header = 4 + 4 + 32 + 8;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classIdText, 32);
    out.writeInt64 ((juce::int64) (header + component.getSize()));
    out.write (component.getData(), component.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (header);
    out.writeInt64 ((juce::int64) component.getSize());
    out.flush();
    return preset;
}

struct HostedFixture : ::testing::Test
{
    void SetUp() override
    {
        plugin = PluginHost::loadVST3 (bundle, 44100.0, 512);
        ASSERT_NE (plugin, nullptr);
    }

    juce::AudioProcessorParameter* parameter (const juce::String& name) const { return PluginHost::parameterNamed (*plugin, name); }

    /** The VST3 component state: what a host stores for the instance. */
    juce::MemoryBlock componentState() const
    {
        juce::MemoryBlock hostState, component;
        plugin->getStateInformation (hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml != nullptr)
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());
        return component;
    }

    void setComponentState (const juce::MemoryBlock& component)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (xml, hostState);
        plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

/** Splits a component state into the processor's block and the framework's private data. */
struct ComponentState
{
    explicit ComponentState (const juce::MemoryBlock& block)
    {
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto size = block.getSize();
        const juce::String tag ("JUCEPrivateData");

        if (size < 31 || juce::String (bytes + size - 15, 15) != tag)
            return;

        const auto n = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - 23);
        if (n + 31 > size)
            return;

        processorBlock = juce::MemoryBlock (bytes, size - n - 31);
        zeroWord = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + processorBlock.getSize());
        privateData = juce::ValueTree::readFromData (bytes + processorBlock.getSize() + 8, n);
        valid = true;
    }

    bool valid = false;
    juce::MemoryBlock processorBlock;
    juce::int64 zeroWord = -1;
    juce::ValueTree privateData;
};

/** A VST3 component state as a project holds it: a processor block, then the
    framework's trailer of a state the plug-in wrote. */
juce::MemoryBlock componentStateWith (const juce::MemoryBlock& processorBlock, const juce::MemoryBlock& written)
{
    const ComponentState parts (written);
    juce::MemoryBlock state (processorBlock);
    const auto trailer = written.getSize() - parts.processorBlock.getSize();
    state.append (static_cast<const char*> (written.getData()) + parts.processorBlock.getSize(), trailer);
    return state;
}

/** What the plug-in's Mix shows after a restore. */
juce::String mixText (juce::AudioPluginInstance& plugin)
{
    return PluginHost::parameterNamed (plugin, "Mix")->getCurrentValueAsText();
}
} // namespace

TEST (HostedVST3, FactoryAsAHostReadsIt)
{
    LoadedModule module;
    ASSERT_NE (module.library.getNativeHandle(), nullptr) << PluginHost::moduleBinary (bundle).getFullPathName();
    EXPECT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);

    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Kestrune");
    EXPECT_STREQ (info.url, "https://kestrune.com");
    EXPECT_STREQ (info.email, "support@kestrune.com");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    // JUCE 7.0.5 offers no compatibility class; JUCE 8 adds it as a third.
    ASSERT_GE (module.factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);

    struct Row
    {
        const char* category;
        std::vector<juce::uint8> id;
    };
    const Row rows[] { { "Audio Module Class", classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB }) },
                       { "Component Controller Class", classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD }) } };

    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 c {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        EXPECT_STREQ (c.category, rows[i].category);
        EXPECT_EQ (std::vector<juce::uint8> (c.cid, c.cid + 16), rows[i].id) << i;
        EXPECT_STREQ (c.name, "Whirlcut");
        EXPECT_STREQ (c.vendor, "Kestrune");
        EXPECT_STREQ (c.version, "1.5.0");
        EXPECT_STREQ (c.subCategories, "Fx");
        EXPECT_EQ (c.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_TRUE (juce::String (c.sdkVersion).startsWith ("VST 3.7")) << c.sdkVersion;
    }

    factory2->release();
}

TEST_F (HostedFixture, TenParametersAndTheHostBypass)
{
    struct Row
    {
        const char* name;
        const char* hostId;
        const char* defaultText;
    };
    const Row rows[] {
        { "On", "3551", "On" },
        { "Speed", "109641799", "1/16" },
        { "Refresh", "1085444827", "1/2" },
        { "Depth", "95472323", "100.00" },
        { "Shape", "109399969", "50.00" },
        { "Offset", "1127703699", "0 %" },
        { "Slice", "109526418", "0 %" },
        { "Input", "100358090", "0 dB" },
        { "Mix", "108124", "100.00 %" },
        { "Output", "1141971201", "0 dB" },
        { "Bypass", "1652125811", "Off" },
    };

    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 11);

    for (int i = 0; i < params.size(); ++i)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getName (100), rows[i].name);
        EXPECT_EQ (hosted->getParameterID(), rows[i].hostId) << rows[i].name;
        EXPECT_EQ (hosted->getCurrentValueAsText(), rows[i].defaultText) << rows[i].name;
    }

    EXPECT_EQ (plugin->getBypassParameter(), params[10]);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (plugin->getNumPrograms(), 0); // one program: the host is offered no program list
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_F (HostedFixture, OnlyMonoAndStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Row
    {
        Set in, out;
        bool accepted;
    };
    const Row rows[] { { Set::stereo(), Set::stereo(), true }, { Set::mono(), Set::mono(), true }, { Set::mono(), Set::stereo(), false }, { Set::stereo(), Set::mono(), false }, { Set::create5point1(), Set::create5point1(), false } };

    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), row.accepted) << row.in.getDescription() << " -> " << row.out.getDescription();
    }
}

TEST_F (HostedFixture, ComponentStateCarriesTheBlockAndTheTrailer)
{
    const ComponentState state (componentState());
    ASSERT_TRUE (state.valid);
    EXPECT_EQ (state.processorBlock.getSize(), 388u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (state.processorBlock.getData()), 4), "VC2!");
    EXPECT_EQ (state.zeroWord, 0);
    EXPECT_TRUE (state.privateData.hasType ("JUCEPrivateData"));
    EXPECT_FALSE ((bool) state.privateData["Bypass"]);

    // Edit the processor's block as a host would restore an older project.
    auto text = juce::String::fromUTF8 (static_cast<const char*> (state.processorBlock.getData()) + 8, 379);
    text = text.replace ("<PARAM id=\"mix\" value=\"100.0\"/>", "<PARAM id=\"mix\" value=\"25.0\"/>");
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), edited);
    setComponentState (edited);
    EXPECT_EQ (parameter ("Mix")->getCurrentValueAsText(), "25.00 %");
}

TEST_F (HostedFixture, HostBypassPassesAudioThroughAndIsSaved)
{
    PluginHost::RunningTransport transport;
    plugin->setPlayHead (&transport);
    plugin->prepareToPlay (44100.0, 512);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_EQ (parameter ("On")->getCurrentValueAsText(), "On");

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (b * 512 + i) + (float) ch));
        const auto input = block;
        plugin->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i)) << b << " " << i;
    }

    const auto saved = componentState();
    EXPECT_TRUE ((bool) ComponentState (saved).privateData["Bypass"]);

    auto other = PluginHost::loadVST3 (bundle, 44100.0, 512);
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (saved.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    other->setStateInformation (hostState.getData(), (int) hostState.getSize());
    EXPECT_EQ (other->getBypassParameter()->getValue(), 1.0f);

    // Without bypass the effect runs: the output is no longer the input.
    bypass->setValueNotifyingHost (0.0f);
    plugin->processBlock (block, midi);
    const auto input = block;
    plugin->processBlock (block, midi);
    EXPECT_NE (block.getSample (0, 100), input.getSample (0, 100));
}

namespace
{
std::unique_ptr<juce::AudioProcessor> loadBundle() { return PluginHost::loadVST3 (bundle, 44100.0, 512); }

/** Bypass as a VST3 host does it: through the plug-in's bypass parameter. */
void processBypassable (juce::AudioProcessor& plugin, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    auto* bypass = plugin.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    if ((bypass->getValue() >= 0.5f) != bypassed)
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    plugin.processBlock (buffer, midi);
}
} // namespace

TEST (HostedTiming, FirstPlayAtTheHostTempo) { Timing::firstPlayAtTheHostTempo (loadBundle); }
TEST (HostedTiming, StartInsideABarAndLoops) { Timing::startInsideABarAndLoops (loadBundle); }
TEST (HostedTiming, TempoRamp) { Timing::tempoRamp (loadBundle); }
TEST (HostedTiming, BypassKeepsTime) { Timing::bypassKeepsTime (loadBundle, processBypassable); }
TEST (HostedTiming, OffAcrossTransportStartAndStop) { Timing::offAcrossTransportStartAndStop (loadBundle); }
TEST (HostedTiming, WithoutAPlayHeadTheFirstCycleHasTheFirstBlocksSettings) { Timing::withoutAPlayHeadTheFirstCycleHasTheFirstBlocksSettings (loadBundle); }
TEST (HostedTiming, TransportEventsAreSeamless) { Timing::transportEventsAreSeamless (loadBundle, false); }

#if JUCE_PLUGINHOST_LV2
// The same events through the LV2 bundle (in the folder LV2_PATH names),
// played by JUCE's LV2 host: it hands the plug-in each block's position as
// time:Position (frame, bar, beat, signature, tempo; no bar start).
TEST (HostedLV2Timing, TransportEventsAreSeamless)
{
    const juce::File folder { juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {}).upToFirstOccurrenceOf (":", false, false) };
    Timing::transportEventsAreSeamless ([folder]() -> std::unique_ptr<juce::AudioProcessor>
                                        { return PluginHost::loadLV2 (folder, "https://kestrune.com/plugins/whirlcut", 44100.0, 512); },
                                        true, false);
}
#endif

TEST (HostedTiming, AHostWithoutATransportHearsTheGestureFromTheFirstBlock)
{
    // As an audio editor applying the effect to a file: no transport at all.
    // The gesture plays as for a host playing from the song's start at 120
    // BPM; a stopped host's transport leaves the track dry.
    const auto render = [] (juce::AudioPlayHead* head)
    {
        auto plugin = loadBundle();
        EXPECT_NE (plugin, nullptr);
        plugin->setPlayHead (head);
        plugin->prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < 200; ++b)
        {
            for (int i = 0; i < 512; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.4f * std::sin (0.02f * (float) (b * 512 + i)));
            plugin->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        plugin->setPlayHead (nullptr);
        return out;
    };

    Timing::HostTransport playing, stopped;
    playing.playing = true;
    playing.givesPosition = stopped.givesPosition = false;
    const auto none = render (nullptr);
    EXPECT_TRUE (none == render (&playing));

    const auto dry = render (&stopped);
    float difference = 0.0f;
    for (size_t i = 0; i < 5000; ++i) // the first slice
        difference = std::max (difference, std::abs (none[i] - dry[i]));
    EXPECT_GT (difference, 0.05f);
}

TEST_F (HostedFixture, HostileStatesInAProjectOnASmallStack)
{
    // As a host reopens a project: the component state handed to the
    // plug-in, on a message thread with a 1 MB stack. A refused state changes
    // nothing; Mix stays at its default.
    const auto written = componentState();
    ASSERT_TRUE (ComponentState (written).valid);

    for (const auto& document : hostileDocuments())
    {
        auto instance = PluginHost::loadVST3 (bundle, 44100.0, 512);
        ASSERT_NE (instance, nullptr);
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (componentStateWith (processorBlockFor (document.xml), written).toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (xml, hostState);

        onSmallStackMessageThread ([&]
                                   { instance->setStateInformation (hostState.getData(), (int) hostState.getSize()); });

        EXPECT_EQ (mixText (*instance), document.accepted ? "25.00 %" : "100.00 %") << document.name;
    }
}

TEST_F (HostedFixture, HostileStatesInAPresetFileOnASmallStack)
{
    // As a host loads a .vstpreset a user was given: JUCE's VST3 hosting
    // reads the file and hands its component state to the plug-in.
    const auto component = componentState();

    for (const auto& document : hostileDocuments())
    {
        auto instance = PluginHost::loadVST3 (bundle, 44100.0, 512);
        ASSERT_NE (instance, nullptr);

        auto loaded = false;
        onSmallStackMessageThread ([&]
                                   {
            // The preset the plug-in writes (its own class ID in the header)
            // round-trips; then one with the hostile document in its place.
            struct Visitor final : juce::ExtensionsVisitor
            {
                void visitVST3Client (const VST3Client& client) override
                {
                    const auto written = client.getPreset();
                    roundTrip = written.getSize() > 48 && client.setPreset (written);
                    if (roundTrip)
                        loaded = client.setPreset (vstPreset (static_cast<const char*> (written.getData()) + 8, hostile));
                }

                juce::MemoryBlock hostile;
                bool roundTrip = false, loaded = false;
            } visitor;

            visitor.hostile = componentStateWith (processorBlockFor (document.xml), component);
            instance->getExtensions (visitor);
            EXPECT_TRUE (visitor.roundTrip) << document.name;
            loaded = visitor.loaded; });

        // The framework's preset reader reports success once the plug-in took
        // the stream, whatever the plug-in made of it: the parameters tell.
        EXPECT_TRUE (loaded) << document.name;
        EXPECT_EQ (mixText (*instance), document.accepted ? "25.00 %" : "100.00 %") << document.name;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
