#pragma once

#include "PluginProcessor.h"
#include "PresetBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

/** The plug-in window: a fixed 800 x 500 skin, chosen by the On parameter,
    with nine knobs, their editable value labels, the On switch and the preset
    bar. */
class KRWhirlcutAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    KRWhirlcutAudioProcessorEditor (KRWhirlcutAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameterTree);
    ~KRWhirlcutAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** A knob: a rotary slider that also takes the keyboard when it has the
        focus, moves in its parameter's steps on the mouse wheel, drags at a
        tenth of the speed with Shift (or Ctrl/Cmd) held, and asks the host for
        its menu on a right-click. Every change is one gesture to the host. */
    class Knob final : public juce::Slider
    {
    public:
        Knob();

        /** The change of one arrow key or wheel notch, in the parameter's units. */
        double step = 1.0;
        std::function<void()> onContextMenu, onReturnKey, onFocusChange;

        /** Moves to a value (limited to the range) as one complete gesture. */
        void moveTo (double newValue);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    private:
        double dragPosition = 0.0;
        float lastDragY = 0.0f, wheelSum = 0.0f;
        bool dragging = false;
        juce::Time lastWheelTime;
    };

    /** The invisible ON switch over the painted button: Space or Return toggles
        it when it has the focus, a right-click asks the host for its menu. */
    class OnSwitch final : public juce::ImageButton
    {
    public:
        OnSwitch();

        std::function<void()> onContextMenu, onFocusChange;
        /** The On parameter's own text of the current state ("On", "Off"). */
        std::function<juce::String (bool)> stateText;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    private:
        bool ignoringClick = false;
    };

    /** Tooltips in the labels' typeface: the control's name over its line of help. */
    class TooltipLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        TooltipLookAndFeel();
        ~TooltipLookAndFeel() override;
        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
        void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
        static juce::TextLayout layout (const juce::String& text);
    };

    /** The eleven controls in reading order, as Tab visits them. */
    std::array<juce::Component*, 11> focusOrder();

    /** Index of the note value whose text equals `text` exactly, or -1. */
    int formatDelayTimeStringToInt (juce::String text);

    /** A knob's pointer, drawn over the skin's painted platter or cap: wide on
        the two large knobs, thin and inside a ring on the seven small ones. */
    class KnobLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        enum class Size
        {
            large,
            small
        };

        explicit KnobLookAndFeel (Size);
        ~KnobLookAndFeel() override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    private:
        const Size size;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobLookAndFeel)
    };

    /** Black value texts without background or outline; typed text centred. */
    class LargeLabelLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        LargeLabelLookAndFeel();
        ~LargeLabelLookAndFeel() override;
        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    };

private:
    struct Control;
    static const std::array<Control, 9>& controls();

    void initializeControls();
    juce::String labelText (const Control&) const;
    void showValue (const Control&);
    void labelEditorShown (const Control&);
    void labelEditorHidden (const Control&);
    void showHostMenu (juce::Component& control, const juce::String& parameterID);
    void focusMarkChanged();
    juce::Rectangle<int> focusMarkArea (juce::Component* control) const;

    template <size_t Row>
    void installHandlers();

    const juce::Image& skinFor (bool on, float scale);

public:
    /** The full-size skin for an On state (decoded once, then cached). */
    static juce::Image fullSkin (bool on);
    /** The skin already resampled for a window of this many pixels, if the build ships one. */
    static juce::Image prescaledSkin (bool on, int width, int height);
    /** The skin resampled to a size, as the window draws it. */
    static juce::Image resampleSkin (const juce::Image& full, int width, int height);

private:
    Knob inputSlider, mixSlider, outputSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment, mixAttachment, outputAttachment;
    juce::Label inputLabel, mixLabel, outputLabel;
    OnSwitch onButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
    Knob speedSlider, refreshSlider, depthSlider, shapeSlider, offsetSlider, sliceSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> speedAttachment, refreshAttachment, depthAttachment,
        shapeAttachment, offsetAttachment, sliceAttachment;
    juce::Label speedLabel, refreshLabel, depthLabel, shapeLabel, offsetLabel, sliceLabel;

    juce::AudioProcessorValueTreeState& parameterTree;

    PresetBar presetBar;

    KnobLookAndFeel largeKnobLookAndFeel { KnobLookAndFeel::Size::large };
    KnobLookAndFeel smallKnobLookAndFeel { KnobLookAndFeel::Size::small };
    LargeLabelLookAndFeel largeLabelLookAndFeel;
    TooltipLookAndFeel tooltipLookAndFeel;

    // Shows a control's name and help after the mouse rests on it; a child of
    // the window, so that it stays inside the host's window.
    juce::TooltipWindow tooltipWindow { this, 700 };

    // The control whose focus mark is drawn (the one with the keyboard focus).
    juce::Component* markedControl = nullptr;
    // The knob whose label was opened with Return, to take the focus back.
    juce::Component* returnFocusTo = nullptr;

    // Tab with no control focused, heard on the host's window.
    struct TabListener final : juce::KeyListener
    {
        explicit TabListener (KRWhirlcutAudioProcessorEditor& e)
            : editor (e) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return editor.keyPressed (key); }
        KRWhirlcutAudioProcessorEditor& editor;
    } tabListener { *this };
    juce::Component::SafePointer<juce::Component> keyHost;

    // The skin last painted, already resampled to the window's pixels at the
    // display scale it was painted at, so that a repaint is a plain copy.
    juce::Image scaledSkin;
    bool scaledSkinIsOn = false;
    float scaledSkinScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRWhirlcutAudioProcessorEditor)
};
