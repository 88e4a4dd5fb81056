#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr auto pi = juce::MathConstants<float>::pi;

struct EditorFixture : ::testing::Test
{
    void SetUp() override { open(); }

    void open()
    {
        editor.reset (dynamic_cast<KRWhirlcutAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true); // as in a host's window, so that hit tests find its children
    }

    // Children in the order the panel adds them: the switch, then knob and label per parameter.
    juce::Slider& slider (int row) const { return *dynamic_cast<juce::Slider*> (editor->getChildComponent (1 + 2 * row)); }
    juce::Label& label (int row) const { return *dynamic_cast<juce::Label*> (editor->getChildComponent (2 + 2 * row)); }

    float value (const juce::String& id) const { return processor.parameterTree.getRawParameterValue (id)->load(); }

    juce::Colour pixel (int x, int y) const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f).getPixelAt (x, y); }

    /** Types into a label's editor and presses Return (or Escape). */
    void type (juce::Label& l, const juce::String& text, bool commit = true)
    {
        l.showEditor();
        auto* textEditor = l.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        textEditor->setText (text, false);
        textEditor->keyPressed (juce::KeyPress (commit ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        dispatch();
        ASSERT_EQ (l.getCurrentTextEditor(), nullptr);
    }

    static void dispatch() { dispatchPendingMessages(); }

    KRWhirlcutAudioProcessor processor;
    std::unique_ptr<KRWhirlcutAudioProcessorEditor> editor;
};

enum Row
{
    speed,
    refresh,
    depth,
    shape,
    offset,
    slice,
    input,
    mix,
    output
};

bool looksLit (juce::Colour c) { return c.getBlue() > c.getRed() + 40; }
bool looksGrey (juce::Colour c) { return std::abs ((int) c.getBlue() - (int) c.getRed()) < 12; }
} // namespace

TEST_F (EditorFixture, FixedWindowWithTheLayout)
{
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 500);
    EXPECT_FALSE (editor->isResizable());
    ASSERT_EQ (editor->getNumChildComponents(), 19);

    const juce::Rectangle<int> bounds[] { { 65, 149, 166, 166 }, { 569, 149, 166, 166 }, { 334, 229, 38, 38 }, { 429, 229, 38, 38 }, { 334, 309, 38, 38 }, { 429, 309, 38, 38 }, { 46, 414, 38, 38 }, { 375, 414, 38, 38 }, { 703, 414, 38, 38 } };
    const juce::Rectangle<int> labels[] { { 76, 88, 145, 25 }, { 579, 88, 145, 25 }, { 320, 212, 64, 13 }, { 415, 212, 64, 13 }, { 320, 293, 64, 13 }, { 415, 293, 64, 13 }, { 33, 397, 64, 13 }, { 362, 397, 64, 13 }, { 690, 397, 64, 13 } };
    for (int row = 0; row < 9; ++row)
    {
        EXPECT_EQ (slider (row).getBounds(), bounds[row]) << row;
        EXPECT_EQ (label (row).getBounds(), labels[row]) << row;
        EXPECT_EQ (slider (row).getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (slider (row).getRotaryParameters().startAngleRadians, 1.2f * pi);
    }
    EXPECT_EQ (editor->getChildComponent (0)->getBounds(), juce::Rectangle<int> (377, 151, 47, 23));
}

TEST_F (EditorFixture, FreshLabelsAndFormats)
{
    const char* fresh[] { "1/16", "1/2", "100.00 %", "50.00 %", "0 %", "0 %", "0 dB", "100.00 %", "0 dB" };
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ (label (row).getText(), fresh[row]) << row;

    struct Case
    {
        int row;
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] { { slice, "slice", -0.01f, "-0.01 %" }, { input, "input", -24.0f, "-24.00 dB" }, { speed, "speed", 19.0f, "2 BARS" }, { output, "output", -6.0f, "-6.00 dB" }, { depth, "depth", 12.5f, "12.50 %" } };
    for (const auto& c : cases)
    {
        setPlainValue (processor.parameterTree, c.id, c.value); // as host automation on the message thread
        EXPECT_EQ (label (c.row).getText(), c.text) << c.id;
    }
}

TEST_F (EditorFixture, TypedLabelValues)
{
    struct Case
    {
        int row;
        const char* id;
        const char* typed;
        float expected;
        const char* shown;
    };
    const Case cases[] {
        { speed, "speed", "1/8 D", 11, "1/8 D" },
        { refresh, "refresh", "1/8 d", 16, "1/2" },
        { refresh, "refresh", "1/8d", 16, "1/2" },
        { refresh, "refresh", " 1/8 D", 16, "1/2" },
        { refresh, "refresh", "2 bars", 16, "1/2" },
        { depth, "depth", "12.5", 12.5f, "12.50 %" },
        { shape, "shape", "12.5 %", 12.5f, "12.50 %" },
        { input, "input", "-3 dB", -3.0f, "-3.00 dB" },
        { mix, "mix", "abc", 0.0f, "0 %" },
        { offset, "offset", "37.456", 37.46f, "37.46 %" },
        { output, "output", "-30", -24.0f, "-24.00 dB" },
        { slice, "slice", "nan", 0.0f, "0 %" },
    };

    for (const auto& c : cases)
    {
        type (label (c.row), c.typed);
        EXPECT_NEAR (value (c.id), c.expected, 1e-4f) << c.typed;
        EXPECT_EQ (label (c.row).getText(), c.shown) << c.typed;
    }

    EXPECT_EQ (slider (speed).getValue(), 11.0); // the knob followed
}

TEST_F (EditorFixture, EditingOpensSelectedAndEscapeCancels)
{
    auto& l = label (offset);
    l.showEditor();
    auto* textEditor = l.getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    EXPECT_EQ (textEditor->getText(), "0 %");
    EXPECT_EQ (textEditor->getHighlightedRegion(), juce::Range<int> (0, 3));
    textEditor->createComponentSnapshot (textEditor->getLocalBounds()); // painting centres the typed text
    EXPECT_EQ (textEditor->getJustificationType().getFlags(), juce::Justification::centred);
    l.hideEditor (true);

    type (l, "55", false); // Escape
    EXPECT_EQ (value (offsetID), 0.0f);
    EXPECT_EQ (l.getText(), "0 %");

    // Losing the keyboard focus commits, as Return does.
    l.showEditor();
    l.getCurrentTextEditor()->setText ("25", false);
    l.getCurrentTextEditor()->focusLost (juce::Component::focusChangedByMouseClick);
    dispatch();
    EXPECT_EQ (value (offsetID), 25.0f);
    EXPECT_EQ (l.getText(), "25.00 %");
}

TEST_F (EditorFixture, KnobsFollowAutomationAndResetOnDoubleClick)
{
    std::thread host ([this]
                      { setPlainValue (processor.parameterTree, outputID, -6.0f); });
    host.join();
    dispatch();
    EXPECT_EQ (slider (output).getValue(), -6.0);
    EXPECT_EQ (label (output).getText(), "-6.00 dB");

    for (int row = 0; row < 9; ++row)
    {
        auto& s = slider (row);
        EXPECT_TRUE (s.isDoubleClickReturnEnabled()) << row;
        s.setValue (s.getMinimum() + 1.0, juce::sendNotificationSync);
        s.setValue (s.getDoubleClickReturnValue(), juce::sendNotificationSync);
    }
    const char* fresh[] { "1/16", "1/2", "100.00 %", "50.00 %", "0 %", "0 %", "0 dB", "100.00 %", "0 dB" };
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ (label (row).getText(), fresh[row]) << row;
}

TEST_F (EditorFixture, SkinFollowsTheOnParameter)
{
    // A point on the ON button's frame: blue when lit, grey when not.
    EXPECT_TRUE (looksLit (pixel (378, 163))) << pixel (378, 163).toDisplayString (true);
    const auto elsewhere = pixel (600, 40);

    setPlainValue (processor.parameterTree, onID, 0.0f);
    EXPECT_TRUE (looksGrey (pixel (378, 163))) << pixel (378, 163).toDisplayString (true);
    EXPECT_EQ (pixel (600, 40), elsewhere);

    processor.parameterTree.getRawParameterValue (onID)->store (0.5f); // exactly half: off
    EXPECT_TRUE (looksGrey (pixel (378, 163)));

    processor.parameterTree.getRawParameterValue (onID)->store (1.0f);
    EXPECT_TRUE (looksLit (pixel (378, 163)));
}

TEST_F (EditorFixture, ClickingTheOnButtonSwitchesParameterAndSkin)
{
    auto* button = dynamic_cast<juce::Button*> (editor->getComponentAt (400, 162));
    ASSERT_NE (button, nullptr);

    button->triggerClick();
    dispatch();
    EXPECT_EQ (value (onID), 0.0f);
    EXPECT_TRUE (looksGrey (pixel (378, 163)));

    button->triggerClick();
    dispatch();
    EXPECT_EQ (value (onID), 1.0f);
    EXPECT_TRUE (looksLit (pixel (378, 163)));
}

TEST (LookAndFeel, KnobPointersAndRing)
{
    struct Case
    {
        bool large;
        float position;
        std::vector<juce::Point<int>> drawn;
        std::vector<juce::Point<int>> clear;
        juce::Colour colour;
    };
    const Case cases[] {
        { true, 0.5f, { { 83, 2 }, { 83, 30 }, { 83, 59 } }, { { 83, 64 }, { 83, 83 }, { 88, 30 }, { 78, 30 }, { 120, 120 } }, juce::Colour (0xffededed) },
        { true, 0.0f, { { 54, 123 } }, { { 112, 123 }, { 83, 30 } }, juce::Colour (0xffededed) },
        { true, 1.0f, { { 112, 123 } }, { { 54, 123 }, { 83, 30 } }, juce::Colour (0xffededed) },
        { false, 0.5f, { { 19, 5 }, { 19, 12 } }, { { 19, 17 }, { 10, 10 }, { 28, 12 } }, juce::Colours::white },
    };

    KRWhirlcutAudioProcessorEditor::LargeSliderLookAndFeel large;
    KRWhirlcutAudioProcessorEditor::SmallSliderLookAndFeel small;
    juce::Slider slider;

    for (const auto& c : cases)
    {
        const auto size = c.large ? 166 : 38;
        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (image);
            auto& lf = c.large ? static_cast<juce::LookAndFeel_V4&> (large) : small;
            lf.drawRotarySlider (g, 0, 0, size, size, c.position, 1.2f * pi, 2.8f * pi, slider);
        }
        for (auto p : c.drawn)
            EXPECT_EQ (image.getPixelAt (p.x, p.y), c.colour) << c.large << " " << c.position << " at " << p.x << "," << p.y;
        for (auto p : c.clear)
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << c.large << " " << c.position << " at " << p.x << "," << p.y;

        if (! c.large) // the ring, whatever the position
        {
            for (auto p : { juce::Point<int> (1, 19), juce::Point<int> (36, 19), juce::Point<int> (19, 36) })
                EXPECT_GT (image.getPixelAt (p.x, p.y).getAlpha(), 100) << p.x << "," << p.y;
        }
    }
}

TEST (Editor, NoteTextLookup)
{
    KRWhirlcutAudioProcessor processor;
    std::unique_ptr<KRWhirlcutAudioProcessorEditor> editor (dynamic_cast<KRWhirlcutAudioProcessorEditor*> (processor.createEditor()));
    const std::pair<const char*, int> cases[] { { "1/16 T", 6 }, { "1/4", 13 }, { "1 BAR", 18 }, { "2 BARS", 19 }, { "1/64 T", 0 }, { "1/16t", -1 }, { "1/16 t", -1 }, { " 1/16 T", -1 }, { "1/16 T ", -1 }, { "2 bars", -1 }, { "", -1 } };
    for (const auto& [text, index] : cases)
        EXPECT_EQ (editor->formatDelayTimeStringToInt (text), index) << text;
}

TEST (Editor, OpensAndClosesWhileAudioRuns)
{
    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    TestPlayHead head;
    head.position = TestPlayHead::playing (128.0);
    processor.setPlayHead (&head);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            ++blocks;
        } });

    for (int i = 0; i < 40; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->createComponentSnapshot (editor->getLocalBounds());
        setPlainValue (processor.parameterTree, mixID, (float) (i % 10) * 10.0f);
        dispatchPendingMessages();
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
}

TEST (EditorSkins, ShippedResampledCopiesMatchTheFullSkinPixelForPixel)
{
    for (const auto on : { true, false })
    {
        const auto full = KRWhirlcutAudioProcessorEditor::fullSkin (on);
        ASSERT_EQ (full.getWidth(), 3200);
        ASSERT_EQ (full.getHeight(), 2000);

        for (const auto percent : { 100, 125, 150, 175, 200 })
        {
            const auto shipped = KRWhirlcutAudioProcessorEditor::prescaledSkin (on, 8 * percent, 5 * percent);
            const auto resampled = KRWhirlcutAudioProcessorEditor::resampleSkin (full, 8 * percent, 5 * percent);
            ASSERT_TRUE (shipped.isValid());
            ASSERT_EQ (shipped.getBounds(), resampled.getBounds());

            int differing = 0;
            for (int y = 0; y < shipped.getHeight(); ++y)
                for (int x = 0; x < shipped.getWidth(); ++x)
                    differing += shipped.getPixelAt (x, y) != resampled.getPixelAt (x, y) ? 1 : 0;

            EXPECT_EQ (differing, 0) << "on " << on << " scale " << percent << " %";
        }
    }

    // Every pixel of the full skins is opaque.
    for (const auto on : { true, false })
    {
        const auto full = KRWhirlcutAudioProcessorEditor::fullSkin (on);
        const juce::Image::BitmapData data (full, juce::Image::BitmapData::readOnly);
        int translucent = 0;
        for (int y = 0; y < data.height; y += 3)
            for (int x = 0; x < data.width; x += 3)
                translucent += data.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
        EXPECT_EQ (translucent, 0);
    }
}

TEST (EditorSkins, OnAndOffDifferOnlyAtTheOnButton)
{
    const auto on = KRWhirlcutAudioProcessorEditor::fullSkin (true);
    const auto off = KRWhirlcutAudioProcessorEditor::fullSkin (false);
    const juce::Rectangle<int> button { 1440, 540, 330, 230 }; // the plate with its glow
    int outside = 0, inside = 0;

    for (int y = 0; y < 2000; y += 2)
        for (int x = 0; x < 3200; x += 2)
            if (on.getPixelAt (x, y) != off.getPixelAt (x, y))
                ++(button.contains (x, y) ? inside : outside);

    EXPECT_EQ (outside, 0);
    EXPECT_GT (inside, 1000);
}
