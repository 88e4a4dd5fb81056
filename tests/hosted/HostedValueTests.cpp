// A VST3 host that sends values that are not numbers, through JUCE's VST3
// hosting: each reaches the plug-in's controller as an edit
// (setParamNormalized, on the message thread) and its processor as automation
// in the next audio block. The plug-in keeps its values, and the host hears of
// them: what it reads back, the saved state and the sound are numbers.

#include "../TestHelpers.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (HostedValues, ValuesThatAreNotNumbersAreRefusedAndTheHostIsToldTheValue)
{
    const juce::File bundle { juce::SystemStats::getEnvironmentVariable ("WHIRLCUT_VST3_BUNDLE", WHIRLCUT_VST3_BUNDLE) };
    auto plugin = PluginHost::loadVST3 (bundle, 44100.0, 512);
    ASSERT_NE (plugin, nullptr);
    PluginHost::RunningTransport transport;
    plugin->setPlayHead (&transport);
    plugin->prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (transport.samplePosition + i)));
            plugin->processBlock (block, midi);
            transport.advance (512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << b;
        }
    };

    // Away from the defaults, so that neither a default nor a zero passes for the kept value.
    PluginHost::parameterNamed (*plugin, "On")->setValueNotifyingHost (1.0f);
    PluginHost::parameterNamed (*plugin, "Speed")->setValueNotifyingHost (0.5f);
    PluginHost::parameterNamed (*plugin, "Mix")->setValueNotifyingHost (0.6f);
    PluginHost::parameterNamed (*plugin, "Output")->setValueNotifyingHost (0.25f);
    play (2);
    dispatchPendingMessages();

    const auto params = plugin->getParameters();
    juce::StringArray texts;
    for (auto* p : params)
        texts.add (p->getCurrentValueAsText());

    for (auto* p : params)
        if (p != plugin->getBypassParameter())
            p->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    play (4);

    // The plug-in tells the host of the values it kept from its message thread.
    for (int i = 0; i < 20; ++i)
    {
        dispatchPendingMessages();
        juce::Thread::sleep (5);
    }

    for (int i = 0; i < params.size(); ++i)
    {
        EXPECT_TRUE (std::isfinite (params[i]->getValue())) << texts[i];
        EXPECT_EQ (params[i]->getCurrentValueAsText(), texts[i]);
    }

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + 8, (int) component.getSize() - 8);
    EXPECT_TRUE (text.contains ("<PARAM id=\"mix\" value=\"60.0\"/>")) << text;
    EXPECT_FALSE (text.containsIgnoreCase ("nan")) << text;

    play (20);
}
