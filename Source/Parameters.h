#pragma once

#include <juce_core/juce_core.h>

// Identifiers and display names of the ten parameters. Every module addresses a
// parameter through these constants.
extern const juce::String onID, onName;
extern const juce::String speedID, speedName;
extern const juce::String refreshID, refreshName;
extern const juce::String depthID, depthName;
extern const juce::String shapeID, shapeName;
extern const juce::String offsetID, offsetName;
extern const juce::String sliceID, sliceName;
extern const juce::String inputID, inputName;
extern const juce::String mixID, mixName;
extern const juce::String outputID, outputName;

namespace ParameterText
{
/** "0 %" near zero, otherwise the value with two decimals and " %". */
juce::String percent (float value, int maximumLength);

/** "0 dB" near zero, otherwise the value with two decimals and " dB". */
juce::String decibels (float value, int maximumLength);

/** Reads the number the text starts with (units or anything after it are
    ignored); text that does not start with a number reads as 0. */
float leadingNumber (const juce::String& text);

/** The twenty note values that Speed and Refresh choose from, shortest family first. */
juce::StringArray noteValueNames();
} // namespace ParameterText
