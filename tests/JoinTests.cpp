// The joins of the gesture on a steady tone: where the slice starts, where the
// brake hands over to the spin-up, where the gate opens or closes and where
// the slice hands back to the track. None may step or splash high frequencies
// beyond what the gesture itself makes, at any setting.

#include "NoteValues.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <vector>

namespace
{
struct Case
{
    int speed;
    float depth, shape, slice, offset, mix;
    double rate;

    juce::String describe() const
    {
        return "speed " + juce::String (speed) + ", depth " + juce::String (depth) + ", shape " + juce::String (shape) + ", slice "
               + juce::String (slice) + ", offset " + juce::String (offset) + ", mix " + juce::String (mix) + " at " + juce::String (rate) + " Hz";
    }
};

constexpr double toneHz = 1000.0;
constexpr float toneLevel = 0.5f; // -6 dBFS
constexpr double joinMargin = 0.003; // seconds either side of a join
constexpr float saturationDrive = 1.4125375f; // the wet path's gain into its tanh

/** Plays a 1 kHz tone through a mono processor at 120 BPM: 20 ms stopped, then
    playing from the start of a cycle for `playSamples`. */
std::vector<float> render (const Case& c, int playSamples, int stoppedSamples)
{
    KRWhirlcutAudioProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (processor.setBusesLayout (mono));

    auto& tree = processor.parameterTree;
    setPlainValue (tree, Parameters::speed.id, (float) c.speed);
    setPlainValue (tree, Parameters::depth.id, c.depth);
    setPlainValue (tree, Parameters::shape.id, c.shape);
    setPlainValue (tree, Parameters::slice.id, c.slice);
    setPlainValue (tree, Parameters::offset.id, c.offset);
    setPlainValue (tree, Parameters::mix.id, c.mix);

    TestPlayHead head;
    processor.setPlayHead (&head);
    constexpr int blockSize = 512;
    processor.prepareToPlay (c.rate, blockSize);

    const auto total = stoppedSamples + playSamples;
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> block (1, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = std::min (blockSize, total - start);
        head.position = TestPlayHead::playing (120.0, start >= stoppedSamples);
        block.setSize (1, n, false, false, true);
        for (int i = 0; i < n; ++i)
            block.setSample (0, i, toneLevel * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * (start + i) / c.rate));
        processor.processBlock (block, midi);
        std::copy (block.getReadPointer (0), block.getReadPointer (0) + n, out.begin() + start);
    }

    processor.setPlayHead (nullptr);
    return out;
}

float largestStep (const std::vector<float>& x, size_t from)
{
    float step = 0.0f;
    for (auto i = std::max<size_t> (from, 1); i < x.size(); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

/** Mean square above 8 kHz in windows of 2 ms, one every millisecond. */
std::vector<double> highBandEnergy (const std::vector<float>& x, double rate)
{
    std::vector<float> y (x);
    for (int stage = 0; stage < 4; ++stage)
    {
        juce::IIRFilter filter;
        filter.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 8000.0));
        filter.processSamples (y.data(), (int) y.size());
    }

    const auto window = (size_t) (0.002 * rate), hop = (size_t) (0.001 * rate);
    std::vector<double> energy;
    for (size_t start = 0; start + window <= y.size(); start += hop)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i)
            sum += (double) y[i] * y[i];
        energy.push_back (sum / (double) window);
    }
    return energy;
}
} // namespace

TEST (Joins, NoStepOrHighFrequencySplashAtAnySetting)
{
    std::vector<Case> cases;
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
        for (int speed = 0; speed < 20; ++speed)
            for (auto depth : { 0.0f, 50.0f, 100.0f })
                for (auto shape : { 0.0f, 50.0f, 100.0f })
                    for (auto slice : { -100.0f, -50.0f, 0.0f, 50.0f, 100.0f })
                        for (auto offset : { 0.0f, 50.0f })
                            for (auto mix : { 50.0f, 100.0f })
                                cases.push_back ({ speed, depth, shape, slice, offset, mix, rate });

    // Energy above 8 kHz below this (-60 dB, 54 dB under the tone) is no splash.
    constexpr double floor = 1.0e-6;
    float worstStepRatio = 0.0f;
    double worstExcessDb = -1000.0;
    juce::String worstStepCase, worstExcessCase;

    std::map<double, float> ownStep; // the tone's largest step through the gain stages alone

    for (const auto& c : cases)
    {
        const auto stopped = (int) (0.02 * c.rate);

        if (ownStep.count (c.rate) == 0)
        {
            Case dry = c;
            dry.mix = 0.0f;
            const auto x = render (dry, 0, stopped);
            ownStep[c.rate] = largestStep (x, 1);
        }

        // Where the first cycle's slice lies, by the lengths of the note values.
        const auto lengthOf = [&] (int row)
        { return (int) (60.0f / 120.0f * NoteValues::beats[(size_t) row] * (float) c.rate); };
        const auto n = lengthOf (c.speed), cycle = lengthOf (16);
        const auto wait = (int) std::ceil (c.offset / 100.0f * (float) (cycle - 1));
        const auto sliceStart = stopped + wait;
        const auto sliceEnd = sliceStart + std::min (n - 1, cycle - wait);
        const auto gate = (int) ((float) n * 0.5f * (1.0f - std::abs (c.slice) / 100.0f));
        const auto gateEdge = sliceStart + n / 2 + (c.slice <= 0.0f ? gate : -gate);

        const auto margin = (int) (joinMargin * c.rate);
        const auto out = render (c, sliceEnd - stopped + (int) (0.02 * c.rate), stopped);

        // The wet path's level change includes the drive into the saturation.
        const auto ratio = largestStep (out, (size_t) stopped) / (ownStep[c.rate] * saturationDrive);
        if (ratio > worstStepRatio)
            worstStepRatio = ratio, worstStepCase = c.describe();
        EXPECT_LE (ratio, 3.0f) << c.describe();

        // The gesture's own windows: inside the slice, away from every join.
        const auto energy = highBandEnergy (out, c.rate);
        const auto hop = (int) (0.001 * c.rate), window = 2 * hop;
        const auto nearJoin = [&] (int from)
        {
            for (auto join : { sliceStart, sliceStart + n / 2, gateEdge, sliceEnd })
                if (from + window > join - margin && from < join + margin)
                    return true;
            return false;
        };

        double own = 0.0;
        for (size_t w = 0; w < energy.size(); ++w)
        {
            const auto from = (int) w * hop;
            if (from >= sliceStart && from + window <= sliceEnd && ! nearJoin (from))
                own = std::max (own, energy[w]);
        }

        const auto allowed = std::max (4.0 * own, floor); // 6 dB over the gesture
        for (size_t w = (size_t) (stopped / hop); w < energy.size(); ++w)
        {
            const auto excessDb = 10.0 * std::log10 (std::max (energy[w], 1.0e-30) / allowed) + 6.0;
            if (excessDb > worstExcessDb)
                worstExcessDb = excessDb, worstExcessCase = c.describe() + " at " + juce::String ((double) w / 1000.0 - 0.02, 3) + " s";
            EXPECT_LE (energy[w], allowed) << c.describe() << ", window at " << w << " ms";
        }
    }

    std::cout << cases.size() << " settings. Largest step: " << worstStepRatio << " x the tone's own through the wet path's gains (" << worstStepCase
              << "). Highest 2 ms energy above 8 kHz: " << worstExcessDb << " dB over the gesture's own (" << worstExcessCase << ")\n";
}
