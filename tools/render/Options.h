#pragma once

#include "PluginHost.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

/** What the command line asks of the renderer. */
struct RenderOptions
{
    juce::File input, output, picture;
    juce::File analysis; // none unless asked for
    bool spectrogram = false;
    juce::File plugin;
    double bpm = 120.0;
    std::optional<double> endBpm; // a tempo ramp over the file, from bpm to this
    PluginHost::BarMap bars; // the time signatures
    double start = 0.0; // the song position playback starts at, in quarter notes
    std::optional<std::pair<double, double>> loop; // in quarter notes
    std::optional<std::pair<double, double>> window; // the part of the file drawn, in seconds
    int blockSize = 512;
    int columns = 1600; // picture width
    juce::String title; // the picture's caption, if not the default
    juce::File preset; // a VST3 preset file applied before the settings, if given
    std::optional<juce::String> presetName; // or a preset by name: Init, a factory or a user's preset
    std::vector<std::pair<juce::String, juce::String>> settings; // name, text
    bool quiet = false;
    bool noTransport = false; // play as a host without any transport does
};

/** Song positions the renderer takes, in quarter notes either side of the song's start. */
constexpr double maximumSongPosition = 1.0e6;

/** Time signatures a host can give: numerators 1 to 32, denominators 1 to 32 in powers of two. */
constexpr int largestNumerator = 32, largestDenominator = 32;

/** The longest bar the plug-in takes from a host, in quarter notes. */
constexpr double longestBar = 64.0;

/** Bars the renderer counts, from the song's first. */
constexpr juce::int64 largestBar = 1000000;

/** Parses the arguments; on failure returns nothing and sets `error`. */
std::optional<RenderOptions> parseOptions (const juce::StringArray& args, juce::String& error);

juce::String usage();
