/*
 * Envelope reduces a stream of audio blocks to one low and high pair per picture column over a
 * chosen stretch of sample positions, and drawWaveforms paints two such envelopes, with bar lines,
 * markers and a time axis, into one image. An Envelope is built with its stretch and column count,
 * then fed every block of the signal in order through add, which counts sample positions from zero
 * across calls; finish is called once after the last block, and only then are low and high read.
 * When a column spans fewer than 4 samples, add keeps the samples per channel and finish derives
 * each column's extremes from the straight lines between them; otherwise add folds each sample
 * straight into its column. drawWaveforms takes the picture width from the input envelope's column
 * count and reads the output envelope over the same columns.
 */
#include "Waveform.h"

#include <cmath>
#include <limits>

// Forcing last to at least first + 1 keeps perColumn above zero: from = to = 500 over 100 columns
// gives last 501 and perColumn 0.01. Lows start at the largest float and highs at the lowest, so a
// column that receives nothing keeps low above high, which low() and high() turn into 0.
Envelope::Envelope (juce::int64 from, juce::int64 to, int columns)
    : first (from), last (std::max (from + 1, to)), perColumn ((double) (last - first) / (double) columns),
      lows ((size_t) columns, std::numeric_limits<float>::max()), highs ((size_t) columns, std::numeric_limits<float>::lowest())
{
}

void Envelope::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto channels = block.getNumChannels();

    // Each channel gets its own sample list; a change in channel count between blocks discards
    // what was kept and starts the lists afresh.
    if (joinsSamples() && samples.size() != (size_t) channels)
        samples.assign ((size_t) channels, {});

    // position advances for every sample of every block, inside the stretch or not, so it is the
    // index into the whole signal.
    for (int i = 0; i < numSamples; ++i, ++position)
    {
        if (position < first || position >= last)
            continue;

        if (joinsSamples())
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto v = block.getSample (ch, i);
                // A non-finite sample is kept as 0 rather than dropped, so list index j stays the
                // j-th sample of the stretch, as finish assumes.
                samples[(size_t) ch].push_back (std::isfinite (v) ? v : 0.0f);
            }
            continue;
        }

        // Maps a position to its column, clamped to the last column against rounding at the end:
        // with first 1000 and perColumn 60, position 1119 gives 119 / 60 = 1.98, column 1.
        const auto columnOf = [this] (juce::int64 p)
        { return std::min ((size_t) ((double) (p - first) / perColumn), lows.size() - 1); };
        const auto column = columnOf (position);

        // A column's first sample takes in the one before it, so that the
        // trace runs on from the column before without a gap.
        const auto joinPrevious = position > first && columnOf (position - 1) != column;
        // Grows to one slot per channel, the new slots 0, and keeps values already there.
        previous.resize ((size_t) channels, 0.0f);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto v = block.getSample (ch, i);
            // A non-finite sample neither widens the column nor becomes the remembered previous
            // sample.
            if (std::isfinite (v))
            {
                lows[column] = std::min (lows[column], v);
                highs[column] = std::max (highs[column], v);

                // With first 1000 and perColumn 60, position 1060 opens column 1 while 1059 lay in
                // column 0, so column 1 also spans the value of sample 1059.
                if (joinPrevious)
                {
                    lows[column] = std::min (lows[column], previous[(size_t) ch]);
                    highs[column] = std::max (highs[column], previous[(size_t) ch]);
                }

                previous[(size_t) ch] = v;
            }
        }
    }
}

void Envelope::finish()
{
    // Sample j stands at the middle of its span, j + 0.5 samples into the
    // stretch; between samples the signal runs straight, before the first and
    // after the last it stays level. A column covers [x, x + 1) * perColumn,
    // and a straight line's extremes over it lie at its ends or at a sample.
    for (const auto& channel : samples)
    {
        // Nothing is kept unless the envelope is a close-up, and a channel whose samples all fell
        // outside the stretch is skipped.
        if (channel.empty())
            continue;

        const auto count = (int) channel.size();
        // Gives the line's value at t samples into the stretch: t = 3.2 gives u = 2.7, so 70% of
        // the way from sample 2 to sample 3; t below 0.5 clamps to sample 0, and t past the last
        // centre to the last sample.
        const auto valueAt = [&] (double t)
        {
            const auto u = juce::jlimit (0.0, (double) (count - 1), t - 0.5);
            const auto j = std::min ((int) u, count - 1);
            const auto next = std::min (j + 1, count - 1);
            return channel[(size_t) j] + (float) (u - j) * (channel[(size_t) next] - channel[(size_t) j]);
        };

        for (size_t x = 0; x < lows.size(); ++x)
        {
            const auto t0 = (double) x * perColumn, t1 = (double) (x + 1) * perColumn;
            auto lo = std::min (valueAt (t0), valueAt (t1)), hi = std::max (valueAt (t0), valueAt (t1));

            // Takes in every sample whose centre j + 0.5 lies in [t0, t1): with perColumn 2.5 and
            // x = 1, t0 = 2.5 and t1 = 5.0, so samples 2, 3 and 4.
            for (auto j = (int) std::ceil (t0 - 0.5); j + 0.5 < t1 && j < count; ++j)
                if (j >= 0)
                    lo = std::min (lo, channel[(size_t) j]), hi = std::max (hi, channel[(size_t) j]);

            // min and max against what is stored let every channel widen the same column.
            lows[x] = std::min (lows[x], lo);
            highs[x] = std::max (highs[x], hi);
        }
    }
}

namespace
{
// Version 8 of JUCE sets a font from FontOptions; earlier versions take a height directly.
void setFontHeight (juce::Graphics& g, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    g.setFont (juce::FontOptions (height));
#else
    g.setFont (height);
#endif
}
} // namespace

juce::Image drawWaveforms (const Envelope& input, const Envelope& output, const Timeline& timeline, juce::int64 from, juce::int64 to, double sampleRate, const juce::String& caption)
{
    constexpr int laneHeight = 300, margin = 30;
    const auto width = input.getNumColumns();
    // Two 300-pixel lanes with three 30-pixel margins make the image 690 pixels tall; the lanes
    // start at 30 and 360, each name sits in the margin above its lane, and the axis sits in the
    // bottom margin.
    juce::Image image (juce::Image::RGB, width, 2 * laneHeight + 3 * margin, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff15171c));

    // span is at least 1 so xOf never divides by zero; with from 48000, to 96000 and width 800,
    // sample 60000 maps to x = 200.
    const auto span = (double) std::max<juce::int64> (1, to - from);
    const auto xOf = [&] (juce::int64 sample)
    { return (float) ((double) (sample - from) / span * width); };
    const auto visible = [&] (float x)
    { return x >= 0.0f && x < (float) width; };

    const auto drawLane = [&] (const Envelope& env, int top, juce::Colour colour, const juce::String& name)
    {
        const juce::Rectangle<float> lane (0.0f, (float) top, (float) width, (float) laneHeight);
        g.setColour (juce::Colour (0xff1f232b));
        g.fillRect (lane);

        // The host's bar lines, faint, under everything else.
        g.setColour (juce::Colours::white.withAlpha (0.13f));
        for (const auto line : timeline.barLines)
            if (const auto x = xOf (line); visible (x))
                g.drawVerticalLine ((int) x, lane.getY(), lane.getBottom());

        for (const auto& m : timeline.markers)
        {
            if (m.hasSlice())
            {
                // Clamping to just outside the picture keeps a slice that runs far off either side
                // a plain rectangle, and the width is at least one pixel.
                const auto x0 = juce::jlimit (-1.0f, (float) width + 1.0f, xOf (m.sliceStart));
                const auto x1 = juce::jlimit (-1.0f, (float) width + 1.0f, xOf (m.sliceEnd));
                g.setColour (juce::Colour (0x3038bdf8));
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x0, lane.getY(), std::max (x1, x0 + 1.0f), lane.getBottom()));
            }

            const auto x = xOf (m.cycleStart);
            if (! visible (x))
                continue;

            if (m.joined)
            {
                // Where playback joined a cycle part way: a dashed line.
                g.setColour (juce::Colours::white.withAlpha (0.6f));
                // Six pixels drawn, six left out, down the lane.
                for (auto y = lane.getY(); y < lane.getBottom(); y += 12.0f)
                    g.drawVerticalLine ((int) x, y, std::min (y + 6.0f, lane.getBottom()));
            }
            else
            {
                g.setColour (juce::Colour (0xb0f59e0b));
                g.drawVerticalLine ((int) x, lane.getY(), lane.getBottom());
            }
        }

        // scale is 141 pixels, so a full-scale value of ±1 stays 9 pixels inside the 150-pixel
        // half lane.
        const auto mid = lane.getCentreY(), scale = laneHeight * 0.47f;
        g.setColour (juce::Colour (0xff3a3f4b));
        g.drawHorizontalLine ((int) mid, 0.0f, (float) width);
        g.setColour (colour);

        // The extra pixel on the lower end makes a flat column, where low equals high, still show
        // as one pixel; an empty column draws on the centre line.
        for (int x = 0; x < width; ++x)
            g.drawVerticalLine (x, mid - env.high (x) * scale, mid - env.low (x) * scale + 1.0f);

        g.setColour (juce::Colours::white.withAlpha (0.8f));
        setFontHeight (g, 14.0f);
        g.drawText (name, juce::Rectangle<float> (8.0f, (float) top - margin + 6.0f, (float) width - 16.0f, 18.0f), juce::Justification::centredLeft);
    };

    drawLane (input, margin, juce::Colour (0xff9ca3af), "input");
    drawLane (output, 2 * margin + laneHeight, juce::Colour (0xff34d399), "output  -  " + caption);

    // The time axis under the output lane: seconds, or milliseconds for a
    // view shorter than a second, at a step of 1, 2 or 5 times a power of ten
    // that leaves room for the labels.
    const auto seconds = span / sampleRate, startSeconds = (double) from / sampleRate;
    // About one label per 70 pixels: a 10-second view at width 800 wants 10 / 11.43 = 0.875 s, the
    // power of ten below is 0.1, and the first of 0.1, 0.2, 0.5 and 1.0 reaching 0.875 gives a
    // step of 1 s.
    const auto wanted = seconds / std::max (1.0, width / 70.0);
    auto step = std::pow (10.0, std::floor (std::log10 (wanted)));
    for (const auto factor : { 1.0, 2.0, 5.0, 10.0 })
        if (factor * step >= wanted)
        {
            step *= factor;
            break;
        }

    const auto inMilliseconds = seconds < 1.0;
    const auto unitStep = inMilliseconds ? step * 1000.0 : step;
    // Decimals from the step in the unit shown: 0.2 s gives ceil(0.699) = 1; the 1.0e-9 keeps a
    // step of 0.1 at one decimal when log10 rounds just past 1.
    const auto decimals = unitStep >= 1.0 ? 0 : (int) std::ceil (-std::log10 (unitStep) - 1.0e-9);
    // Works out to 660, the bottom edge of the output lane.
    const auto axisY = (float) (3 * margin + 2 * laneHeight - margin);
    setFontHeight (g, 12.0f);

    // k counts whole steps from the first at or after the view's start; the 1.0e-9 slack keeps a
    // tick lying exactly on either end despite rounding.
    for (auto k = std::ceil (startSeconds / step - 1.0e-9); k * step <= startSeconds + seconds + 1.0e-9; k += 1.0)
    {
        const auto t = k == 0.0 ? 0.0 : k * step; // never "-0"
        const auto x = (float) ((t - startSeconds) / seconds * width);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        // A tick at the right edge, where x equals width, is pulled in one pixel so it is still
        // drawn.
        g.drawVerticalLine ((int) std::min (x, (float) width - 1.0f), axisY, axisY + 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        const auto label = juce::String (inMilliseconds ? t * 1000.0 : t, decimals) + (inMilliseconds ? " ms" : " s");
        // Centred on the tick, or against the picture's edge near one.
        if (x < 35.0f)
            g.drawText (label, juce::Rectangle<float> (std::max (0.0f, x), axisY + 6.0f, 70.0f, 14.0f), juce::Justification::centredLeft);
        else if (x > (float) width - 35.0f)
            g.drawText (label, juce::Rectangle<float> (std::min (x, (float) width) - 70.0f, axisY + 6.0f, 70.0f, 14.0f), juce::Justification::centredRight);
        else
            g.drawText (label, juce::Rectangle<float> (x - 35.0f, axisY + 6.0f, 70.0f, 14.0f), juce::Justification::centred);
    }

    return image;
}
