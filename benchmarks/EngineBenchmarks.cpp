// Real-time factors of the processor: seconds of audio processed per second of
// CPU, 48 kHz stereo, on one core. The first argument is the block size, the
// second whether the engine may use its AVX2 loops (1) or keeps the baseline
// build (0).

#include "FastMath.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;

struct PlayingHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        return info;
    }
};

void runProcessor (benchmark::State& state, int speed, int refresh)
{
    const auto blockSize = (int) state.range (0);
    KRWhirlcutAudioProcessor processor;
    processor.engine.fastPaths = state.range (1) != 0;
    PlayingHead head;
    processor.setPlayHead (&head);

    auto set = [&] (const juce::String& id, float value)
    {
        auto* p = processor.parameterTree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set (Parameters::speed.id, (float) speed);
    set (Parameters::refresh.id, (float) refresh);
    processor.prepareToPlay (sampleRate, blockSize);

    // A second of programme material, played round and round.
    juce::AudioBuffer<float> source (2, (int) sampleRate);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, 0.6f * std::sin (0.013f * (float) i + (float) ch) * std::sin (0.0007f * (float) i));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        // Refilling the block costs two 2 KiB copies, under 1 % of the total.
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, position, blockSize);
        position = (position + blockSize) % (source.getNumSamples() - blockSize);

        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate, benchmark::Counter::kIsRate);
}

void Defaults (benchmark::State& state) { runProcessor (state, 7, 16); }
void SliceAlwaysRunning (benchmark::State& state) { runProcessor (state, 7, 7); }

// The copy of the ten parameters into the engine that starts every block (its
// cost does not depend on the values).
void ParameterCopy (benchmark::State& state)
{
    KRWhirlcutAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);

    for (auto _ : state)
    {
        processor.updateParameters();
        benchmark::DoNotOptimize (processor.engine.mix);
    }
}

template <typename Tanh>
void tanhCost (benchmark::State& state, Tanh tanhFunction)
{
    float x = -4.0f, sum = 0.0f;
    for (auto _ : state)
    {
        sum += tanhFunction (x);
        x = x > 4.0f ? -4.0f : x + 0.001f;
        benchmark::DoNotOptimize (sum);
    }
}

void TanhStd (benchmark::State& state)
{
    tanhCost (state, [] (float v)
              { return std::tanh (v); });
}
void TanhFast (benchmark::State& state)
{
    tanhCost (state, [] (float v)
              { return FastMath::tanh (v); });
}
} // namespace

BENCHMARK (Defaults)->Unit (benchmark::kMicrosecond)->Args ({ 32, 1 })->Args ({ 512, 1 });
BENCHMARK (SliceAlwaysRunning)->Unit (benchmark::kMicrosecond)->ArgsProduct ({ { 32, 512 }, { 1, 0 } });
BENCHMARK (ParameterCopy);
BENCHMARK (TanhStd);
BENCHMARK (TanhFast);

