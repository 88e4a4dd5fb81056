#include "Waveform.h"

#include <cmath>

Envelope::Envelope (juce::int64 totalSamples, int columns)
    : perColumn (std::max (1.0, (double) totalSamples / (double) columns)), lows ((size_t) columns, 0.0f), highs ((size_t) columns, 0.0f)
{
}

void Envelope::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    for (int i = 0; i < numSamples; ++i, ++position)
    {
        const auto column = std::min ((size_t) ((double) position / perColumn), lows.size() - 1);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            const auto v = block.getSample (ch, i);
            if (std::isfinite (v))
            {
                lows[column] = std::min (lows[column], v);
                highs[column] = std::max (highs[column], v);
            }
        }
    }
}

juce::Image drawWaveforms (const Envelope& input, const Envelope& output, const std::vector<Marker>& markers, juce::int64 totalSamples, const juce::String& caption)
{
    constexpr int laneHeight = 300, margin = 30;
    const auto width = input.getNumColumns();
    juce::Image image (juce::Image::RGB, width, 2 * laneHeight + 3 * margin, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff15171c));

    const auto xOf = [&] (juce::int64 sample)
    { return (float) ((double) sample / (double) std::max<juce::int64> (1, totalSamples) * width); };

    const auto drawLane = [&] (const Envelope& env, int top, juce::Colour colour, const juce::String& name)
    {
        const juce::Rectangle<float> lane (0.0f, (float) top, (float) width, (float) laneHeight);
        g.setColour (juce::Colour (0xff1f232b));
        g.fillRect (lane);

        for (const auto& m : markers)
        {
            g.setColour (juce::Colour (0x3038bdf8));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (xOf (m.sliceStart), lane.getY(), std::max (xOf (m.sliceEnd), xOf (m.sliceStart) + 1.0f), lane.getBottom()));
            g.setColour (juce::Colour (0xb0f59e0b));
            g.drawVerticalLine ((int) xOf (m.cycleStart), lane.getY(), lane.getBottom());
        }

        const auto mid = lane.getCentreY(), scale = laneHeight * 0.47f;
        g.setColour (juce::Colour (0xff3a3f4b));
        g.drawHorizontalLine ((int) mid, 0.0f, (float) width);
        g.setColour (colour);

        for (int x = 0; x < width; ++x)
            g.drawVerticalLine (x, mid - env.high (x) * scale, mid - env.low (x) * scale + 1.0f);

        g.setColour (juce::Colours::white.withAlpha (0.8f));
#if JUCE_MAJOR_VERSION >= 8
        g.setFont (juce::FontOptions (14.0f));
#else
        g.setFont (14.0f);
#endif
        g.drawText (name, juce::Rectangle<float> (8.0f, (float) top - margin + 6.0f, 600.0f, 18.0f), juce::Justification::centredLeft);
    };

    drawLane (input, margin, juce::Colour (0xff9ca3af), "input");
    drawLane (output, 2 * margin + laneHeight, juce::Colour (0xff34d399), "output  -  " + caption);
    return image;
}
