#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in window: a fixed 800 x 500 skin, chosen by the On parameter,
    with nine knobs, their editable value labels and the On switch. */
class KRWhirlcutAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    KRWhirlcutAudioProcessorEditor (KRWhirlcutAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameterTree);
    ~KRWhirlcutAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Index of the note value whose text equals `text` exactly, or -1. */
    int formatDelayTimeStringToInt (juce::String text);

    /** Pointer of the two large knobs, drawn over the painted platters. */
    class LargeSliderLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        LargeSliderLookAndFeel();
        ~LargeSliderLookAndFeel() override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    };

    /** Pointer and ring of the seven small knobs, drawn over the painted caps. */
    class SmallSliderLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        SmallSliderLookAndFeel();
        ~SmallSliderLookAndFeel() override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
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
    juce::Slider inputSlider, mixSlider, outputSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment, mixAttachment, outputAttachment;
    juce::Label inputLabel, mixLabel, outputLabel;
    juce::ImageButton onButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
    juce::Slider speedSlider, refreshSlider, depthSlider, shapeSlider, offsetSlider, sliceSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> speedAttachment, refreshAttachment, depthAttachment,
        shapeAttachment, offsetAttachment, sliceAttachment;
    juce::Label speedLabel, refreshLabel, depthLabel, shapeLabel, offsetLabel, sliceLabel;

    juce::AudioProcessorValueTreeState& parameterTree;

    LargeSliderLookAndFeel largeSliderLookAndFeel;
    SmallSliderLookAndFeel smallSliderLookAndFeel;
    LargeLabelLookAndFeel largeLabelLookAndFeel;

    // The skin last painted, already resampled to the window's pixels at the
    // display scale it was painted at, so that a repaint is a plain copy.
    juce::Image scaledSkin;
    bool scaledSkinIsOn = false;
    float scaledSkinScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRWhirlcutAudioProcessorEditor)
};
