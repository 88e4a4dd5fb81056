// The window's controls: the knobs and the On switch (mouse, keys, screen
// readers) and the look-and-feels that draw them over the skin and show tooltips.
#include "PluginEditor.h"

#include "BinaryData.h"
#include "EditorStyle.h"

namespace
{
using EditorStyle::labelFont;
using EditorStyle::skinBlue;

/** The drawing constants of a knob size. */
struct KnobStyle
{
    // Each size's drawing in pixels: radiusFactor scales half of the knob's smaller side,
    // pointerLeft and pointerWidth place the pointer across its axis before rotation, and
    // pointerLength is a share of the radius.
    float radiusFactor, pointerLeft, pointerWidth, pointerLength;
    juce::Colour pointerColour;
    bool ring;
};

const KnobStyle largeKnob { 0.97f, -2.0f, 4.0f, 0.75f, juce::Colour::fromString ("FFEDEDED"), false };
// Thinner and relatively longer than the large pointer, and the only style that draws the white
// ring.
const KnobStyle smallKnob { 0.85f, -1.0f, 2.0f, 0.9f, juce::Colours::white, true };

// Draws only the pointer and, for small knobs, a ring; the knob's body is left to whatever is
// painted beneath it.
void drawKnob (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle, const KnobStyle& style)
{
    // The halves are integer divisions, so a 61-pixel side counts as 30 before the factor is
    // applied.
    const auto radius = static_cast<float> (static_cast<double> (style.radiusFactor) * static_cast<double> (juce::jmin (width / 2, height / 2)));

    juce::Path pointer;
    // The pointer is built upright at the origin: it starts 2 pixels beyond the radius and reaches
    // pointerLength x radius back towards the centre.
    pointer.addRoundedRectangle (style.pointerLeft, -(radius + 2.0f), style.pointerWidth, style.pointerLength * radius, 1.0f, 1.0f, true, true, true, true);

    // The angle moves linearly from startAngle at sliderPos 0 to endAngle at sliderPos 1.
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto cx = static_cast<float> (x) + static_cast<float> (width) * 0.5f;
    const auto cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
    // Rotating before translating turns the pointer about the knob's centre; the other order would
    // swing it about the component's corner.
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));

    g.setColour (style.pointerColour);
    g.fillPath (pointer);

    // The ring is inset one pixel inside the width and height and drawn with a 1-pixel line.
    if (style.ring)
    {
        g.setColour (juce::Colours::white);
        g.drawEllipse (1.0f, 1.0f, static_cast<float> (width - 2), static_cast<float> (height - 2), 1.0f);
    }
}

// The rotary track colours are transparent, so any drawing that uses them leaves nothing over the
// skin.
void setKnobColours (juce::LookAndFeel& lf)
{
    lf.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    lf.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    lf.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
}

} // namespace

//==============================================================================
KRWhirlcutAudioProcessorEditor::KnobLookAndFeel::KnobLookAndFeel (Size s)
    : size (s)
{
    setKnobColours (*this);
}

KRWhirlcutAudioProcessorEditor::KnobLookAndFeel::~KnobLookAndFeel() = default;

// Any size other than large gets the small style.
void KRWhirlcutAudioProcessorEditor::KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    drawKnob (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, size == Size::large ? largeKnob : smallKnob);
}

// Uses LookAndFeel_V2's layout for the slider and text-box bounds.
juce::Slider::SliderLayout KRWhirlcutAudioProcessorEditor::KnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V2::getSliderLayout (slider);
}

// Black text with no outline or background, whether shown or being edited, so the label sits
// directly on the skin.
KRWhirlcutAudioProcessorEditor::LargeLabelLookAndFeel::LargeLabelLookAndFeel()
{
    setColour (juce::Label::textColourId, juce::Colours::black);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentWhite);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentWhite);
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentWhite);
}

KRWhirlcutAudioProcessorEditor::LargeLabelLookAndFeel::~LargeLabelLookAndFeel() = default;

void KRWhirlcutAudioProcessorEditor::LargeLabelLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    // Forces centred text each time the background is painted, but calls setJustification only
    // when the editor is not already centred.
    if (textEditor.getJustificationType().getFlags() != juce::Justification::centred)
        textEditor.setJustification (juce::Justification::centred);

    g.setColour (textEditor.findColour (juce::TextEditor::backgroundColourId));

    // Inside an AlertWindow only the editor's given width and height are filled; elsewhere fillAll
    // covers the whole clip region.
    if (dynamic_cast<juce::AlertWindow*> (textEditor.getParentComponent()) != nullptr)
        g.fillRect (0, 0, width, height);
    else
        g.fillAll();
}

// Left empty, so no outline is drawn around the editor at any time.
void KRWhirlcutAudioProcessorEditor::LargeLabelLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

//==============================================================================
namespace
{
// Built once, on first use, from the embedded font data and then shared by every tooltip; C++
// makes this first initialisation of a function-local static thread-safe.
const juce::Typeface::Ptr& tooltipTypeface()
{
    static const auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::DMSans_400Regular_ttf, BinaryData::DMSans_400Regular_ttfSize);
    return typeface;
}

// Any one of Shift, Ctrl or Command is enough for a fine drag.
bool isFineDrag (const juce::ModifierKeys& mods) { return mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown(); }

/** A knob as a screen reader sees it: a slider with the parameter's name, its
    value in the parameter's own text and one line of help. Values set through
    it are one gesture each, like a drag. */
class KnobAccessibility final : public juce::AccessibilityHandler
{
public:
    // It offers no actions of its own; every change goes through the value interface.
    explicit KnobAccessibility (KRWhirlcutAudioProcessorEditor::Knob& k)
        : AccessibilityHandler (k, juce::AccessibilityRole::slider, juce::AccessibilityActions {}, Interfaces { std::make_unique<Value> (k) })
    {
    }

    juce::String getHelp() const override { return getComponent().getHelpText(); }

private:
    struct Value final : juce::AccessibilityValueInterface
    {
        explicit Value (KRWhirlcutAudioProcessorEditor::Knob& k)
            : knob (k) {}
        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return knob.getValue(); }
        // Goes through moveTo, so a screen reader's value is clamped to the range, changes nothing
        // when it is equal, and otherwise reaches the host as a single gesture.
        void setValue (double newValue) override { knob.moveTo (newValue); }
        juce::String getCurrentValueAsString() const override { return knob.getTextFromValue (knob.getValue()); }
        // Text is parsed with the knob's own getValueFromText, the inverse of the text the reader
        // shows.
        void setValueAsString (const juce::String& text) override { knob.moveTo (knob.getValueFromText (text)); }
        // The reader's step interval is the knob's step, the same unit the arrow keys and wheel
        // use.
        AccessibleValueRange getRange() const override { return { { knob.getMinimum(), knob.getMaximum() }, knob.step }; }

        KRWhirlcutAudioProcessorEditor::Knob& knob;
    };
};

/** The ON switch as a screen reader sees it: a toggle button whose value is the
    On parameter's text. */
class SwitchAccessibility final : public juce::AccessibilityHandler
{
public:
    // Press and toggle do the same thing; the synchronous notification lets listeners act on the
    // new state before the action returns.
    explicit SwitchAccessibility (KRWhirlcutAudioProcessorEditor::OnSwitch& b)
        : AccessibilityHandler (b,
                                juce::AccessibilityRole::toggleButton,
                                juce::AccessibilityActions {}
                                    .addAction (juce::AccessibilityActionType::press, [&b]
                                                { b.setToggleState (! b.getToggleState(), juce::sendNotificationSync); })
                                    .addAction (juce::AccessibilityActionType::toggle, [&b]
                                                { b.setToggleState (! b.getToggleState(), juce::sendNotificationSync); }),
                                Interfaces { std::make_unique<Value> (b) })
        , button (b)
    {
    }

    // The switch always reports itself as checkable, and as checked only while its toggle state is
    // on.
    juce::AccessibleState getCurrentState() const override
    {
        const auto state = AccessibilityHandler::getCurrentState().withCheckable();
        return button.getToggleState() ? state.withChecked() : state;
    }

    juce::String getHelp() const override { return getComponent().getHelpText(); }

private:
    struct Value final : juce::AccessibilityTextValueInterface
    {
        explicit Value (KRWhirlcutAudioProcessorEditor::OnSwitch& b)
            : button (b) {}
        bool isReadOnly() const override { return false; }
        // Without a stateText callback the value reads as an empty string.
        juce::String getCurrentValueAsString() const override { return button.stateText != nullptr ? button.stateText (button.getToggleState()) : juce::String(); }

        void setValueAsString (const juce::String& text) override
        {
            // Both states are tried against the text, ignoring case; text that matches neither
            // leaves the switch as it is, and if both texts match, the later state, off, is the
            // one that stays.
            for (const auto state : { true, false })
                if (button.stateText != nullptr && text.equalsIgnoreCase (button.stateText (state)))
                    button.setToggleState (state, juce::sendNotificationSync);
        }

        KRWhirlcutAudioProcessorEditor::OnSwitch& button;
    };

    KRWhirlcutAudioProcessorEditor::OnSwitch& button;
};

} // namespace

//==============================================================================
KRWhirlcutAudioProcessorEditor::Knob::Knob()
{
    setWantsKeyboardFocus (true);
    // The knob can still take focus from the keyboard, such as by tabbing to it.
    setMouseClickGrabsKeyboardFocus (false); // a click never takes the host's keys
}

// For example, with a range of 0 to 100, moveTo (130) sets 100; if the knob is already at 100, it
// returns before opening a gesture, so the host never sees an empty one.
void KRWhirlcutAudioProcessorEditor::Knob::moveTo (double newValue)
{
    newValue = juce::jlimit (getMinimum(), getMaximum(), newValue);

    if (newValue == getValue())
        return;

    ScopedDragNotification gesture (*this);
    setValue (newValue, juce::sendNotificationSync);
}

void KRWhirlcutAudioProcessorEditor::Knob::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first so that a popup click leaves mouseDrag and mouseUp inert.
    dragging = false;

    if (e.mods.isPopupMenu())
    {
        if (onContextMenu != nullptr)
            onContextMenu();
        return;
    }

    dragging = isEnabled();
    // The drag is relative: it starts from the current value's proportion rather than from where
    // the mouse lands.
    dragPosition = valueToProportionOfLength (getValue());
    lastDragY = e.position.y;
    // Called even when the knob is disabled; dragging stays false then, so the drag itself and the
    // mouseUp pass-through never run.
    Slider::mouseDown (e); // the gesture begins (and Alt-click resets)
}

void KRWhirlcutAudioProcessorEditor::Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Up turns the knob up; the usual 250 pixels for the whole range, ten
    // times that while Shift (or Ctrl/Cmd) is held, from wherever it is now.
    const auto pixels = (double) (lastDragY - e.position.y) * (isFineDrag (e.mods) ? 0.1 : 1.0);
    lastDragY = e.position.y;
    // With a sensitivity of 250, a 25-pixel upward drag adds 0.1 of the range, and with Shift held
    // it adds 0.01; the result is clamped to 0..1, so dragging past an end does not build up
    // slack.
    dragPosition = juce::jlimit (0.0, 1.0, dragPosition + pixels / (double) getMouseDragSensitivity());
    // Working in proportions keeps the drag in step with the slider's own mapping between position
    // and value.
    setValue (proportionOfLengthToValue (dragPosition), juce::sendNotificationSync);
}

void KRWhirlcutAudioProcessorEditor::Knob::mouseUp (const juce::MouseEvent& e)
{
    // The base mouseUp, which ends the gesture, runs only when this press set dragging;
    // std::exchange clears the flag in the same step.
    if (std::exchange (dragging, false))
        Slider::mouseUp (e); // the gesture ends
}

void KRWhirlcutAudioProcessorEditor::Knob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || ! isEnabled() || ! isDoubleClickReturnEnabled())
        return;

    // Inside the gesture that the second press began, so that the reset is one
    // gesture to the host rather than one nested in another.
    if (dragging)
    {
        // dragPosition is taken again from the reset value so that a drag continuing from this
        // press starts there.
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
        dragPosition = valueToProportionOfLength (getValue());
    }
    else
        moveTo (getDoubleClickReturnValue());
}

void KRWhirlcutAudioProcessorEditor::Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A repeated event with the same timestamp is dropped so that one wheel movement cannot step
    // twice, and wheel use is ignored while a button is held.
    if (! isEnabled() || e.mods.isAnyMouseButtonDown() || e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;
    // The larger axis wins; horizontal movement has its sign flipped, and a reversed wheel flips
    // both axes.
    const auto amount = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY) * (wheel.isReversed ? -1.0f : 1.0f);

    // A notch is one step; a smooth wheel or a trackpad gives a step for about
    // as much movement as a notch.
    if (wheel.isSmooth)
    {
        // For example, three smooth deltas of 0.06 add up to 0.18, which passes 0.15 and gives one
        // step; any amount beyond that is dropped when the sum is cleared.
        wheelSum += amount;
        if (std::abs (wheelSum) < 0.15f)
            return;
    }
    else
    {
        // A notched wheel gives one step per event, whatever the size of its delta.
        wheelSum = amount;
    }

    const auto direction = wheelSum > 0.0f ? 1.0 : (wheelSum < 0.0f ? -1.0 : 0.0);
    wheelSum = 0.0f;

    // moveTo clamps, so a step past either end stops at the limit.
    if (direction != 0.0)
        moveTo (getValue() + direction * step);
}

bool KRWhirlcutAudioProcessorEditor::Knob::keyPressed (const juce::KeyPress& key)
{
    // A key with any modifier held is left unhandled so that it passes on to other handlers.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    const auto code = key.getKeyCode();

    // Page keys move ten steps, and Home and End jump to the range's ends.
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        moveTo (getValue() + step);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        moveTo (getValue() - step);
    else if (code == juce::KeyPress::pageUpKey)
        moveTo (getValue() + 10.0 * step);
    else if (code == juce::KeyPress::pageDownKey)
        moveTo (getValue() - 10.0 * step);
    else if (code == juce::KeyPress::homeKey)
        moveTo (getMinimum());
    else if (code == juce::KeyPress::endKey)
        moveTo (getMaximum());
    else if (code == juce::KeyPress::returnKey && onReturnKey != nullptr)
        onReturnKey();
    else if (code == juce::KeyPress::escapeKey)
        giveAwayKeyboardFocus();
    else
        return false;

    // Return with no onReturnKey callback falls through to the last branch and counts as
    // unhandled.
    return true;
}

// Gaining and losing focus call the same callback, so the callback has to read the focus state for
// itself.
void KRWhirlcutAudioProcessorEditor::Knob::focusGained (FocusChangeType)
{
    if (onFocusChange != nullptr)
        onFocusChange();
}

void KRWhirlcutAudioProcessorEditor::Knob::focusLost (FocusChangeType)
{
    if (onFocusChange != nullptr)
        onFocusChange();
}

std::unique_ptr<juce::AccessibilityHandler> KRWhirlcutAudioProcessorEditor::Knob::createAccessibilityHandler()
{
    return std::make_unique<KnobAccessibility> (*this);
}

//==============================================================================
KRWhirlcutAudioProcessorEditor::OnSwitch::OnSwitch()
{
    // The same focus rule as the knobs: reachable by keyboard, never focused by a click.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

void KRWhirlcutAudioProcessorEditor::OnSwitch::mouseDown (const juce::MouseEvent& e)
{
    // The flag remembers a popup press until mouseUp, so a right-click opens the menu without
    // toggling the switch.
    ignoringClick = e.mods.isPopupMenu();

    if (! ignoringClick)
        ImageButton::mouseDown (e);
    else if (onContextMenu != nullptr)
        onContextMenu();
}

void KRWhirlcutAudioProcessorEditor::OnSwitch::mouseUp (const juce::MouseEvent& e)
{
    // Clears the flag and skips the base mouseUp for the ignored click, since the base mouseDown
    // never saw that click.
    if (! std::exchange (ignoringClick, false))
        ImageButton::mouseUp (e);
}

bool KRWhirlcutAudioProcessorEditor::OnSwitch::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    // Space and Return toggle the switch only without modifiers, because any modifier has already
    // returned false above.
    if (key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey)
    {
        // As a click: the attachment writes the parameter as one gesture.
        setToggleState (! getToggleState(), juce::sendNotificationSync);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        giveAwayKeyboardFocus();
        return true;
    }

    return false;
}

void KRWhirlcutAudioProcessorEditor::OnSwitch::focusGained (FocusChangeType)
{
    if (onFocusChange != nullptr)
        onFocusChange();
}

void KRWhirlcutAudioProcessorEditor::OnSwitch::focusLost (FocusChangeType)
{
    if (onFocusChange != nullptr)
        onFocusChange();
}

std::unique_ptr<juce::AccessibilityHandler> KRWhirlcutAudioProcessorEditor::OnSwitch::createAccessibilityHandler()
{
    return std::make_unique<SwitchAccessibility> (*this);
}

//==============================================================================
KRWhirlcutAudioProcessorEditor::TooltipLookAndFeel::TooltipLookAndFeel()
{
    // A dark background that is almost fully opaque, with the skin's blue as its outline.
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xf0141414));
    setColour (juce::TooltipWindow::outlineColourId, skinBlue);
    setColour (juce::TooltipWindow::textColourId, juce::Colours::white);
}

KRWhirlcutAudioProcessorEditor::TooltipLookAndFeel::~TooltipLookAndFeel() = default;

juce::TextLayout KRWhirlcutAudioProcessorEditor::TooltipLookAndFeel::layout (const juce::String& text)
{
    // The first line is the control's name, the rest its help.
    const auto name = text.upToFirstOccurrenceOf ("\n", false, false);
    const auto help = text.fromFirstOccurrenceOf ("\n", false, false);

    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (name, labelFont (tooltipTypeface(), 14.0f), juce::Colours::white);

    if (help.isNotEmpty())
        s.append ("\n" + help, labelFont (tooltipTypeface(), 12.5f), juce::Colour (0xffc8d4e6));

    juce::TextLayout layout;
    // Lines wrap at 340 pixels, which caps the tooltip's width before padding.
    layout.createLayout (s, 340.0f);
    return layout;
}

juce::Rectangle<int> KRWhirlcutAudioProcessorEditor::TooltipLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    const auto tl = layout (tipText);
    // The padding of 20 by 12 matches the 10 by 6 inset on each side that drawTooltip uses for the
    // text.
    const auto w = (int) std::ceil (tl.getWidth() + 20.0f);
    const auto h = (int) std::ceil (tl.getHeight() + 12.0f);

    // The tip opens away from the parent's centre: with a parent 1,000 pixels wide, a pointer at x
    // 800 and a width of 200, it lands at x 588, to the left; a pointer in the left half puts it
    // 24 pixels to the right. It is then constrained within the parent area.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6,
                                 w,
                                 h)
        .constrainedWithin (parentArea);
}

void KRWhirlcutAudioProcessorEditor::TooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // The half-pixel inset places the 1-pixel outline stroke inside the bounds, so it is not
    // clipped at the edges.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);
    // The layout is built again here from the same text, so its lines match the size
    // getTooltipBounds measured.
    layout (text).draw (g, bounds.reduced (10.0f, 6.0f));
}
