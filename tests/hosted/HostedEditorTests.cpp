// The built VST3 bundle's editor, opened by a host on a real X display (run
// under Xvfb, which has no window manager) and read back from the screen.

#include "PluginHost.h"
#include "ScreenGrab.h"

#include <gtest/gtest.h>

namespace
{
bool looksLit (juce::Colour c) { return c.getBlue() > c.getRed() + 40; }
bool looksGrey (juce::Colour c) { return std::abs ((int) c.getBlue() - (int) c.getRed()) < 12; }
} // namespace

TEST (HostedEditor, OpensAtItsSizeShowsTheSkinAndFollowsTheHost)
{
    auto instance = PluginHost::loadVST3 (juce::File (WHIRLCUT_VST3_BUNDLE), 44100.0, 512);
    ASSERT_TRUE (instance->hasEditor());

    auto* on = PluginHost::parameterNamed (*instance, "On");
    ASSERT_NE (on, nullptr);

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 500);
        EXPECT_FALSE (editor->isResizable());

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        PluginHost::runMessageLoop (600);

        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto screen = [&]
        { return ScreenGrab::capture (peer->getNativeHandle(), 800, 500); };

        // The ON button's frame, lit; then switched off by the host, grey,
        // with the rest of the window unchanged; then on again.
        on->setValueNotifyingHost (1.0f);
        PluginHost::runMessageLoop (200);
        const auto lit = screen();
        ASSERT_TRUE (lit.isValid()) << "no X display (run under xvfb-run)";
        EXPECT_TRUE (looksLit (lit.getPixelAt (378, 163))) << lit.getPixelAt (378, 163).toDisplayString (false);

        on->setValueNotifyingHost (0.0f);
        PluginHost::runMessageLoop (300);
        const auto grey = screen();
        EXPECT_TRUE (looksGrey (grey.getPixelAt (378, 163))) << grey.getPixelAt (378, 163).toDisplayString (false);
        EXPECT_EQ (grey.getPixelAt (600, 40), lit.getPixelAt (600, 40));
        EXPECT_EQ (grey.getPixelAt (150, 230), lit.getPixelAt (150, 230));

        on->setValueNotifyingHost (1.0f);
        PluginHost::runMessageLoop (300);
        EXPECT_TRUE (looksLit (screen().getPixelAt (378, 163)));

        editor.reset();
        PluginHost::runMessageLoop (100);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScreenGrab::ignoreXErrors();
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
