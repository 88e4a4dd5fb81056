#include "FactoryPresets.h"

#include "../host/CommandLine.h"
#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace FactoryPresets
{
const juce::StringArray& parameterNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray list;
        for (const auto* p : Parameters::all)
            list.add (p->name);
        return list;
    }();
    return names;
}

juce::String Preset::slug() const
{
    juce::String s;
    for (auto c : name.toLowerCase())
        s << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    while (s.contains ("--"))
        s = s.replace ("--", "-");
    return s.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

std::vector<Preset> read (const juce::File& source)
{
    juce::String reason;
    const auto text = CommandLine::readInput (source, maximumSourceSize, reason);
    if (! text)
        throw SourceError (("cannot read the presets source " + source.getFullPathName() + ": " + reason).toStdString());

    juce::StringArray lines;
    lines.addLines (juce::String::createStringFromData (text->getData(), (int) text->getSize()));

    std::vector<Preset> presets;
    auto fail = [&] (int line, const juce::String& why)
    { throw SourceError ((source.getFileName() + ":" + juce::String (line + 1) + ": " + why).toStdString()); };

    auto finish = [&] (int line)
    {
        if (presets.empty())
            return;
        auto& p = presets.back();
        if (p.purpose.isEmpty())
            fail (line, p.name + " has no Purpose");
        if (p.values.size() != (size_t) parameterNames().size())
            fail (line, p.name + " sets " + juce::String ((int) p.values.size()) + " parameters; every preset sets all ten");
        std::sort (p.values.begin(), p.values.end(), [] (const auto& a, const auto& b)
                   { return parameterNames().indexOf (a.first) < parameterNames().indexOf (b.first); });
    };

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        if (line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            finish (i);
            Preset p;
            p.name = line.substring (1, line.length() - 1).trim();
            if (p.name.isEmpty() || p.name.containsAnyOf ("/\\:*?\"<>|"))
                fail (i, "a preset's name must be usable as a file name: \"" + p.name + "\"");
            for (const auto& other : presets)
                if (other.name.equalsIgnoreCase (p.name) || other.slug() == p.slug())
                    fail (i, "two presets named \"" + p.name + "\"");
            presets.push_back (p);
            continue;
        }

        if (presets.empty() || ! line.containsChar ('='))
            fail (i, "expected [Name] or Key = value");

        auto& p = presets.back();
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

        if (key == "Purpose")
            p.purpose = value;
        else if (! parameterNames().contains (key))
            fail (i, "unknown key \"" + key + "\"");
        else if (std::any_of (p.values.begin(), p.values.end(), [&] (const auto& v) { return v.first == key; }))
            fail (i, key + " set twice in " + p.name);
        else if (value.isEmpty())
            fail (i, key + " has no value");
        else
            p.values.emplace_back (key, value);
    }

    finish (lines.size());
    if (presets.empty())
        throw SourceError ((source.getFileName() + " defines no preset").toStdString());
    return presets;
}

juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState, component;
    plugin.getStateInformation (hostState);
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

juce::StringArray stepTexts (const juce::AudioProcessorParameter& param)
{
    juce::StringArray texts;
    const auto steps = param.getNumSteps();
    if ((param.isDiscrete() || param.isBoolean()) && steps >= 2 && steps <= 1000)
        for (int i = 0; i < steps; ++i)
            texts.add (param.getText ((float) i / (float) (steps - 1), 1024));
    return texts;
}

bool showsValue (const juce::AudioProcessorParameter& param, const juce::String& text)
{
    const auto shown = param.getCurrentValueAsText();
    if (! stepTexts (param).isEmpty())
        return shown.equalsIgnoreCase (text.trim());
    return std::abs (shown.getDoubleValue() - text.getDoubleValue()) < 0.005;
}

void setFromText (juce::AudioProcessorParameter& param, const juce::String& text)
{
    const auto steps = stepTexts (param);
    const auto index = steps.indexOf (text.trim(), true);

    const auto number = text.trim().trimCharactersAtStart ("+-").trimCharactersAtStart (".");
    if (steps.isEmpty() && ! juce::CharacterFunctions::isDigit (number[0]))
        throw SourceError ((param.getName (100) + " cannot take \"" + text + "\": it takes a number").toStdString());

    if (! steps.isEmpty() && index < 0)
        throw SourceError ((param.getName (100) + " cannot take \"" + text + "\"; it takes one of: " + steps.joinIntoString (", ")).toStdString());

    param.setValueNotifyingHost (param.getValueForText (index >= 0 ? steps[index] : text.trim()));

    if (! showsValue (param, text))
        throw SourceError ((param.getName (100) + " shows " + param.getCurrentValueAsText() + " after \"" + text + "\"").toStdString());
}
} // namespace FactoryPresets
