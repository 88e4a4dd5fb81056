#pragma once

#include "ReferenceModel.h"
#include "Whirlcut.h"

#include <cmath>
#include <functional>

using Engine = Whirlcut<float>;

/** Engine parameter values as plain numbers, applied to the engine and the model alike. */
struct Settings
{
    bool on = true;
    int speed = 7, refresh = 16;
    float depth = 100, shape = 50, offset = 0, slice = 0, input = 0, mix = 100, output = 0;

    template <typename Target>
    void applyTo (Target& t) const
    {
        t.on = on;
        t.speed = speed;
        t.refresh = refresh;
        t.depth = depth;
        t.shape = shape;
        t.offset = offset;
        t.slice = slice;
        t.input = input;
        t.mix = mix;
        t.output = output;
    }
};

/** A deterministic test signal: two detuned partials and a little noise. */
inline float testSignal (int channel, int i)
{
    const auto t = (float) i;
    const auto noise = (float) (((unsigned) i * 1103515245u + 12345u + (unsigned) channel * 7919u) >> 16 & 0x7fff) / 32768.0f - 0.5f;
    return 0.5f * std::sin (0.031f * t + (float) channel) + 0.3f * std::sin (0.0047f * t) + 0.1f * noise;
}

/** Runs `total` samples through the engine in blocks of the sizes `blockSize` yields. */
inline juce::AudioBuffer<float> runEngine (Engine& e, int channels, int total, const std::function<int (int)>& blockSize, double bpm = 120.0, bool playing = true)
{
    juce::AudioBuffer<float> out (channels, total);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < total; ++i)
            out.setSample (ch, i, testSignal (ch, i));

    int start = 0;
    for (int block = 0; start < total; ++block)
    {
        const auto n = std::min (blockSize (block), total - start);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), channels, start, n);
        e.process (view, bpm, playing);
        start += n;
    }
    return out;
}
