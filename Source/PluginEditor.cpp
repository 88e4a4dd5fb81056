#include "PluginEditor.h"

#include "BinaryData.h"
#include "Parameters.h"

namespace
{
/** The drawing constants of a knob family. */
struct KnobStyle
{
    float radiusFactor, pointerLeft, pointerWidth, pointerLength;
    juce::Colour pointerColour;
    bool ring;
};

const KnobStyle largeKnob { 0.97f, -2.0f, 4.0f, 0.75f, juce::Colour::fromString ("FFEDEDED"), false };
const KnobStyle smallKnob { 0.85f, -1.0f, 2.0f, 0.9f, juce::Colours::white, true };

void drawKnob (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle, const KnobStyle& style)
{
    const auto radius = static_cast<float> (static_cast<double> (style.radiusFactor) * static_cast<double> (juce::jmin (width / 2, height / 2)));

    juce::Path pointer;
    pointer.addRoundedRectangle (style.pointerLeft, -(radius + 2.0f), style.pointerWidth, style.pointerLength * radius, 1.0f, 1.0f, true, true, true, true);

    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto cx = static_cast<float> (x) + static_cast<float> (width) * 0.5f;
    const auto cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));

    g.setColour (style.pointerColour);
    g.fillPath (pointer);

    if (style.ring)
    {
        g.setColour (juce::Colours::white);
        g.drawEllipse (1.0f, 1.0f, static_cast<float> (width - 2), static_cast<float> (height - 2), 1.0f);
    }
}

void setKnobColours (juce::LookAndFeel& lf)
{
    lf.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    lf.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    lf.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
}

juce::Font labelFont (const juce::Typeface::Ptr& typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    juce::Font font (juce::FontOptions { typeface });
#else
    juce::Font font (typeface);
#endif
    font.setHeight (height);
    return font;
}
} // namespace

//==============================================================================
KRWhirlcutAudioProcessorEditor::LargeSliderLookAndFeel::LargeSliderLookAndFeel() { setKnobColours (*this); }
KRWhirlcutAudioProcessorEditor::LargeSliderLookAndFeel::~LargeSliderLookAndFeel() = default;

void KRWhirlcutAudioProcessorEditor::LargeSliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    drawKnob (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, largeKnob);
}

juce::Slider::SliderLayout KRWhirlcutAudioProcessorEditor::LargeSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V2::getSliderLayout (slider);
}

KRWhirlcutAudioProcessorEditor::SmallSliderLookAndFeel::SmallSliderLookAndFeel() { setKnobColours (*this); }
KRWhirlcutAudioProcessorEditor::SmallSliderLookAndFeel::~SmallSliderLookAndFeel() = default;

void KRWhirlcutAudioProcessorEditor::SmallSliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    drawKnob (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, smallKnob);
}

juce::Slider::SliderLayout KRWhirlcutAudioProcessorEditor::SmallSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V2::getSliderLayout (slider);
}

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
    if (textEditor.getJustificationType().getFlags() != juce::Justification::centred)
        textEditor.setJustification (juce::Justification::centred);

    g.setColour (textEditor.findColour (juce::TextEditor::backgroundColourId));

    if (dynamic_cast<juce::AlertWindow*> (textEditor.getParentComponent()) != nullptr)
        g.fillRect (0, 0, width, height);
    else
        g.fillAll();
}

void KRWhirlcutAudioProcessorEditor::LargeLabelLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

//==============================================================================
/** One knob with its value label: which members, which parameter, which text. */
struct KRWhirlcutAudioProcessorEditor::Control
{
    enum class Format
    {
        note,
        percent,
        decibels
    };

    juce::Slider KRWhirlcutAudioProcessorEditor::*slider;
    juce::Label KRWhirlcutAudioProcessorEditor::*label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> KRWhirlcutAudioProcessorEditor::*attachment;
    const juce::String* id;
    Format format;
    bool large;
};

const std::array<KRWhirlcutAudioProcessorEditor::Control, 9>& KRWhirlcutAudioProcessorEditor::controls()
{
    using E = KRWhirlcutAudioProcessorEditor;
    using F = Control::Format;

    static const std::array<Control, 9> table { {
        { &E::speedSlider, &E::speedLabel, &E::speedAttachment, &speedID, F::note, true },
        { &E::refreshSlider, &E::refreshLabel, &E::refreshAttachment, &refreshID, F::note, true },
        { &E::depthSlider, &E::depthLabel, &E::depthAttachment, &depthID, F::percent, false },
        { &E::shapeSlider, &E::shapeLabel, &E::shapeAttachment, &shapeID, F::percent, false },
        { &E::offsetSlider, &E::offsetLabel, &E::offsetAttachment, &offsetID, F::percent, false },
        { &E::sliceSlider, &E::sliceLabel, &E::sliceAttachment, &sliceID, F::percent, false },
        { &E::inputSlider, &E::inputLabel, &E::inputAttachment, &inputID, F::decibels, false },
        { &E::mixSlider, &E::mixLabel, &E::mixAttachment, &mixID, F::percent, false },
        { &E::outputSlider, &E::outputLabel, &E::outputAttachment, &outputID, F::decibels, false },
    } };
    return table;
}

//==============================================================================
KRWhirlcutAudioProcessorEditor::KRWhirlcutAudioProcessorEditor (KRWhirlcutAudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : AudioProcessorEditor (p), parameterTree (tree)
{
    initializeControls();
    setSize (800, 500);
}

KRWhirlcutAudioProcessorEditor::~KRWhirlcutAudioProcessorEditor()
{
    for (auto* c : std::initializer_list<juce::Component*> { &inputSlider, &inputLabel, &mixSlider, &mixLabel, &outputSlider, &outputLabel, &speedSlider, &refreshSlider, &depthSlider, &shapeSlider, &offsetSlider, &sliceSlider, &speedLabel, &refreshLabel, &depthLabel, &shapeLabel, &offsetLabel, &sliceLabel })
        c->setLookAndFeel (nullptr);
}

template <size_t Row>
void KRWhirlcutAudioProcessorEditor::installHandlers()
{
    const auto& control = controls()[Row];
    auto& slider = this->*control.slider;
    auto& label = this->*control.label;

    slider.onDragStart = [this]
    { showValue (controls()[Row]); };
    slider.onValueChange = [this]
    { showValue (controls()[Row]); };
    label.onEditorShow = [this]
    { labelEditorShown (controls()[Row]); };
    label.onEditorHide = [this]
    { labelEditorHidden (controls()[Row]); };
}

void KRWhirlcutAudioProcessorEditor::initializeControls()
{
    static const auto largeLabelTF = juce::Typeface::createSystemTypefaceFor (BinaryData::DMSans_400Regular_ttf, BinaryData::DMSans_400Regular_ttfSize);
    const auto largeLabelFont = labelFont (largeLabelTF, 25.0f);
    static const auto smallLabelTF = juce::Typeface::createSystemTypefaceFor (BinaryData::DMSans_400Regular_ttf, BinaryData::DMSans_400Regular_ttfSize);
    const auto smallLabelFont = labelFont (smallLabelTF, 13.0f);

    onButton.setClickingTogglesState (true);
    onButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (onButton);
    onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameterTree, onID, onButton);
    onButton.onStateChange = [this]
    { repaint(); };

    const std::array<void (KRWhirlcutAudioProcessorEditor::*)(), 9> handlers {
        &KRWhirlcutAudioProcessorEditor::installHandlers<0>,
        &KRWhirlcutAudioProcessorEditor::installHandlers<1>,
        &KRWhirlcutAudioProcessorEditor::installHandlers<2>,
        &KRWhirlcutAudioProcessorEditor::installHandlers<3>,
        &KRWhirlcutAudioProcessorEditor::installHandlers<4>,
        &KRWhirlcutAudioProcessorEditor::installHandlers<5>,
        &KRWhirlcutAudioProcessorEditor::installHandlers<6>,
        &KRWhirlcutAudioProcessorEditor::installHandlers<7>,
        &KRWhirlcutAudioProcessorEditor::installHandlers<8>
    };

    for (size_t row = 0; row < controls().size(); ++row)
    {
        const auto& control = controls()[row];
        auto& slider = this->*control.slider;
        auto& label = this->*control.label;

        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setLookAndFeel (control.large ? static_cast<juce::LookAndFeel*> (&largeSliderLookAndFeel) : &smallSliderLookAndFeel);
        slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (slider);
        this->*control.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameterTree, *control.id, slider);

        label.setFont (control.large ? largeLabelFont : smallLabelFont);
        label.setJustificationType (juce::Justification::centred);
        label.setEditable (true, false, false);
        label.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        label.setLookAndFeel (&largeLabelLookAndFeel);
        label.setText (labelText (control), juce::dontSendNotification);
        addAndMakeVisible (label);

        // The slider's handlers go in after its attachment has aligned it.
        (this->*handlers[row])();
    }
}

juce::String KRWhirlcutAudioProcessorEditor::labelText (const Control& control) const
{
    // The parameter's own value: the tree's published copy is updated only after
    // the knob's attachment has been told of a change, so a label refreshed from
    // the knob's handler would show the previous value.
    auto* param = parameterTree.getParameter (*control.id);
    float value;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        value = static_cast<float> (choice->getIndex());
    else if (auto* number = dynamic_cast<juce::AudioParameterFloat*> (param))
        value = number->get();
    else
        value = param->convertFrom0to1 (param->getValue());

    switch (control.format)
    {
        case Control::Format::note:
        {
            const auto index = static_cast<int> (value);
            const auto names = ParameterText::noteValueNames();
            return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
        }
        case Control::Format::percent:
            return ParameterText::percent (value, 0);
        case Control::Format::decibels:
            return ParameterText::decibels (value, 0);
    }

    return {};
}

void KRWhirlcutAudioProcessorEditor::showValue (const Control& control)
{
    (this->*control.label).setText (labelText (control), juce::dontSendNotification);
}

void KRWhirlcutAudioProcessorEditor::labelEditorShown (const Control& control)
{
    if (auto* editor = (this->*control.label).getCurrentTextEditor())
    {
        const auto text = labelText (control);
        editor->setText (text, true);
        editor->setHighlightedRegion ({ 0, text.length() });
    }
}

void KRWhirlcutAudioProcessorEditor::labelEditorHidden (const Control& control)
{
    auto& label = this->*control.label;
    auto* param = parameterTree.getParameter (*control.id);

    if (control.format == Control::Format::note)
    {
        const auto index = formatDelayTimeStringToInt (label.getText());

        if (index >= 0)
            param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (index)));

        showValue (control);
        return;
    }

    // A number as typed; units after it are ignored, text without one reads as 0.
    param->setValueNotifyingHost (param->convertTo0to1 (ParameterText::leadingNumber (label.getText())));

    // Show what the parameter now holds (the typed number, limited to the range
    // and snapped to the grid).
    showValue (control);
}

int KRWhirlcutAudioProcessorEditor::formatDelayTimeStringToInt (juce::String text)
{
    return ParameterText::noteValueNames().indexOf (text, false);
}

//==============================================================================
juce::Image KRWhirlcutAudioProcessorEditor::resampleSkin (const juce::Image& full, int width, int height)
{
    // Resampled from the full-resolution artwork exactly as a direct draw at this
    // scale would resample it; the skin is opaque, so the result is the same.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.drawImageTransformed (full, juce::AffineTransform::scale ((float) width / (float) full.getWidth(), (float) height / (float) full.getHeight()));
    return image;
}

juce::Image KRWhirlcutAudioProcessorEditor::fullSkin (bool on)
{
    return on ? juce::ImageCache::getFromMemory (BinaryData::skinon_png, BinaryData::skinon_pngSize)
              : juce::ImageCache::getFromMemory (BinaryData::skinoff_png, BinaryData::skinoff_pngSize);
}

namespace
{
/** Reads pixels written by the skin tool: compressed width, height and rows of
    premultiplied ARGB, kept in the image cache like a decoded PNG. */
juce::Image loadRawPixels (const void* data, int size)
{
    const auto hash = (juce::int64) (juce::pointer_sized_int) data;

    if (auto cached = juce::ImageCache::getFromHashCode (hash); cached.isValid())
        return cached;

    juce::MemoryInputStream compressed (data, (size_t) size, false);
    juce::GZIPDecompressorInputStream in (compressed);
    const auto width = in.readInt();
    const auto height = in.readInt();

    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return {};

    juce::Image image (juce::Image::ARGB, width, height, false);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            if (in.read (pixels.getLinePointer (y), width * 4) != width * 4)
                return {};
    }

    juce::ImageCache::addImageToCache (image, hash);
    return image;
}
} // namespace

juce::Image KRWhirlcutAudioProcessorEditor::prescaledSkin (bool on, int width, int height)
{
    // The build ships the skins already resampled (by the same code) for the
    // window at the common display scales 1, 1.25, 1.5, 1.75 and 2; a test
    // checks they are pixel-identical to a resample of the full artwork.
    struct Copy
    {
        int width;
        const char *on, *off;
        int onSize, offSize;
    };
    static const Copy copies[] {
        { 800, BinaryData::skinonx1_argb_gz, BinaryData::skinoffx1_argb_gz, BinaryData::skinonx1_argb_gzSize, BinaryData::skinoffx1_argb_gzSize },
        { 1000, BinaryData::skinonx125_argb_gz, BinaryData::skinoffx125_argb_gz, BinaryData::skinonx125_argb_gzSize, BinaryData::skinoffx125_argb_gzSize },
        { 1200, BinaryData::skinonx150_argb_gz, BinaryData::skinoffx150_argb_gz, BinaryData::skinonx150_argb_gzSize, BinaryData::skinoffx150_argb_gzSize },
        { 1400, BinaryData::skinonx175_argb_gz, BinaryData::skinoffx175_argb_gz, BinaryData::skinonx175_argb_gzSize, BinaryData::skinoffx175_argb_gzSize },
        { 1600, BinaryData::skinonx2_argb_gz, BinaryData::skinoffx2_argb_gz, BinaryData::skinonx2_argb_gzSize, BinaryData::skinoffx2_argb_gzSize },
    };

    for (const auto& copy : copies)
        if (width == copy.width && height * 8 == width * 5)
            return on ? loadRawPixels (copy.on, copy.onSize) : loadRawPixels (copy.off, copy.offSize);

    return {};
}

const juce::Image& KRWhirlcutAudioProcessorEditor::skinFor (bool on, float scale)
{
    const auto width = juce::roundToInt ((float) getWidth() * scale);
    const auto height = juce::roundToInt ((float) getHeight() * scale);

    if (scaledSkin.isValid() && scaledSkinIsOn == on && scaledSkinScale == scale
        && scaledSkin.getWidth() == width && scaledSkin.getHeight() == height)
        return scaledSkin;

    scaledSkin = {};
    scaledSkinIsOn = on;
    scaledSkinScale = scale;

    if (width <= 0 || height <= 0)
        return scaledSkin;

    scaledSkin = prescaledSkin (on, width, height);

    if (! scaledSkin.isValid())
        if (const auto full = fullSkin (on); full.isValid())
            scaledSkin = resampleSkin (full, width, height);

    return scaledSkin;
}

void KRWhirlcutAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto on = parameterTree.getRawParameterValue (onID)->load() > 0.5f;
    const auto& skin = skinFor (on, g.getInternalContext().getPhysicalPixelScaleFactor());

    if (skin.isValid())
        g.drawImageTransformed (skin, juce::AffineTransform::scale ((float) getWidth() / (float) skin.getWidth(), (float) getHeight() / (float) skin.getHeight()));
}

void KRWhirlcutAudioProcessorEditor::resized()
{
    onButton.setBounds (377, 151, 47, 23);
    speedSlider.setBounds (65, 149, 166, 166);
    refreshSlider.setBounds (569, 149, 166, 166);
    speedLabel.setBounds (76, 88, 145, 25);
    refreshLabel.setBounds (579, 88, 145, 25);
    depthSlider.setBounds (334, 229, 38, 38);
    shapeSlider.setBounds (429, 229, 38, 38);
    offsetSlider.setBounds (334, 309, 38, 38);
    sliceSlider.setBounds (429, 309, 38, 38);
    depthLabel.setBounds (320, 212, 64, 13);
    shapeLabel.setBounds (415, 212, 64, 13);
    offsetLabel.setBounds (320, 293, 64, 13);
    sliceLabel.setBounds (415, 293, 64, 13);
    inputSlider.setBounds (46, 414, 38, 38);
    mixSlider.setBounds (375, 414, 38, 38);
    outputSlider.setBounds (703, 414, 38, 38);
    inputLabel.setBounds (33, 397, 64, 13);
    mixLabel.setBounds (362, 397, 64, 13);
    outputLabel.setBounds (690, 397, 64, 13);
}
