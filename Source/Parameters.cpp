/*
 * Turns the parameter table's plain values into the texts shown for them, finds a definition by
 * its identifier, and lists the twenty note-value names in the order of the note-value indices.
 */
#include "Parameters.h"


namespace Parameters
{
namespace
{
    juce::String withSuffix (float value, const char* suffix)
    {
        const auto v = static_cast<double> (value);

        // Anything within 0.005 of zero reads as "0", so that -0.004 shows "0 %" rather than
        // "-0.00 %".
        if (v > -0.005 && v < 0.005)
            return juce::String ("0") + suffix;

        return juce::String (v, 2) + suffix;
    }
} // namespace

const Definition* find (const juce::String& id)
{
    // A plain search of the ten definitions; the identifier must match exactly.
    for (const auto* definition : all)
        if (id == definition->id)
            return definition;

    return nullptr;
}

juce::String valueText (const Definition& definition, float value)
{
    if (definition.kind == Kind::noteValue)
    {
        // The index is truncated, and one outside the twenty names gives an empty text.
        const auto index = static_cast<int> (value);
        const auto names = noteValueNames();
        return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
    }

    switch (definition.unit)
    {
        case Unit::percent:
            return percent (value, 0);
        case Unit::decibels:
            return decibels (value, 0);
        case Unit::none:
            break;
    }

    // A unitless number shows with two decimals.
    return juce::String (value, 2);
}

juce::String percent (float value, int /*maximumLength*/) { return withSuffix (value, " %"); }

juce::String decibels (float value, int /*maximumLength*/) { return withSuffix (value, " dB"); }

float leadingNumber (const juce::String& text) { return text.getFloatValue(); }

juce::StringArray noteValueNames()
{
    return { "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8", "1/8 D", "1/4 T", "1/4", "1/4 D", "1/2 T", "1/2", "1/2 D", "1 BAR", "2 BARS" };
}
} // namespace Parameters
