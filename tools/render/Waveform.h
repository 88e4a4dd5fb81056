#pragma once

#include "Timeline.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Min/max envelope of a stretch of a signal (samples `from` to `to` of it),
    one pair per picture column, filled as the whole signal streams past.
    Neighbouring columns join up, so the trace has no gaps; where a column
    holds only a few samples (a close-up), the samples are joined by straight
    lines, so the picture shows the waveform's shape. */
class Envelope
{
public:
    Envelope (juce::int64 from, juce::int64 to, int columns);

    void add (const juce::AudioBuffer<float>& block, int numSamples);

    /** Draws the lines between the samples of a close-up; call once all is added. */
    void finish();

    int getNumColumns() const noexcept { return (int) lows.size(); }
    float low (int column) const noexcept { return lows[(size_t) column] <= highs[(size_t) column] ? lows[(size_t) column] : 0.0f; }
    float high (int column) const noexcept { return lows[(size_t) column] <= highs[(size_t) column] ? highs[(size_t) column] : 0.0f; }
    double samplesPerColumn() const noexcept { return perColumn; }
    bool joinsSamples() const noexcept { return perColumn < 4.0; }

private:
    juce::int64 first, last; // the stretch drawn, last exclusive
    double perColumn;
    juce::int64 position = 0;
    std::vector<float> lows, highs;
    std::vector<std::vector<float>> samples; // per channel, kept for a close-up only
    std::vector<float> previous; // per channel, the last sample added
};

/** Input above, output below, with the cycle and slice markings, the bar
    lines and a time axis, over samples `from` to `to` of the signal. */
juce::Image drawWaveforms (const Envelope& input, const Envelope& output, const Timeline& timeline, juce::int64 from, juce::int64 to, double sampleRate, const juce::String& caption);
