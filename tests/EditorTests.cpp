/*
 * Drives the plug-in's editor against a real processor and checks what a user and a host see.
 * EditorFixture opens the editor visible, reaches the switch, knobs and labels by child index, and
 * reads parameters back as plain values. InputFixture adds a HostLog listener, so each input test
 * clears the log, acts, and uses oneGesture to check that the change reached the host as one
 * begin/value/end gesture. Mouse, wheel and key events are built here and sent straight to
 * components, and dispatch runs whatever they post before values are read.
 */
#include "EditorInputHelpers.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

namespace
{
constexpr auto pi = juce::MathConstants<float>::pi;

struct EditorFixture : ::testing::Test
{
    void SetUp() override { open(); }

    void open()
    {
        // createEditor returns the generic editor type; the cast yields null for any other class,
        // and the ASSERT then ends open before the editor is touched.
        editor.reset (dynamic_cast<KRWhirlcutAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true); // as in a host's window, so that hit tests find its children
    }

    // Children in the order the panel adds them: the switch, then knob and label per parameter.
    juce::Slider& slider (int row) const { return *dynamic_cast<juce::Slider*> (editor->getChildComponent (1 + 2 * row)); }
    // Labels sit at the even child indices 2 to 18, each just after its row's knob at the odd
    // index, so row 0 is children 1 and 2 and row 8 is children 17 and 18.
    juce::Label& label (int row) const { return *dynamic_cast<juce::Label*> (editor->getChildComponent (2 + 2 * row)); }

    // Reads the raw atomic, which holds the plain value (Input from -24 to 24, say) rather than
    // the normalised 0 to 1 one, so expectations are written in the parameter's own units.
    float value (const juce::String& id) const { return processor.parameterTree.getRawParameterValue (id)->load(); }

    // Renders the whole editor afresh at scale 1 on every call, so a pixel read after a parameter
    // change shows the repainted state without waiting for the screen.
    juce::Colour pixel (int x, int y) const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f).getPixelAt (x, y); }

    /** Types into a label's editor and presses Return (or Escape). */
    void type (juce::Label& l, const juce::String& text, bool commit = true)
    {
        // Typing goes through the label's own text editor, so parsing and committing follow the
        // same path a user's input takes.
        l.showEditor();
        auto* textEditor = l.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        textEditor->setText (text, false);
        textEditor->keyPressed (juce::KeyPress (commit ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        // Runs pending messages so that whatever the commit or cancel posts has taken effect
        // before the caller checks the value and the text.
        dispatch();
        // Return and Escape must both close the label's editor.
        ASSERT_EQ (l.getCurrentTextEditor(), nullptr);
    }

    static void dispatch() { dispatchPendingMessages(); }

    KRWhirlcutAudioProcessor processor;
    std::unique_ptr<KRWhirlcutAudioProcessorEditor> editor;
};

// Knob rows in the order the editor adds them, which is also the parameter order after On at index
// 0; indexOf turns a row into its parameter index.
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

// The lit ON frame is blue, so blue more than 40 above red reads as lit, and blue and red within
// 12 of each other read as grey; a colour between the two passes neither test.
bool looksLit (juce::Colour c) { return c.getBlue() > c.getRed() + 40; }
bool looksGrey (juce::Colour c) { return std::abs ((int) c.getBlue() - (int) c.getRed()) < 12; }
} // namespace

TEST_F (EditorFixture, FixedWindowWithTheLayout)
{
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 500);
    EXPECT_FALSE (editor->isResizable());
    ASSERT_EQ (editor->getNumChildComponents(), 21); // the nineteen controls, the preset bar, then the (hidden) tooltip window
    EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (editor->getChildComponent (20)), nullptr);
    EXPECT_FALSE (editor->getChildComponent (20)->isVisible());

    // Knob bounds per row in the 800 by 500 window: 166-pixel knobs for Speed and Refresh,
    // 38-pixel knobs for the rest. Labels follow in the same row order.
    const juce::Rectangle<int> bounds[] { { 65, 149, 166, 166 }, { 569, 149, 166, 166 }, { 334, 229, 38, 38 }, { 429, 229, 38, 38 }, { 334, 309, 38, 38 }, { 429, 309, 38, 38 }, { 46, 414, 38, 38 }, { 375, 414, 38, 38 }, { 703, 414, 38, 38 } };
    const juce::Rectangle<int> labels[] { { 76, 88, 145, 25 }, { 579, 88, 145, 25 }, { 320, 212, 64, 13 }, { 415, 212, 64, 13 }, { 320, 293, 64, 13 }, { 415, 293, 64, 13 }, { 33, 397, 64, 13 }, { 362, 397, 64, 13 }, { 690, 397, 64, 13 } };
    for (int row = 0; row < 9; ++row)
    {
        EXPECT_EQ (slider (row).getBounds(), bounds[row]) << row;
        EXPECT_EQ (label (row).getBounds(), labels[row]) << row;
        EXPECT_EQ (slider (row).getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        // Every knob's sweep starts at 1.2 pi radians, the same start angle drawRotarySlider is
        // given in the look-and-feel test.
        EXPECT_EQ (slider (row).getRotaryParameters().startAngleRadians, 1.2f * pi);
    }
    EXPECT_EQ (editor->getChildComponent (0)->getBounds(), juce::Rectangle<int> (377, 151, 47, 23));

    // The preset bar across from the maker's name, clear of every other control.
    auto* bar = dynamic_cast<PresetBar*> (editor->getChildComponent (19));
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (572, 16, 212, 28));
    // Each of the first 19 children (switch, knobs, labels) must stay more than 7 pixels clear of
    // the preset bar, since expanded(7) grows it on every side.
    for (int i = 0; i < 19; ++i)
        EXPECT_FALSE (editor->getChildComponent (i)->getBounds().intersects (bar->getBounds().expanded (7))) << i;
}

TEST_F (EditorFixture, FreshLabelsAndFormats)
{
    // The texts shown for a new processor's defaults, in row order; the same list is checked again
    // after the double-click resets.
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
        // The label is checked right after, without dispatching, so a change made on the message
        // thread must update the text synchronously.
        setPlainValue (processor.parameterTree, c.id, c.value); // as host automation on the message thread
        EXPECT_EQ (label (c.row).getText(), c.text) << c.id;
    }
}

TEST_F (EditorFixture, ControlsStayOnTheValueWhenAHostSendsNoNumber)
{
    setPlainValue (processor.parameterTree, Parameters::output.id, -6.0f);
    auto& on = *dynamic_cast<juce::Button*> (editor->getChildComponent (0));
    ASSERT_TRUE (on.getToggleState());

    // A VST3 edit comes on the message thread, automation on another.
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
    // Output and On get NaN on the message thread and Mix gets it from a second thread, so both
    // paths a host's value can take to the editor are covered.
    processor.parameterTree.getParameter (Parameters::output.id)->setValueNotifyingHost (notANumber);
    processor.parameterTree.getParameter (Parameters::on.id)->setValueNotifyingHost (notANumber);
    std::thread host ([this]
                      { processor.parameterTree.getParameter (Parameters::mix.id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN()); });
    host.join();
    // Five timer intervals of message loop give any polled or posted refresh time to run before
    // the controls are checked.
    runMessageLoopFor (5 * KRWhirlcutAudioProcessor::timerInterval);

    // Output keeps -6 dB, Mix keeps its default of 100 % and On stays lit: the controls hold their
    // values when a NaN arrives.
    EXPECT_EQ (slider (output).getValue(), -6.0);
    EXPECT_EQ (label (output).getText(), "-6.00 dB");
    EXPECT_EQ (slider (mix).getValue(), 100.0);
    EXPECT_EQ (label (mix).getText(), "100.00 %");
    EXPECT_TRUE (on.getToggleState());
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
        { slice, "slice", "12.5", 12.5f, "12.50 %" },
        { slice, "slice", "nan", 12.5f, "12.50 %" }, // no number: the value stays
        { depth, "depth", "nan", 12.5f, "12.50 %" },
    };

    // The cases run in order on one processor, so each builds on the last. Refresh stays at 16
    // ("1/2") because "1/8 d", the spacing variants and lowercase "2 bars" match no note text.
    // "37.456" is rounded to 37.46 and "-30" is clamped to Output's lower end of -24. The two
    // "nan" rows keep the 12.5 set earlier for Slice and Depth, and "abc" sets Mix to 0.
    for (const auto& c : cases)
    {
        type (label (c.row), c.typed);
        EXPECT_NEAR (value (c.id), c.expected, 1e-4f) << c.typed;
        EXPECT_EQ (label (c.row).getText(), c.shown) << c.typed;
    }

    // Typing "1/8 D" (index 11) for Speed moved the knob as well as the parameter.
    EXPECT_EQ (slider (speed).getValue(), 11.0); // the knob followed
}

TEST_F (EditorFixture, EditingOpensSelectedAndEscapeCancels)
{
    auto& l = label (offset);
    l.showEditor();
    auto* textEditor = l.getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    // The editor opens with the current text "0 %" fully selected, characters 0 to 3, so typing
    // replaces it.
    EXPECT_EQ (textEditor->getText(), "0 %");
    EXPECT_EQ (textEditor->getHighlightedRegion(), juce::Range<int> (0, 3));
    textEditor->createComponentSnapshot (textEditor->getLocalBounds()); // painting centres the typed text
    EXPECT_EQ (textEditor->getJustificationType().getFlags(), juce::Justification::centred);
    l.hideEditor (true);

    // Escape discards "55": Offset stays 0 and the label keeps its old text.
    type (l, "55", false); // Escape
    EXPECT_EQ (value (Parameters::offset.id), 0.0f);
    EXPECT_EQ (l.getText(), "0 %");

    // Losing the keyboard focus commits, as Return does.
    l.showEditor();
    l.getCurrentTextEditor()->setText ("25", false);
    // Losing focus to a mouse click commits "25", which is then shown with two decimals as "25.00
    // %".
    l.getCurrentTextEditor()->focusLost (juce::Component::focusChangedByMouseClick);
    dispatch();
    EXPECT_EQ (value (Parameters::offset.id), 25.0f);
    EXPECT_EQ (l.getText(), "25.00 %");
}

TEST_F (EditorFixture, KnobsFollowAutomationAndResetOnDoubleClick)
{
    // The value is set from a thread other than the message thread, as host automation can be.
    std::thread host ([this]
                      { setPlainValue (processor.parameterTree, Parameters::output.id, -6.0f); });
    host.join();
    // Unlike a change made on the message thread, this one reaches the knob and label only after
    // pending messages have run.
    dispatch();
    EXPECT_EQ (slider (output).getValue(), -6.0);
    EXPECT_EQ (label (output).getText(), "-6.00 dB");

    for (int row = 0; row < 9; ++row)
    {
        auto& s = slider (row);
        EXPECT_TRUE (s.isDoubleClickReturnEnabled()) << row;
        // Each knob is first moved one unit above its minimum, so the return to the double-click
        // value that follows is a real change back.
        s.setValue (s.getMinimum() + 1.0, juce::sendNotificationSync);
        s.setValue (s.getDoubleClickReturnValue(), juce::sendNotificationSync);
    }
    // Returning every knob to its double-click value restores exactly the fresh labels, so each
    // knob's double-click value is its parameter's default.
    const char* fresh[] { "1/16", "1/2", "100.00 %", "50.00 %", "0 %", "0 %", "0 dB", "100.00 %", "0 dB" };
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ (label (row).getText(), fresh[row]) << row;
}

TEST_F (EditorFixture, SkinFollowsTheOnParameter)
{
    // A point on the ON button's frame: blue when lit, grey when not.
    EXPECT_TRUE (looksLit (pixel (378, 163))) << pixel (378, 163).toDisplayString (true);
    // A point away from the ON button, used to check that the Off skin leaves it unchanged.
    const auto elsewhere = pixel (600, 40);

    setPlainValue (processor.parameterTree, Parameters::on.id, 0.0f);
    EXPECT_TRUE (looksGrey (pixel (378, 163))) << pixel (378, 163).toDisplayString (true);
    EXPECT_EQ (pixel (600, 40), elsewhere);

    // Writing the raw atomic skips any host notification, yet the skin still follows it; exactly
    // 0.5 already counts as off.
    processor.parameterTree.getRawParameterValue (Parameters::on.id)->store (0.5f); // exactly half: off
    EXPECT_TRUE (looksGrey (pixel (378, 163)));

    processor.parameterTree.getRawParameterValue (Parameters::on.id)->store (1.0f);
    EXPECT_TRUE (looksLit (pixel (378, 163)));
}

TEST_F (EditorFixture, ClickingTheOnButtonSwitchesParameterAndSkin)
{
    // Found by the editor's hit testing at the button's position, which needs the editor visible,
    // as open makes it.
    auto* button = dynamic_cast<juce::Button*> (editor->getComponentAt (400, 162));
    ASSERT_NE (button, nullptr);

    // The click is delivered asynchronously, so dispatch runs it before the parameter and the
    // pixel are read.
    button->triggerClick();
    dispatch();
    EXPECT_EQ (value (Parameters::on.id), 0.0f);
    EXPECT_TRUE (looksGrey (pixel (378, 163)));

    button->triggerClick();
    dispatch();
    EXPECT_EQ (value (Parameters::on.id), 1.0f);
    EXPECT_TRUE (looksLit (pixel (378, 163)));
}

//==============================================================================
// The hands and habits producers bring: the host's menu, fine and stepped
// movement, the keyboard, screen readers and tooltips.

namespace
{
/** The host side of the editor's context: hands out a menu for a parameter and
    records what was asked and shown. */
struct StandInHost final : juce::AudioProcessorEditorHostContext
{
    // Each request to show the native menu adds one to the host's shown count through the
    // reference, so the test counts menus actually shown.
    struct Menu final : juce::HostProvidedContextMenu
    {
        explicit Menu (int& shownCount)
            : shown (shownCount) {}
        juce::PopupMenu getEquivalentPopupMenu() const override { return {}; }
        void showNativeMenu (juce::Point<int>) const override { ++shown; }
        int& shown;
    };

    // Records every parameter the editor asks about, even when no menu is offered; the editor gets
    // null while offersMenus is false.
    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
    {
        asked.push_back (p);
        return offersMenus ? std::make_unique<Menu> (shown) : nullptr;
    }

    bool offersMenus = true;
    // Mutable because getContextMenuForParameter is const in the base class, yet it must record
    // what it is asked.
    mutable std::vector<const juce::AudioProcessorParameter*> asked;
    mutable int shown = 0;
};

// Builds a mouse event on c with c as both the event and the originating component. The event and
// the press share one timestamp, the click count is the one given, and downAt is where the press
// began, which drags measure from.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods, int clicks = 1, juce::Point<float> downAt = {})
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, clicks, false };
}

const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

// Attaches a HostLog after the editor opens, so each test can clear log.events before acting and
// then check what the host heard.
struct InputFixture : EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        processor.addListener (&log);
    }
    // The listener is removed before the fixture's processor is destroyed along with the fixture.
    void TearDown() override { processor.removeListener (&log); }

    // These are reference casts, so a control that is not the editor's own class throws
    // std::bad_cast instead of returning null.
    KRWhirlcutAudioProcessorEditor::Knob& knob (int row) const { return dynamic_cast<KRWhirlcutAudioProcessorEditor::Knob&> (slider (row)); }
    KRWhirlcutAudioProcessorEditor::OnSwitch& onSwitch() const { return *dynamic_cast<KRWhirlcutAudioProcessorEditor::OnSwitch*> (editor->getChildComponent (0)); }
    // Indexes the processor's parameter list: On at 0, knob row r at r + 1.
    juce::RangedAudioParameter& param (int index) const { return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]); }
    float plain (int index) const { return param (index).convertFrom0to1 (param (index).getValue()); }
    // setValueNotifyingHost also reaches the HostLog, so tests clear the log after setPlain and
    // before the action they check.
    void setPlain (int index, float v) const { param (index).setValueNotifyingHost (param (index).convertTo0to1 (v)); }

    /** Presses at the knob's centre, drags up by each amount in turn (with the
        modifiers given for that move) and releases. */
    void drag (juce::Component& c, const std::vector<std::pair<float, juce::ModifierKeys>>& moves)
    {
        // Each move is relative to the previous position, and every event keeps the first press
        // point as downAt, as a real drag does.
        auto pos = c.getLocalBounds().getCentre().toFloat();
        const auto start = pos;
        c.mouseDown (mouseAt (c, pos, leftButton, 1, start));
        for (const auto& [up, mods] : moves)
        {
            pos.y -= up;
            // The left-button flag is added to each move's own modifiers, so a move with no
            // modifiers is a plain drag and Shift, Ctrl or Cmd marks a fine one.
            c.mouseDrag (mouseAt (c, pos, mods.withFlags (juce::ModifierKeys::leftButtonModifier), 1, start));
        }
        c.mouseUp (mouseAt (c, pos, {}, 1, start));
    }

    void wheel (juce::Component& c, float deltaY, bool smooth = false)
    {
        // Static, so the clock keeps advancing across calls and tests and no two wheel events
        // share a time.
        static auto time = juce::Time::getCurrentTime();
        time += juce::RelativeTime::milliseconds (10); // each notch its own event
        juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), c.getLocalBounds().getCentre().toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, {}, time, 0, false);
        // Only the vertical delta is set; smooth marks a trackpad-like event, and the wheel is
        // neither reversed nor inertial.
        juce::MouseWheelDetails details { 0.0f, deltaY, false, smooth, false };
        c.mouseWheelMove (e, details);
    }

    HostLog log;
};

// Parameter index of each knob row (On is 0).
int indexOf (int row) { return row + 1; }
} // namespace

TEST_F (InputFixture, RightClickAsksTheHostForThatParametersMenuAndNothingElse)
{
    StandInHost host;
    editor->setHostContext (&host);

    std::vector<std::pair<juce::Component*, int>> controls { { &onSwitch(), 0 } };
    for (int row = 0; row < 9; ++row)
        controls.push_back ({ &slider (row), indexOf (row) });

    for (const auto& [control, index] : controls)
    {
        host.asked.clear();
        host.shown = 0;
        const auto before = param (index).getValue();
        const auto centre = control->getLocalBounds().getCentre().toFloat();

        // A right-click, and a right-drag: the host's menu once, no change.
        control->mouseDown (mouseAt (*control, centre, rightButton));
        control->mouseDrag (mouseAt (*control, centre.translated (0, -60), rightButton));
        control->mouseUp (mouseAt (*control, centre.translated (0, -60), {}));
        dispatch();

        // The press and the right-drag together must ask the host once only, and for exactly this
        // control's parameter.
        ASSERT_EQ (host.asked.size(), 1u) << index;
        EXPECT_EQ (host.asked[0], &param (index)) << index;
        EXPECT_EQ (host.shown, 1) << index;
        EXPECT_EQ (param (index).getValue(), before) << index;
    }
    // No begin, value or end reached the host for any of the right-clicks, so asking for a menu
    // starts no gesture.
    EXPECT_TRUE (log.events.empty());

    // A host with no menu for it, or no context at all: nothing is shown.
    host.offersMenus = false;
    host.shown = 0;
    slider (depth).mouseDown (mouseAt (slider (depth), { 19, 19 }, rightButton));
    slider (depth).mouseUp (mouseAt (slider (depth), { 19, 19 }, {}));
    // With the context removed there is no host to ask, and the switch's right-click must then
    // open nothing of the editor's own either.
    editor->setHostContext (nullptr);
    onSwitch().mouseDown (mouseAt (onSwitch(), { 20, 10 }, rightButton));
    onSwitch().mouseUp (mouseAt (onSwitch(), { 20, 10 }, {}));
    dispatch();
    EXPECT_EQ (host.shown, 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // dismissAllActiveMenus returns false when no popup menu was open.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()); // no menu of the plug-in's own
    EXPECT_EQ (value (Parameters::on.id), 1.0f);
    EXPECT_TRUE (log.events.empty());
}

TEST_F (InputFixture, ShiftCtrlOrCmdDragIsTenTimesFinerAndEachDragIsOneGesture)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto cmd = juce::ModifierKeys (juce::ModifierKeys::commandModifier);

    // 250 pixels span the whole range. For Depth, 20 pixels move it 8 (50 to 58), and ten times
    // finer 0.8; -25 pixels with Shift give -1; 10 plain, 10 fine and 10 plain pixels give 4 + 0.4
    // + 4 = 58.4. Input's 48 dB give 4.8 per 25 pixels, or 0.48 fine. Speed's 20 steps are 12.5
    // pixels each: 26 pixels make 2 steps, 26 fine pixels count as 2.6 and make no step, 130 fine
    // count as 13 and make one. Mix from 95 stops at 100, and 10 pixels back take it to 96.
    struct Case
    {
        int row;
        float from;
        std::vector<std::pair<float, juce::ModifierKeys>> moves;
        float expected;
    };
    // 250 pixels for the whole range: Depth 0 to 100, Input -24 to 24, Speed 20 steps.
    const Case cases[] {
        { depth, 50.0f, { { 20.0f, {} } }, 58.0f },
        { depth, 50.0f, { { 20.0f, shift } }, 50.8f },
        { depth, 50.0f, { { 20.0f, ctrl } }, 50.8f },
        { depth, 50.0f, { { 20.0f, cmd } }, 50.8f },
        { depth, 50.0f, { { -25.0f, shift } }, 49.0f },
        { depth, 50.0f, { { 10.0f, {} }, { 10.0f, shift }, { 10.0f, {} } }, 58.4f }, // Shift pressed and let go mid-drag
        { input, 0.0f, { { 25.0f, shift } }, 0.48f },
        { input, 0.0f, { { 25.0f, {} } }, 4.8f },
        { speed, 5.0f, { { 26.0f, {} } }, 7.0f },
        { speed, 5.0f, { { 26.0f, shift } }, 5.0f },
        { speed, 5.0f, { { 130.0f, shift } }, 6.0f },
        { mix, 95.0f, { { 50.0f, {} }, { -10.0f, {} } }, 96.0f }, // past the end, then back at once
    };

    for (const auto& c : cases)
    {
        setPlain (indexOf (c.row), c.from);
        log.events.clear();
        drag (slider (c.row), c.moves);
        EXPECT_NEAR (plain (indexOf (c.row)), c.expected, 0.006f) << "row " << c.row << " from " << c.from;
        if (c.expected != c.from)
        {
            // Each drag, however many moves and modifier changes it has, must reach the host as
            // one begin/end pair with all its values inside.
            EXPECT_EQ (log.oneGesture (indexOf (c.row)), "") << "row " << c.row;
        }
    }
}

TEST_F (InputFixture, WheelMovesOneStepPerNotchAndDoubleClickResetsEachAsOneGesture)
{
    struct Case
    {
        int row;
        float from, up, down;
    };
    // One notch moves one step: a note value for Speed and Refresh, 1 for the percent knobs, 0.5
    // dB for Input and Output. Where the step would pass an end (Refresh at 19, Offset at 0, Mix
    // at 100, Output at 24) the value stays and the host hears nothing.
    const Case cases[] {
        { speed, 5.0f, 6.0f, 4.0f }, // one note value
        { refresh, 19.0f, 19.0f, 18.0f }, // stops at the end of the list
        { depth, 37.5f, 38.5f, 36.5f },
        { shape, 50.0f, 51.0f, 49.0f },
        { offset, 0.0f, 1.0f, 0.0f },
        { slice, -3.0f, -2.0f, -4.0f },
        { input, -3.0f, -2.5f, -3.5f }, // half a decibel
        { mix, 100.0f, 100.0f, 99.0f },
        { output, 24.0f, 24.0f, 23.5f },
    };

    for (const auto& c : cases)
    {
        const auto index = indexOf (c.row);
        // Each direction starts again from the same value with an empty log.
        for (const auto& [delta, expected] : { std::pair { 0.2f, c.up }, std::pair { -0.2f, c.down } })
        {
            setPlain (index, c.from);
            log.events.clear();
            wheel (slider (c.row), delta);
            EXPECT_NEAR (plain (index), expected, 1e-4f) << "row " << c.row << " delta " << delta;
            if (expected != c.from)
                EXPECT_EQ (log.oneGesture (index), "") << "row " << c.row;
            else
                EXPECT_TRUE (log.events.empty()) << "row " << c.row; // nothing to tell the host
        }

        // A double click back to the default: one gesture too.
        const auto defaultValue = param (index).convertFrom0to1 (param (index).getDefaultValue());
        // The double click must change something, so it starts from a value other than the
        // default: from if that differs, else the up value, else the down value.
        setPlain (index, c.from != defaultValue ? c.from : (c.up != defaultValue ? c.up : c.down));
        log.events.clear();
        auto& k = slider (c.row);
        const auto centre = k.getLocalBounds().getCentre().toFloat();
        k.mouseDown (mouseAt (k, centre, leftButton, 1, centre));
        k.mouseUp (mouseAt (k, centre, {}, 1, centre));
        // The second press carries a click count of 2 and mouseDoubleClick follows it, as with
        // real input; the whole reset must form one gesture.
        k.mouseDown (mouseAt (k, centre, leftButton, 2, centre));
        k.mouseDoubleClick (mouseAt (k, centre, leftButton, 2, centre));
        k.mouseUp (mouseAt (k, centre, {}, 2, centre));
        EXPECT_EQ (param (index).getValue(), param (index).getDefaultValue()) << "row " << c.row;
        EXPECT_EQ (log.oneGesture (index), "") << "row " << c.row;
    }

    // A trackpad's small smooth movements add up to one step.
    setPlain (indexOf (depth), 50.0f);
    // Three smooth deltas of 0.06 together add up to exactly one step of Depth, 50 to 51.
    for (int i = 0; i < 3; ++i)
        wheel (slider (depth), 0.06f, true);
    EXPECT_NEAR (plain (indexOf (depth)), 51.0f, 1e-4f);
}

TEST_F (InputFixture, KeysStepTheKnobsToggleTheSwitchAndLeaveTheRestToTheHost)
{
    using K = juce::KeyPress;
    struct Case
    {
        int row;
        float from;
        int key;
        float expected;
    };
    // Arrow keys move one step and Page keys ten: Depth 50 to 60 (and 95 clamped to 100), Output 0
    // to -5 dB in 0.5 dB steps, Refresh 5 to 15. Home and End go to the ends of the range.
    const Case cases[] {
        { depth, 50.0f, K::upKey, 51.0f },
        { depth, 50.0f, K::rightKey, 51.0f },
        { depth, 50.0f, K::downKey, 49.0f },
        { depth, 50.0f, K::leftKey, 49.0f },
        { depth, 50.0f, K::pageUpKey, 60.0f },
        { depth, 95.0f, K::pageUpKey, 100.0f },
        { slice, 0.0f, K::pageDownKey, -10.0f },
        { slice, 20.0f, K::homeKey, -100.0f },
        { slice, 20.0f, K::endKey, 100.0f },
        { input, 0.0f, K::upKey, 0.5f },
        { output, 0.0f, K::pageDownKey, -5.0f },
        { speed, 5.0f, K::upKey, 6.0f },
        { refresh, 5.0f, K::pageUpKey, 15.0f },
        { refresh, 5.0f, K::endKey, 19.0f },
        { speed, 5.0f, K::homeKey, 0.0f },
    };

    for (const auto& c : cases)
    {
        setPlain (indexOf (c.row), c.from);
        log.events.clear();
        // True means the knob used the key, and each key press must form one gesture with the
        // host.
        EXPECT_TRUE (slider (c.row).keyPressed (K (c.key)));
        EXPECT_NEAR (plain (indexOf (c.row)), c.expected, 1e-4f) << "row " << c.row << " key " << c.key;
        EXPECT_EQ (log.oneGesture (indexOf (c.row)), "") << "row " << c.row << " key " << c.key;
    }

    // Return on a knob opens its value label for typing.
    EXPECT_TRUE (slider (offset).keyPressed (K (K::returnKey)));
    ASSERT_NE (label (offset).getCurrentTextEditor(), nullptr);
    // Closed with its contents discarded, so Offset keeps its value for what follows.
    label (offset).hideEditor (true);

    // Space and Return toggle the switch, each as one gesture.
    for (const auto key : { K::spaceKey, K::returnKey })
    {
        const auto before = value (Parameters::on.id);
        log.events.clear();
        // Both keys flip On; dispatch runs anything posted before the value is read.
        EXPECT_TRUE (onSwitch().keyPressed (K (key)));
        dispatch();
        EXPECT_EQ (value (Parameters::on.id), 1.0f - before);
        EXPECT_EQ (log.oneGesture (0), "");
    }

    // Keys the controls do not use are not taken: with no control focused the
    // window takes only Tab, so the space bar still reaches the host.
    for (const auto& key : { K (K::spaceKey), K ('a'), K (K::returnKey), K (K::upKey), K (K::escapeKey), K ('z', juce::ModifierKeys::commandModifier, 0) })
        EXPECT_FALSE (editor->keyPressed (key)) << key.getTextDescription();
    // A focused knob lets Space, letters, Tab and Command-Up pass on, and the switch lets the
    // arrows pass, so the host or the focus traverser can use them.
    for (const auto& key : { K (K::spaceKey), K ('s'), K (K::tabKey), K (K::upKey, juce::ModifierKeys::commandModifier, 0) })
        EXPECT_FALSE (slider (mix).keyPressed (key)) << key.getTextDescription();
    EXPECT_FALSE (onSwitch().keyPressed (K (K::upKey)));

    // Tab order: reading order, the preset bar and the ten controls, labels left out.
    auto traverser = editor->createKeyboardFocusTraverser();
    // The preset bar comes first, then the controls row by row; Speed, On and Refresh share the
    // top row.
    const auto all = traverser->getAllComponents (editor.get());
    const std::vector<juce::Component*> expected { editor->getChildComponent (19), &slider (speed), &onSwitch(), &slider (refresh), &slider (depth), &slider (shape), &slider (offset), &slider (slice), &slider (input), &slider (mix), &slider (output) };
    EXPECT_EQ (all, expected);
    for (size_t i = 0; i + 1 < expected.size(); ++i)
    {
        EXPECT_EQ (traverser->getNextComponent (expected[i]), expected[i + 1]) << i;
        EXPECT_EQ (traverser->getPreviousComponent (expected[i + 1]), expected[i]) << i;
    }
    // No control takes the keyboard focus when the editor opens.
    EXPECT_EQ (traverser->getDefaultComponent (editor.get()), nullptr); // nothing takes the focus by itself
    for (int row = 0; row < 9; ++row)
    {
        EXPECT_FALSE (label (row).getWantsKeyboardFocus()) << row;
        // Labels never take the focus and knobs do not take it on a click, so after the mouse is
        // used the keys a host listens for still go to the host.
        EXPECT_FALSE (slider (row).getMouseClickGrabsKeyboardFocus()) << row; // a click leaves the host's keys alone
    }
}

TEST_F (InputFixture, TooltipsGiveTheNameAndHelpInTheLabelsTypeface)
{
    std::vector<juce::SettableTooltipClient*> clients { dynamic_cast<juce::SettableTooltipClient*> (&onSwitch()) };
    for (int row = 0; row < 9; ++row)
        clients.push_back (&slider (row));

    for (int index = 0; index < 10; ++index)
    {
        ASSERT_NE (clients[(size_t) index], nullptr);
        const auto tip = clients[(size_t) index]->getTooltip();
        // Each tooltip is the parameter's name cut to 64 characters, a newline, then the help text
        // Parameters::find gives for its ID; index 0 is the switch.
        EXPECT_EQ (tip, param (index).getName (64) + "\n" + Parameters::find (param (index).getParameterID())->help);
    }

    // The tooltip is laid out in DM Sans and drawn inside the window.
    const auto layout = KRWhirlcutAudioProcessorEditor::TooltipLookAndFeel::layout (slider (speed).getTooltip());
    // At least two lines: the name and the help.
    ASSERT_GE (layout.getNumLines(), 2);
    for (int line = 0; line < layout.getNumLines(); ++line)
        for (auto* run : layout.getLine (line).runs)
            EXPECT_EQ (run->font.getTypefaceName(), "DM Sans") << line;

    auto* tooltip = dynamic_cast<juce::TooltipWindow*> (editor->getChildComponent (20));
    ASSERT_NE (tooltip, nullptr);
    // Bounds asked for at (790, 490), near the window's lower right corner, must still lie inside
    // the 800 by 500 editor and be over 30 pixels high.
    const auto bounds = tooltip->getLookAndFeel().getTooltipBounds (slider (output).getTooltip(), { 790, 490 }, editor->getLocalBounds());
    EXPECT_TRUE (editor->getLocalBounds().contains (bounds)) << bounds.toString();
    EXPECT_GT (bounds.getHeight(), 30);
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

    using KnobLookAndFeel = KRWhirlcutAudioProcessorEditor::KnobLookAndFeel;
    KnobLookAndFeel large { KnobLookAndFeel::Size::large }, small { KnobLookAndFeel::Size::small };
    juce::Slider slider;

    // Large knobs are 166 pixels and small ones 38, as in the layout, and the sweep runs from 1.2
    // pi to 2.8 pi. At 0.5 the large pointer is the vertical line at x 83, the centre, from the
    // top edge down to near the middle. At 0 and 1 it points to the lower left (54,123) and the
    // lower right (112,123). The clear points must stay fully transparent, since the image starts
    // cleared.
    for (const auto& c : cases)
    {
        const auto size = c.large ? 166 : 38;
        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            // The inner block destroys the Graphics before any pixel is read from the image.
            juce::Graphics g (image);
            auto& lf = c.large ? large : small;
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
    // formatDelayTimeStringToInt accepts only the exact text: "1/64 T" is index 0, "1/16 T" 6,
    // "1/4" 13, "1 BAR" 18, "2 BARS" 19. A change of case, a missing space, a leading or trailing
    // space or an empty string gives -1.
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
    // The audio thread processes blocks without pause until running is cleared. Meanwhile the
    // message thread creates, paints and destroys 40 editors and moves Mix from 0 to 90 in steps
    // of 10. Only the block count is asserted, so a crash or a hang is what fails the test.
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
        setPlainValue (processor.parameterTree, Parameters::mix.id, (float) (i % 10) * 10.0f);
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
        // Full skins are 3200 by 2000, four times the 800 by 500 window.
        const auto full = KRWhirlcutAudioProcessorEditor::fullSkin (on);
        ASSERT_EQ (full.getWidth(), 3200);
        ASSERT_EQ (full.getHeight(), 2000);

        // 100 to 200 % give sizes from 800 by 500 up to 1600 by 1000. Each shipped image must
        // equal resampleSkin of the full skin in every pixel, so changing either one without
        // making new shipped images fails here.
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
    // In full-skin pixels; at a quarter of that it spans about 360,135 to 443,193 in the window,
    // around the ON button at 377,151.
    const juce::Rectangle<int> button { 1440, 540, 330, 230 }; // the plate with its glow
    int outside = 0, inside = 0;

    // Every second pixel in each direction is compared. Any difference outside the rectangle
    // fails, and more than 1000 inside shows the two skins really differ at the button.
    for (int y = 0; y < 2000; y += 2)
        for (int x = 0; x < 3200; x += 2)
            if (on.getPixelAt (x, y) != off.getPixelAt (x, y))
                ++(button.contains (x, y) ? inside : outside);

    EXPECT_EQ (outside, 0);
    EXPECT_GT (inside, 1000);
}
