#include "Parameters.h"

#include <cmath>

const juce::String onID { "on" }, onName { "On" };
const juce::String speedID { "speed" }, speedName { "Speed" };
const juce::String refreshID { "refresh" }, refreshName { "Refresh" };
const juce::String depthID { "depth" }, depthName { "Depth" };
const juce::String shapeID { "shape" }, shapeName { "Shape" };
const juce::String offsetID { "offset" }, offsetName { "Offset" };
const juce::String sliceID { "slice" }, sliceName { "Slice" };
const juce::String inputID { "input" }, inputName { "Input" };
const juce::String mixID { "mix" }, mixName { "Mix" };
const juce::String outputID { "output" }, outputName { "Output" };

namespace ParameterText
{
namespace
{
    juce::String withSuffix (float value, const char* suffix)
    {
        const auto v = static_cast<double> (value);

        if (v > -0.005 && v < 0.005)
            return juce::String ("0") + suffix;

        return juce::String (v, 2) + suffix;
    }
} // namespace

juce::String percent (float value, int /*maximumLength*/) { return withSuffix (value, " %"); }

juce::String decibels (float value, int /*maximumLength*/) { return withSuffix (value, " dB"); }

float leadingNumber (const juce::String& text)
{
    const auto value = text.getFloatValue();

    // The parser accepts "nan"; a parameter must never take that.
    return std::isnan (value) ? 0.0f : value;
}

juce::StringArray noteValueNames()
{
    return { "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8", "1/8 D", "1/4 T", "1/4", "1/4 D", "1/2 T", "1/2", "1/2 D", "1 BAR", "2 BARS" };
}
} // namespace ParameterText
