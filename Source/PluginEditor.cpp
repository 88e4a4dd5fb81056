#include "PluginEditor.h"

#include "BinaryData.h"
#include "EditorStyle.h"
#include "Parameters.h"

#include <cmath>

namespace
{
using EditorStyle::labelFont;
using EditorStyle::skinBlue;

/** Tab and Shift+Tab visit the ten controls in reading order; nothing takes the
    focus by itself when the window does. */
class ReadingOrder final : public juce::ComponentTraverser
{
public:
    explicit ReadingOrder (std::array<juce::Component*, 11> controls)
        : order (controls.begin(), controls.end()) {}

    juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }

    juce::Component* getNextComponent (juce::Component* current) override
    {
        const auto it = std::find (order.begin(), order.end(), current);
        return it != order.end() && std::next (it) != order.end() ? *std::next (it) : nullptr;
    }

    juce::Component* getPreviousComponent (juce::Component* current) override
    {
        const auto it = std::find (order.begin(), order.end(), current);
        return it != order.end() && it != order.begin() ? *std::prev (it) : nullptr;
    }

    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return order; }

private:
    std::vector<juce::Component*> order;
};
} // namespace

//==============================================================================
/** One knob with its value label: which members, which parameter, which text. */
struct KRWhirlcutAudioProcessorEditor::Control
{
    Knob KRWhirlcutAudioProcessorEditor::*slider;
    juce::Label KRWhirlcutAudioProcessorEditor::*label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> KRWhirlcutAudioProcessorEditor::*attachment;
    const Parameters::Definition* parameter;
    bool large;
    double step; // one arrow key or wheel notch
};

const std::array<KRWhirlcutAudioProcessorEditor::Control, 9>& KRWhirlcutAudioProcessorEditor::controls()
{
    using E = KRWhirlcutAudioProcessorEditor;
    namespace P = Parameters;

    static const std::array<Control, 9> table { {
        { &E::speedSlider, &E::speedLabel, &E::speedAttachment, &P::speed, true, 1.0 },
        { &E::refreshSlider, &E::refreshLabel, &E::refreshAttachment, &P::refresh, true, 1.0 },
        { &E::depthSlider, &E::depthLabel, &E::depthAttachment, &P::depth, false, 1.0 },
        { &E::shapeSlider, &E::shapeLabel, &E::shapeAttachment, &P::shape, false, 1.0 },
        { &E::offsetSlider, &E::offsetLabel, &E::offsetAttachment, &P::offset, false, 1.0 },
        { &E::sliceSlider, &E::sliceLabel, &E::sliceAttachment, &P::slice, false, 1.0 },
        { &E::inputSlider, &E::inputLabel, &E::inputAttachment, &P::input, false, 0.5 },
        { &E::mixSlider, &E::mixLabel, &E::mixAttachment, &P::mix, false, 1.0 },
        { &E::outputSlider, &E::outputLabel, &E::outputAttachment, &P::output, false, 0.5 },
    } };
    return table;
}

//==============================================================================
KRWhirlcutAudioProcessorEditor::KRWhirlcutAudioProcessorEditor (KRWhirlcutAudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : AudioProcessorEditor (p), parameterTree (tree), presetBar (p)
{
    initializeControls();
    setSize (800, 500);

    // The window itself never holds the keyboard focus (so that the focus of a
    // control survives the window losing and regaining the system's focus);
    // with no control focused it answers Tab alone, through a key listener on
    // the host's window, and every other key goes to the host.
    setWantsKeyboardFocus (false);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    tooltipWindow.setLookAndFeel (&tooltipLookAndFeel);
}

KRWhirlcutAudioProcessorEditor::~KRWhirlcutAudioProcessorEditor()
{
    for (auto* c : std::initializer_list<juce::Component*> { &inputSlider, &inputLabel, &mixSlider, &mixLabel, &outputSlider, &outputLabel, &speedSlider, &refreshSlider, &depthSlider, &shapeSlider, &offsetSlider, &sliceSlider, &speedLabel, &refreshLabel, &depthLabel, &shapeLabel, &offsetLabel, &sliceLabel })
        c->setLookAndFeel (nullptr);

    tooltipWindow.setLookAndFeel (nullptr);

    if (keyHost != nullptr)
        keyHost->removeKeyListener (&tabListener);
}

void KRWhirlcutAudioProcessorEditor::parentHierarchyChanged()
{
    // Keys reach the focused component and its parents; with nothing focused
    // they reach the window the host made, which may be a parent of this one.
    auto* top = getTopLevelComponent();
    auto* wanted = top != this ? top : nullptr;

    if (wanted == keyHost.getComponent())
        return;

    if (keyHost != nullptr)
        keyHost->removeKeyListener (&tabListener);

    keyHost = wanted;

    if (keyHost != nullptr)
        keyHost->addKeyListener (&tabListener);
}

void KRWhirlcutAudioProcessorEditor::mouseDown (const juce::MouseEvent&)
{
    // A click on the window asks the system for the keyboard for the window, as
    // hosts expect of a plug-in's window, without focusing any control.
    if (auto* peer = getPeer())
        peer->grabFocus();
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
    slider.onContextMenu = [this]
    { showHostMenu (this->*controls()[Row].slider, controls()[Row].parameter->id); };
    slider.onReturnKey = [this]
    {
        returnFocusTo = &(this->*controls()[Row].slider);
        (this->*controls()[Row].label).showEditor();
    };
    slider.onFocusChange = [this]
    { focusMarkChanged(); };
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
    onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameterTree, Parameters::on.id, onButton);
    onButton.onStateChange = [this]
    { repaint(); };
    onButton.onContextMenu = [this]
    { showHostMenu (onButton, Parameters::on.id); };
    onButton.onFocusChange = [this]
    { focusMarkChanged(); };
    onButton.stateText = [this] (bool state)
    {
        auto* param = parameterTree.getParameter (Parameters::on.id);
        return param->getText (state ? 1.0f : 0.0f, 0);
    };
    onButton.setTitle (Parameters::on.name);
    onButton.setHelpText (Parameters::on.help);
    onButton.setTooltip (juce::String (Parameters::on.name) + "\n" + Parameters::on.help);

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
        slider.setLookAndFeel (control.large ? &largeKnobLookAndFeel : &smallKnobLookAndFeel);
        slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (slider);
        this->*control.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameterTree, control.parameter->id, slider);

        label.setFont (control.large ? largeLabelFont : smallLabelFont);
        label.setJustificationType (juce::Justification::centred);
        label.setEditable (true, false, false);
        label.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        label.setLookAndFeel (&largeLabelLookAndFeel);
        label.setText (labelText (control), juce::dontSendNotification);
        addAndMakeVisible (label);

        // For the keyboard, screen readers and tooltips: the parameter's name,
        // its steps and one line of help. The label is reached from its knob
        // (Return), not by Tab.
        auto* param = parameterTree.getParameter (control.parameter->id);
        slider.step = control.step;
        slider.setTitle (param->getName (64));
        slider.setHelpText (control.parameter->help);
        slider.setTooltip (param->getName (64) + "\n" + control.parameter->help);
        label.setWantsKeyboardFocus (false);
        label.setTitle (param->getName (64) + " value");

        // The slider's handlers go in after its attachment has aligned it.
        (this->*handlers[row])();
    }

    presetBar.onFocusChange = [this]
    { focusMarkChanged(); };
    addAndMakeVisible (presetBar);
}

std::array<juce::Component*, 11> KRWhirlcutAudioProcessorEditor::focusOrder()
{
    // Reading order: the preset bar at the top, the row below it left to right
    // (the platters and the switch between them), the four centre knobs in two
    // rows, then the bottom row.
    return { &presetBar, &speedSlider, &onButton, &refreshSlider, &depthSlider, &shapeSlider, &offsetSlider, &sliceSlider, &inputSlider, &mixSlider, &outputSlider };
}

std::unique_ptr<juce::ComponentTraverser> KRWhirlcutAudioProcessorEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<ReadingOrder> (focusOrder());
}

bool KRWhirlcutAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Keys the focused control did not use come here. Tab and Shift+Tab go to
    // the next or previous control in reading order, round at the ends, or
    // enter at the first or last when none has the focus; every other key is
    // left to the host.
    if (key.getKeyCode() != juce::KeyPress::tabKey || key.getModifiers().isCtrlDown() || key.getModifiers().isAltDown() || key.getModifiers().isCommandDown())
        return false;

    const auto order = focusOrder();
    const auto forward = ! key.getModifiers().isShiftDown();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // Typing in a value label counts as being at its knob.
    for (const auto& control : controls())
        if (focused != nullptr && (this->*control.label).isParentOf (focused))
            focused = &(this->*control.slider);

    const auto at = std::find (order.begin(), order.end(), focused);

    if (at == order.end())
        (forward ? order.front() : order.back())->grabKeyboardFocus();
    else if (forward)
        (std::next (at) == order.end() ? order.front() : *std::next (at))->grabKeyboardFocus();
    else
        (at == order.begin() ? order.back() : *std::prev (at))->grabKeyboardFocus();

    return true;
}

void KRWhirlcutAudioProcessorEditor::showHostMenu (juce::Component&, const juce::String& id)
{
    // The host's own menu for the parameter (automation, MIDI learn and so on);
    // where the host offers none, nothing is shown.
    if (auto* context = getHostContext())
        if (auto menu = context->getContextMenuForParameter (parameterTree.getParameter (id)))
            menu->showNativeMenu (getMouseXYRelative());
}

juce::Rectangle<int> KRWhirlcutAudioProcessorEditor::focusMarkArea (juce::Component* control) const
{
    if (control == nullptr)
        return {};

    const auto bounds = control->getBounds();

    if (control == &onButton || control == &presetBar)
        return bounds.expanded (7);

    // A ring around the platter's rim, or around a small knob's cap.
    const auto radius = bounds.getWidth() > 100 ? 119 : 23;
    return juce::Rectangle<int> (radius * 2, radius * 2).withCentre (bounds.getCentre()).expanded (4);
}

void KRWhirlcutAudioProcessorEditor::focusMarkChanged()
{
    juce::Component* focused = nullptr;

    for (auto* control : focusOrder())
        if (control->hasKeyboardFocus (false))
            focused = control;

    if (focused == markedControl)
        return;

    repaint (focusMarkArea (markedControl));
    repaint (focusMarkArea (focused));
    markedControl = focused;
}

void KRWhirlcutAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (markedControl == nullptr)
        return;

    // The focus mark: a ring in the skin's blue with a soft glow, like the lit
    // ON plate's, around the platter's rim, the knob's cap or the plate.
    const auto area = focusMarkArea (markedControl).toFloat().reduced (4.0f);
    juce::Path mark;

    if (markedControl == &onButton || markedControl == &presetBar)
        mark.addRoundedRectangle (area, markedControl == &presetBar ? 7.0f : 3.0f);
    else
        mark.addEllipse (area);

    g.setColour (skinBlue.withAlpha (0.3f));
    g.strokePath (mark, juce::PathStrokeType (5.0f));
    g.setColour (skinBlue);
    g.strokePath (mark, juce::PathStrokeType (2.0f));
}

juce::String KRWhirlcutAudioProcessorEditor::labelText (const Control& control) const
{
    // The parameter's own value: the tree's published copy is updated only after
    // the knob's attachment has been told of a change, so a label refreshed from
    // the knob's handler would show the previous value.
    auto* param = parameterTree.getParameter (control.parameter->id);
    float value;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        value = static_cast<float> (choice->getIndex());
    else if (auto* number = dynamic_cast<juce::AudioParameterFloat*> (param))
        value = number->get();
    else
        value = param->convertFrom0to1 (param->getValue());

    return Parameters::valueText (*control.parameter, value);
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

    // An edit begun from the keyboard hands the focus back to its knob.
    if (std::exchange (returnFocusTo, nullptr) == &(this->*control.slider))
        juce::MessageManager::callAsync ([knob = juce::Component::SafePointer<juce::Component> (&(this->*control.slider))]
                                         {
                                             if (knob != nullptr && knob->isShowing())
                                                 knob->grabKeyboardFocus(); });
    auto* param = parameterTree.getParameter (control.parameter->id);

    if (control.parameter->kind == Parameters::Kind::noteValue)
    {
        const auto index = formatDelayTimeStringToInt (label.getText());

        if (index >= 0)
            param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (index)));

        showValue (control);
        return;
    }

    // A number as typed; units after it are ignored, text without one reads as
    // 0, and "nan" (no number) leaves the parameter as it is.
    const auto typed = Parameters::leadingNumber (label.getText());

    if (! std::isnan (typed))
        param->setValueNotifyingHost (param->convertTo0to1 (typed));

    // Show what the parameter now holds (the typed number, limited to the range
    // and snapped to the grid).
    showValue (control);
}

int KRWhirlcutAudioProcessorEditor::formatDelayTimeStringToInt (juce::String text)
{
    return Parameters::noteValueNames().indexOf (text, false);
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
    const auto on = parameterTree.getRawParameterValue (Parameters::on.id)->load() > 0.5f;
    const auto& skin = skinFor (on, g.getInternalContext().getPhysicalPixelScaleFactor());

    if (skin.isValid())
        g.drawImageTransformed (skin, juce::AffineTransform::scale ((float) getWidth() / (float) skin.getWidth(), (float) getHeight() / (float) skin.getHeight()));
}

void KRWhirlcutAudioProcessorEditor::resized()
{
    presetBar.setBounds (572, 16, 212, 28);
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
