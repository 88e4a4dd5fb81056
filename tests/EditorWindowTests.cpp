// The editor in a window of its own on an X display (run under xvfb-run): the
// keyboard focus and the accessibility tree need a real window. Keys go in
// through the window's peer, as the windowing system delivers them.

#include "EditorInputHelpers.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScreenGrab.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
bool looksBlue (juce::Colour c) { return c.getBlue() > c.getRed() + 60 && c.getBlue() > 150; }

struct EditorWindow : ::testing::Test
{
    void SetUp() override
    {
        editor.reset (dynamic_cast<KRWhirlcutAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        run (400);
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr) << "no X display (run under xvfb-run)";

        // The window gets the system's keyboard focus, as a host's window does
        // when clicked (the X server sets it a moment after it is asked, and
        // the focus events of the window's mapping take a moment to settle).
        for (int round = 0; round < 3; ++round)
        {
            for (int i = 0; i < 100 && ! peer->isFocused(); ++i)
            {
                peer->grabFocus();
                run (20);
            }
            run (300);
        }
        ASSERT_TRUE (peer->isFocused());
        processor.addListener (&log);
    }

    void TearDown() override
    {
        processor.removeListener (&log);
        editor.reset();
        run (300); // the closed window's last events, before the next one opens
    }

    static void run (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
            juce::Thread::sleep (5);
        }
    }

    /** A key as the window system hands it to the window; true if the plug-in used it. */
    bool press (const juce::KeyPress& key)
    {
        const auto used = peer->handleKeyPress (key);
        run (20);
        return used;
    }

    juce::Component* focusedControl() const
    {
        for (auto* c : editor->focusOrder())
            if (c->hasKeyboardFocus (false))
                return c;
        return nullptr;
    }

    juce::Image snapshot() const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    juce::RangedAudioParameter& param (int index) const { return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]); }
    float plain (int index) const { return param (index).convertFrom0to1 (param (index).getValue()); }
    void setPlain (int index, float v) const { param (index).setValueNotifyingHost (param (index).convertTo0to1 (v)); }
    float value (const juce::String& id) const { return processor.parameterTree.getRawParameterValue (id)->load(); }

    KRWhirlcutAudioProcessor processor;
    std::unique_ptr<KRWhirlcutAudioProcessorEditor> editor;
    juce::ComponentPeer* peer = nullptr;
    HostLog log;
};
} // namespace

TEST_F (EditorWindow, TabVisitsTheControlsInReadingOrderWithAVisibleMark)
{
    using K = juce::KeyPress;
    const auto order = editor->focusOrder();

    // The window has the system's focus, but no control took it by itself, so
    // the space bar (and every other key) is left to the host.
    EXPECT_EQ (focusedControl(), nullptr);
    EXPECT_FALSE (press (K (K::spaceKey)));
    EXPECT_FALSE (press (K ('a')));
    EXPECT_EQ (value (Parameters::on.id), 1.0f);

    const auto plainWindow = snapshot();

    // Where each control's mark passes: the left end of its ring (or frame).
    const auto markPoint = [] (juce::Component* c)
    {
        const auto b = c->getBounds();
        if (b.getHeight() == 28) // the preset bar's frame
            return juce::Point<int> (b.getX() - 3, b.getCentreY());
        if (b.getWidth() > 100)
            return juce::Point<int> (b.getCentreX() - 119, b.getCentreY());
        if (b.getWidth() == 47)
            return juce::Point<int> (b.getX() - 3, b.getCentreY());
        return juce::Point<int> (b.getCentreX() - 23, b.getCentreY());
    };

    for (size_t i = 0; i < order.size(); ++i)
    {
        EXPECT_TRUE (press (K (K::tabKey)));
        ASSERT_EQ (focusedControl(), order[i]) << i << " " << (focusedControl() != nullptr ? focusedControl()->getTitle() : juce::String ("none")) << " focused: " << (juce::Component::getCurrentlyFocusedComponent() == editor.get() ? "the window" : juce::Component::getCurrentlyFocusedComponent() ? "other"
                                                                                                                                                                                                                                                                                                        : "-")
                                               << " peer focused " << peer->isFocused();

        // Its mark is drawn in the skin's blue, and nobody else's.
        const auto image = snapshot();
        for (auto* c : order)
        {
            const auto p = markPoint (c);
            if (c == order[i])
                EXPECT_TRUE (looksBlue (image.getPixelAt (p.x, p.y))) << i << " " << image.getPixelAt (p.x, p.y).toDisplayString (false);
            else
                EXPECT_EQ (image.getPixelAt (p.x, p.y), plainWindow.getPixelAt (p.x, p.y)) << i << " mark of another control";
        }
    }

    EXPECT_TRUE (press (K (K::tabKey))); // round to the start
    EXPECT_EQ (focusedControl(), order.front());
    EXPECT_TRUE (press (K (K::tabKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (focusedControl(), order.back());
    EXPECT_TRUE (press (K (K::tabKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (focusedControl(), order[order.size() - 2]);

    // Escape leaves the window's focus: no mark, and the keys are the host's again.
    EXPECT_TRUE (press (K (K::escapeKey)));
    EXPECT_EQ (focusedControl(), nullptr);
    EXPECT_EQ (snapshot().getPixelAt (markPoint (order.back()).x, markPoint (order.back()).y), plainWindow.getPixelAt (markPoint (order.back()).x, markPoint (order.back()).y));
    EXPECT_FALSE (press (K (K::spaceKey)));

    // Shift+Tab from nothing enters at the last control.
    EXPECT_TRUE (press (K (K::tabKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (focusedControl(), order.back());
}

TEST_F (EditorWindow, KeysChangeTheFocusedControlAndReturnTypesIntoItsLabel)
{
    using K = juce::KeyPress;
    const auto order = editor->focusOrder();
    auto* depthKnob = order[4];
    auto* onSwitch = order[2];

    setPlain (3, 50.0f);
    depthKnob->grabKeyboardFocus();
    run (50);
    ASSERT_EQ (focusedControl(), depthKnob);

    // The window told again that it has the system's focus (as X does when the
    // focus comes back to it) leaves the control focused.
    peer->handleFocusGain();
    EXPECT_EQ (focusedControl(), depthKnob);

    struct Step
    {
        K key;
        float expected;
    };
    const Step steps[] { { K (K::upKey), 51.0f }, { K (K::pageDownKey), 41.0f }, { K (K::endKey), 100.0f }, { K (K::homeKey), 0.0f }, { K (K::rightKey), 1.0f } };
    for (const auto& s : steps)
    {
        log.events.clear();
        EXPECT_TRUE (press (s.key)) << s.key.getTextDescription();
        EXPECT_NEAR (plain (3), s.expected, 1e-4f) << s.key.getTextDescription();
        EXPECT_EQ (log.oneGesture (3), "") << s.key.getTextDescription();
    }

    // Return opens the value label; typing and Return commit; the focus comes back.
    auto* depthLabel = editor->getChildComponent (6);
    EXPECT_TRUE (press (K (K::returnKey)));
    auto* label = dynamic_cast<juce::Label*> (depthLabel);
    ASSERT_NE (label, nullptr);
    auto* field = label->getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->hasKeyboardFocus (false));
    field->setText ("33", false);
    EXPECT_TRUE (press (K (K::returnKey)));
    run (50);
    EXPECT_EQ (label->getCurrentTextEditor(), nullptr);
    EXPECT_NEAR (plain (3), 33.0f, 1e-4f);
    EXPECT_EQ (focusedControl(), depthKnob);

    // The switch: Space and Return toggle it.
    onSwitch->grabKeyboardFocus();
    run (20);
    EXPECT_TRUE (press (K (K::spaceKey)));
    EXPECT_EQ (value (Parameters::on.id), 0.0f);
    EXPECT_TRUE (press (K (K::returnKey)));
    EXPECT_EQ (value (Parameters::on.id), 1.0f);

    // A click on a knob does not take the keyboard from the host.
    juce::Component::unfocusAllComponents();
    run (20);
    auto* mixKnob = order[9];
    const auto centre = mixKnob->getScreenBounds().getCentre().toFloat();
    const auto now = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (centre), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (centre), {}, 0.0f, 0.0f, now + 50);
    run (20);
    EXPECT_EQ (focusedControl(), nullptr);
    EXPECT_FALSE (press (K (K::spaceKey)));
}

TEST_F (EditorWindow, ScreenReadersGetNamesRolesValueTextsAndHelpAndCanSetValues)
{
    auto* root = editor->getAccessibilityHandler();
    ASSERT_NE (root, nullptr);

    // Every control the walk finds under the window, by title.
    std::map<juce::String, juce::AccessibilityHandler*> found;
    std::function<void (juce::AccessibilityHandler&)> walk = [&] (juce::AccessibilityHandler& h)
    {
        for (auto* child : h.getChildren())
        {
            if (child->getRole() == juce::AccessibilityRole::slider || child->getRole() == juce::AccessibilityRole::toggleButton)
                found[child->getTitle()] = child;
            walk (*child);
        }
    };
    walk (*root);

    struct Case
    {
        const char* title;
        juce::AccessibilityRole role;
        float plainValue;
        const char* text; // the parameter's own text of that value
        const char* typed; // a text set through the value interface
        float expected;
    };
    using R = juce::AccessibilityRole;
    const Case cases[] {
        { "On", R::toggleButton, 1.0f, "On", "Off", 0.0f },
        { "Speed", R::slider, 11.0f, "1/8 D", "1/4", 13.0f },
        { "Refresh", R::slider, 16.0f, "1/2", "1 BAR", 18.0f },
        { "Depth", R::slider, 37.5f, "37.50", "12.25", 12.25f },
        { "Shape", R::slider, 50.0f, "50.00", "80", 80.0f },
        { "Offset", R::slider, 25.0f, "25.00 %", "10 %", 10.0f },
        { "Slice", R::slider, -0.01f, "-0.01 %", "-50 %", -50.0f },
        { "Input", R::slider, -3.0f, "-3.00 dB", "6 dB", 6.0f },
        { "Mix", R::slider, 100.0f, "100.00 %", "40 %", 40.0f },
        { "Output", R::slider, 0.0f, "0 dB", "-12 dB", -12.0f },
    };
    ASSERT_EQ (found.size(), std::size (cases));

    for (int index = 0; index < 10; ++index)
    {
        const auto& c = cases[index];
        auto* h = found[c.title];
        ASSERT_NE (h, nullptr) << c.title;
        EXPECT_EQ (h->getTitle(), param (index).getName (64)) << c.title;
        EXPECT_EQ (h->getRole(), c.role) << c.title;
        EXPECT_EQ (h->getHelp(), Parameters::find (param (index).getParameterID())->help) << c.title;
        EXPECT_TRUE (h->getHelp().isNotEmpty() && ! h->getHelp().containsChar ('\n')) << c.title;

        setPlain (index, c.plainValue);
        auto* valueInterface = h->getValueInterface();
        ASSERT_NE (valueInterface, nullptr) << c.title;
        EXPECT_EQ (valueInterface->getCurrentValueAsString(), c.text) << c.title;
        EXPECT_EQ (valueInterface->getCurrentValueAsString(), param (index).getCurrentValueAsText()) << c.title;

        log.events.clear();
        valueInterface->setValueAsString (c.typed);
        run (20);
        EXPECT_NEAR (plain (index), c.expected, 1e-4f) << c.title;
        EXPECT_EQ (log.oneGesture (index), "") << c.title;
    }

    // Numbers through the numeric interface, and the switch's press action.
    log.events.clear();
    found["Mix"]->getValueInterface()->setValue (75.0);
    EXPECT_EQ (plain (8), 75.0f);
    EXPECT_EQ (found["Mix"]->getValueInterface()->getRange().getInterval(), 1.0);
    EXPECT_EQ (found["Input"]->getValueInterface()->getRange().getInterval(), 0.5);
    EXPECT_TRUE (found["On"]->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (value (Parameters::on.id), 1.0f);
    EXPECT_TRUE (found["On"]->getCurrentState().isChecked());
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScreenGrab::ignoreXErrors();
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
