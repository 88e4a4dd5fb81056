#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Min/max envelope of a signal, one pair per picture column, filled as the
    audio streams past. */
class Envelope
{
public:
    Envelope (juce::int64 totalSamples, int columns);

    void add (const juce::AudioBuffer<float>& block, int numSamples);

    int getNumColumns() const noexcept { return (int) lows.size(); }
    float low (int column) const noexcept { return lows[(size_t) column]; }
    float high (int column) const noexcept { return highs[(size_t) column]; }
    double samplesPerColumn() const noexcept { return perColumn; }

private:
    double perColumn;
    juce::int64 position = 0;
    std::vector<float> lows, highs;
};

/** A span of samples where the turntable slice plays, and whether a cycle starts there. */
struct Marker
{
    juce::int64 cycleStart, sliceStart, sliceEnd;
};

juce::Image drawWaveforms (const Envelope& input, const Envelope& output, const std::vector<Marker>& markers, juce::int64 totalSamples, const juce::String& caption);
