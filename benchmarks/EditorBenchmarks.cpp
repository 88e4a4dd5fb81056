// Paint cost of the editor: a full repaint of the 800 x 500 window at display
// scales 1 and 2, and the first opening of the window (skin decoding included).

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void repaint (benchmark::State& state, float scale)
{
    KRWhirlcutAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Image target (juce::Image::ARGB, juce::roundToInt (800 * scale), juce::roundToInt (500 * scale), true);

    for (auto _ : state)
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (400, 250));
    }
}

void FullRepaintScale1 (benchmark::State& state) { repaint (state, 1.0f); }
void FullRepaintScale2 (benchmark::State& state) { repaint (state, 2.0f); }

/** The window opened for the first time at a display scale (the argument in
    percent): the editor constructed and painted once, with nothing decoded. */
void FirstOpen (benchmark::State& state)
{
    const auto scale = (float) state.range (0) / 100.0f;
    KRWhirlcutAudioProcessor processor;
    juce::Image target (juce::Image::ARGB, juce::roundToInt (800 * scale), juce::roundToInt (500 * scale), true);

    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages(); // nothing decoded yet, as in a fresh host
        state.ResumeTiming();

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor->paintEntireComponent (g, true);
    }
}
} // namespace

BENCHMARK (FullRepaintScale1)->Unit (benchmark::kMillisecond);
BENCHMARK (FullRepaintScale2)->Unit (benchmark::kMillisecond);
BENCHMARK (FirstOpen)->Unit (benchmark::kMillisecond)->Iterations (20)->Arg (100)->Arg (125)->Arg (150)->Arg (175)->Arg (200)->Arg (110)->Arg (133)->Arg (250);
