#pragma once

#include <juce_core/juce_core.h>

/** Opens a bundle's editor at the screen's top-left corner and runs the steps
    of a file against it (real X input through xdotool, checks of the
    parameters, pictures of the screen); see the steps' list in Drive.cpp.
    Returns 0 when every check passed. Throws PluginHost::Failure. */
int drive (const juce::File& steps, const juce::File& folder, const juce::File& bundle);
