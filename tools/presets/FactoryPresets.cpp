/*
 * Reads the presets source into parsed presets, extracts the VST3 component state from a hosted
 * instance's host state, and sets parameters from typed text. setFromText relies on showsValue to
 * confirm that the plug-in reads back what was asked for.
 */
#include "FactoryPresets.h"

#include "../host/CommandLine.h"
#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace FactoryPresets
{
std::vector<Preset> read (const juce::File& source)
{
    juce::String reason;
    // `text` is empty on failure (e.g. over maximumSourceSize, 1 MiB), with `reason` filled in.
    const auto text = CommandLine::readInput (source, maximumSourceSize, reason);
    if (! text)
        throw SourceError (("cannot read the presets source " + source.getFullPathName() + ": " + reason).toStdString());

    return PresetLibrary::parseFactory (juce::String::createStringFromData (text->getData(), (int) text->getSize()), source.getFileName());
}

juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState, component;
    plugin.getStateInformation (hostState);
    // An unparsable state or a missing IComponent child leaves `component` empty.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

bool showsValue (const juce::AudioProcessorParameter& param, const juce::String& text)
{
    const auto shown = param.getCurrentValueAsText();
    // Discrete parameters match by step text, trimmed and case-insensitive. Others match as
    // numbers within 0.005: shown "2.50" against "2.504" passes (0.004), against "2.51" fails
    // (0.01).
    if (! stepTexts (param).isEmpty())
        return shown.equalsIgnoreCase (text.trim());
    return std::abs (shown.getDoubleValue() - text.getDoubleValue()) < 0.005;
}

void setFromText (juce::AudioProcessorParameter& param, const juce::String& text)
{
    // Empty when the plug-in's parsing does not accept the text.
    const auto value = PresetLibrary::valueForText (param, text);
    if (! value)
    {
        const auto steps = stepTexts (param);
        throw SourceError ((param.getName (100) + " cannot take \"" + text + "\"" + (steps.isEmpty() ? juce::String (": it takes a number") : "; it takes one of: " + steps.joinIntoString (", "))).toStdString());
    }

    param.setValueNotifyingHost (*value);

    // Setting alone is not enough, because the shown value is checked against the text that was
    // asked for.
    if (! showsValue (param, text))
        throw SourceError ((param.getName (100) + " shows " + param.getCurrentValueAsText() + " after \"" + text + "\"").toStdString());
}
} // namespace FactoryPresets
