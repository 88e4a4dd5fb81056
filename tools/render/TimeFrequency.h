#pragma once

#include "Waveform.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

/** A short-time spectrum of a signal (its channels summed), one spectrum per
    picture column, filled as the audio streams past: every column is one
    Hann-windowed FFT centred on it, so a long file costs the same number of
    transforms as a short one. Levels are in dB relative to a full-scale sine. */
class Spectrogram
{
public:
    Spectrogram (juce::int64 totalSamples, int columns, double sampleRate);
    ~Spectrogram();

    void add (const juce::AudioBuffer<float>& block, int numSamples);

    /** Analyses the columns whose windows reach past the end of the signal. */
    void finish();

    int getNumColumns() const noexcept { return columns; }
    int getNumBins() const noexcept { return fftSize / 2; }
    double getSampleRate() const noexcept { return rate; }
    double samplesPerColumn() const noexcept { return perColumn; }
    double binFrequency (double bin) const noexcept { return bin * rate / fftSize; }

    float level (int column, int bin) const noexcept { return levels[(size_t) column * (size_t) getNumBins() + (size_t) bin]; }

    /** The frequency of the strongest component in a column (the loudest bin,
        refined by a parabola through it and its neighbours), in Hz. */
    double peakFrequency (int column) const noexcept;

    static constexpr float floorDb = -100.0f;

private:
    struct Analyser;

    void analyse (int column);

    double rate, perColumn;
    int columns, fftOrder, fftSize;
    juce::int64 position = 0;
    int nextColumn = 0;
    std::vector<float> history, levels; // the last fftSize samples (a ring), and the result
    std::unique_ptr<Analyser> analyser;
};

/** Input above, output below, on a log frequency axis with kHz ticks, a time
    axis in seconds, a colour key in dB, the cycle and slice markings and the
    bar lines. */
juce::Image drawSpectrograms (const Spectrogram& input, const Spectrogram& output, const Timeline& timeline, juce::int64 totalSamples, const juce::String& caption);
