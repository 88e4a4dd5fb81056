/*
 * Averages the channels of streamed audio into a ring buffer of the last fftSize samples, and each
 * time the song has gone half a window past a column's centre it Hann-windows that ring,
 * transforms it and stores one row of dB levels per column in `levels`. Callers feed every block
 * through add, call finish once so the last columns get analysed, and only then read levels,
 * peakFrequency or drawSpectrograms. drawSpectrograms paints the input and output levels as two
 * lanes on a log frequency axis, then overlays the bar lines and the cycle and slice markers from
 * a Timeline, frequency ticks, a seconds axis and a dB colour key.
 */
#include "TimeFrequency.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
/** About 46 ms of signal per transform at any sample rate: short enough to
    follow a slice braking, long enough to tell 1 kHz from 950 Hz. */
int fftOrderFor (double sampleRate)
{
    // Doubles the transform from 2048 samples until it covers at least 40 ms, up to 32768: at 44.1
    // kHz 0.04 * 44100 = 1764 keeps 2048; at 96 kHz 3840 gives 4096; at 192 kHz 7680 gives 8192.
    auto order = 11; // 2048 samples at 44.1 and 48 kHz
    while (order < 15 && (double) (1 << order) < 0.04 * sampleRate)
        ++order;
    return order;
}
} // namespace

/** The transform of one column: its FFT, Hann window and work buffer, made
    once for the spectrogram's size. */
struct Spectrogram::Analyser
{
    explicit Analyser (int order)
        : fft (order), window ((size_t) fft.getSize(), juce::dsp::WindowingFunction<float>::hann, false)
    {
        // Summing the window applied to a row of ones gives the window's gain, which analyse
        // divides by so that level does not depend on fftSize.
        std::vector<float> ones ((size_t) fft.getSize(), 1.0f);
        window.multiplyWithWindowingTable (ones.data(), ones.size());
        for (auto w : ones)
            windowSum += w;
    }

    juce::dsp::FFT fft;
    juce::dsp::WindowingFunction<float> window;
    // Twice fftSize long, because the frequency-only transform works in place on a buffer of that
    // size.
    std::vector<float> data; // the column's samples in, its magnitudes out
    float windowSum = 0.0f;
};

// perColumn is kept at one sample or more. levels starts at floorDb, so a column that is never
// analysed reads as silence. For example, 441000 samples over 1600 columns gives 275.625 samples
// per column.
Spectrogram::Spectrogram (juce::int64 totalSamples, int numColumns, double sampleRate)
    : rate (sampleRate), perColumn (std::max (1.0, (double) totalSamples / (double) numColumns)), columns (numColumns), fftOrder (fftOrderFor (sampleRate)), fftSize (1 << fftOrder), history ((size_t) fftSize, 0.0f), levels ((size_t) numColumns * (size_t) (fftSize / 2), floorDb), analyser (std::make_unique<Analyser> (fftOrder))
{
}

Spectrogram::~Spectrogram() = default;

void Spectrogram::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto channels = block.getNumChannels();

    for (int i = 0; i < numSamples; ++i)
    {
        auto sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto v = block.getSample (ch, i);
            // A NaN or infinity is counted as zero so that it cannot spread through the transform
            // into every bin of the column.
            sum += std::isfinite (v) ? v : 0.0f;
        }

        // The sum is divided by at least one, so a block without channels writes zeros instead of
        // dividing by zero.
        history[(size_t) (position % fftSize)] = sum / (float) std::max (1, channels);
        // Column c is centred at (c + 0.5) * perColumn and is analysed once position reaches that
        // centre plus fftSize / 2. With 275.625 samples per column and fftSize 2048, column 0 is
        // analysed at sample 1162. Early columns see the ring's initial zeros before the signal
        // starts.
        ++position;

        // A column's window is centred on the column.
        while (nextColumn < columns && (double) position >= ((double) nextColumn + 0.5) * perColumn + fftSize / 2)
            analyse (nextColumn++);
    }
}

void Spectrogram::finish()
{
    // Silence is fed in 256-sample blocks until the last column's window, which reaches up to
    // fftSize / 2 past its centre, has been filled and analysed.
    juce::AudioBuffer<float> silence (1, 256);
    silence.clear();

    while (nextColumn < columns)
        add (silence, 256);
}

void Spectrogram::analyse (int column)
{
    auto& data = analyser->data;
    // The buffer is zeroed to its full double length; only the first fftSize values take samples.
    data.assign ((size_t) fftSize * 2, 0.0f);
    for (int i = 0; i < fftSize; ++i)
        data[(size_t) i] = history[(size_t) ((position + i) % fftSize)]; // oldest first

    analyser->window.multiplyWithWindowingTable (data.data(), (size_t) fftSize);
    // With true, only the non-negative frequencies are computed, and their magnitudes land in
    // data[0 .. fftSize/2).
    analyser->fft.performFrequencyOnlyForwardTransform (data.data(), true);

    // A sine of amplitude 1 reads 0 dB.
    auto* out = levels.data() + (size_t) column * (size_t) getNumBins();
    for (int bin = 0; bin < getNumBins(); ++bin)
    {
        // A Hann-windowed sine of amplitude A peaks at A * windowSum / 2, so scaling by 2 /
        // windowSum recovers A. Clamping to floorDb keeps silent bins at the floor.
        const auto amplitude = data[(size_t) bin] * 2.0f / analyser->windowSum;
        out[bin] = std::max (floorDb, juce::Decibels::gainToDecibels (amplitude, floorDb));
    }
}

double Spectrogram::peakFrequency (int column) const noexcept
{
    // The search skips the DC bin and stops one bin short of the end, so that best - 1 and best +
    // 1 always exist.
    auto best = 1;
    for (int bin = 2; bin < getNumBins() - 1; ++bin)
        if (level (column, bin) > level (column, best))
            best = bin;

    const auto a = (double) level (column, best - 1), b = (double) level (column, best), c = (double) level (column, best + 1);
    // A parabola is fitted through the three dB values. The denominator is negative only when b is
    // a true peak; otherwise the shift is zero. For example, a = -20, b = -10, c = -14 gives a
    // denominator of -14 and a shift of 0.5 * -6 / -14 ≈ 0.21 of a bin.
    const auto denominator = a - 2.0 * b + c;
    const auto shift = denominator < 0.0 ? juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / denominator) : 0.0;
    return binFrequency (best + shift);
}

//==============================================================================
namespace
{
juce::Colour colourForLevel (float dB)
{
    // Dark blue through violet and red to pale yellow, from the floor to 0 dB.
    static const juce::ColourGradient scale = []
    {
        juce::ColourGradient g (juce::Colour (0xff0b0d17), 0.0f, 0.0f, juce::Colour (0xfffff3b0), 1.0f, 0.0f, false);
        g.addColour (0.3, juce::Colour (0xff3b1c6e));
        g.addColour (0.55, juce::Colour (0xffb5367a));
        g.addColour (0.78, juce::Colour (0xfff27d3a));
        return g;
    }();

    // floorDb maps to 0 and 0 dB to 1, so -40 dB sits at 60 / 100 = 0.6. Levels above 0 dB are
    // clamped to the palest colour.
    return scale.getColourAtPosition (juce::jlimit (0.0, 1.0, (double) (dB - Spectrogram::floorDb) / -(double) Spectrogram::floorDb));
}

void setFontHeight (juce::Graphics& g, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    g.setFont (juce::FontOptions (height));
#else
    g.setFont (height);
#endif
}
} // namespace

juce::Image drawSpectrograms (const Spectrogram& input, const Spectrogram& output, const Timeline& timeline, juce::int64 totalSamples, const juce::String& caption)
{
    // Sizes in pixels. Each spectrogram column is one image column, between the left margin for
    // the Hz labels and the right margin for the colour key.
    constexpr int laneHeight = 300, top = 30, gap = 56, left = 56, right = 96, bottom = 40;
    const auto columns = input.getNumColumns();
    const auto width = left + columns + right;
    juce::Image image (juce::Image::RGB, width, top + 2 * laneHeight + gap + bottom, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff15171c));

    const auto nyquist = input.getSampleRate() / 2.0;
    // The top of the axis is capped at the Nyquist frequency so that no rows point past the last
    // bin.
    const auto lowest = 30.0, highest = std::min (20000.0, nyquist);
    const auto yOfFrequency = [&] (double f, int laneTop)
    { return (float) laneTop + (float) laneHeight * (float) (1.0 - std::log (f / lowest) / std::log (highest / lowest)); };
    const auto frequencyOfRow = [&] (double row) // 0 at the top of a lane
    { return lowest * std::pow (highest / lowest, 1.0 - row / laneHeight); };
    const auto xOf = [&] (juce::int64 sample)
    { return (float) left + (float) ((double) sample / (double) std::max<juce::int64> (1, totalSamples) * columns); };

    const auto drawLane = [&] (const Spectrogram& s, int laneTop, const juce::String& name)
    {
        // Each pixel row shows the loudest bin of the frequencies it covers
        // (the nearest bin where a row covers less than one).
        const juce::Image::BitmapData pixels (image, left, laneTop, columns, laneHeight, juce::Image::BitmapData::writeOnly);
        // Equals rate / fftSize, since there are fftSize / 2 bins: about 21.5 Hz at 44.1 kHz with
        // 2048 points.
        const auto binWidth = s.getSampleRate() / (2.0 * s.getNumBins());

        for (int row = 0; row < laneHeight; ++row)
        {
            // A row spans from frequencyOfRow(row + 1), its lower edge, to frequencyOfRow(row),
            // its upper edge. hiBin is clamped to at least loBin, so near 30 Hz, where a row is
            // narrower than a bin, the row shows its single nearest bin.
            const auto loBin = juce::jlimit (0, s.getNumBins() - 1, (int) std::floor (frequencyOfRow (row + 1.0) / binWidth + 0.5));
            const auto hiBin = juce::jlimit (loBin, s.getNumBins() - 1, (int) std::floor (frequencyOfRow ((double) row) / binWidth + 0.5));

            for (int x = 0; x < columns; ++x)
            {
                auto loudest = Spectrogram::floorDb;
                for (int bin = loBin; bin <= hiBin; ++bin)
                    loudest = std::max (loudest, s.level (x, bin));
                pixels.setPixelColour (x, row, colourForLevel (loudest));
            }
        }

        const juce::Rectangle<float> lane ((float) left, (float) laneTop, (float) columns, (float) laneHeight);

        // The host's bar lines, faint; slices as a bar along the lane's top
        // and faint edges; cycles as lines, dashed where playback joined a
        // cycle part way.
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        // Bar lines are drawn before the markers so that the markers paint over them.
        for (const auto line : timeline.barLines)
            g.drawVerticalLine ((int) xOf (line), lane.getY(), lane.getBottom());

        for (const auto& m : timeline.markers)
        {
            if (m.hasSlice())
            {
                // x1 is kept at least one pixel right of x0, so a very short slice still shows.
                const auto x0 = xOf (m.sliceStart), x1 = std::max (xOf (m.sliceEnd), x0 + 1.0f);
                g.setColour (juce::Colour (0xff38bdf8));
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x0, lane.getY(), x1, lane.getY() + 5.0f));
                g.setColour (juce::Colour (0x6038bdf8));
                g.drawVerticalLine ((int) x0, lane.getY(), lane.getBottom());
                g.drawVerticalLine ((int) x1, lane.getY(), lane.getBottom());
            }

            const auto x = xOf (m.cycleStart);
            if (m.joined)
            {
                g.setColour (juce::Colours::white.withAlpha (0.7f));
                // Dashes are 6 pixels on and 6 pixels off, with the last dash cut at the lane's
                // bottom.
                for (auto y = lane.getY(); y < lane.getBottom(); y += 12.0f)
                    g.drawVerticalLine ((int) x, y, std::min (y + 6.0f, lane.getBottom()));
            }
            else
            {
                g.setColour (juce::Colour (0xd0f59e0b));
                g.drawVerticalLine ((int) x, lane.getY(), lane.getBottom());
            }
        }

        // Frequency ticks.
        setFontHeight (g, 12.0f);
        for (const auto f : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        {
            if (f < lowest || f > highest)
                continue;
            const auto y = yOfFrequency (f, laneTop);
            g.setColour (juce::Colours::white.withAlpha (0.18f));
            g.drawHorizontalLine ((int) y, (float) left, (float) (left + columns));
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            // Below 1 kHz the label is trimmed of trailing zeros, so 500 becomes "0.50", then
            // "0.5", and with the suffix reads "0.5 k". Above, 2000 reads "2 k".
            const auto text = f < 1000.0 ? juce::String (f / 1000.0, 2).trimCharactersAtEnd ("0") : juce::String ((int) (f / 1000.0));
            g.drawText (text + " k", juce::Rectangle<float> (0.0f, y - 7.0f, (float) left - 6.0f, 14.0f), juce::Justification::centredRight);
        }

        g.setColour (juce::Colours::white.withAlpha (0.85f));
        setFontHeight (g, 14.0f);
        g.drawText (name, juce::Rectangle<float> ((float) left, (float) laneTop - 22.0f, (float) columns, 18.0f), juce::Justification::centredLeft);
        setFontHeight (g, 11.0f);
        g.drawText ("Hz", juce::Rectangle<float> (4.0f, (float) laneTop - 20.0f, (float) left - 10.0f, 14.0f), juce::Justification::centredRight);
    };

    drawLane (input, top, "input");
    drawLane (output, top + laneHeight + gap, "output  -  " + caption);

    // The time axis, in seconds, under the output lane.
    const auto seconds = (double) totalSamples / input.getSampleRate();
    // Takes the first candidate that gives 16 ticks or fewer: 10 s rejects 0.1, 0.2 and 0.5 (100,
    // 50 and 20 ticks) and takes 1 s.
    auto step = 0.1;
    for (const auto candidate : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0 })
        if (seconds / candidate <= 16.0)
        {
            step = candidate;
            break;
        }
    const auto axisY = (float) (top + 2 * laneHeight + gap);
    setFontHeight (g, 12.0f);
    // The small tolerance keeps the tick at exactly `seconds` from being lost to the error that
    // builds up from adding `step` over and over.
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
    {
        const auto x = xOf ((juce::int64) std::llround (t * input.getSampleRate()));
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawVerticalLine ((int) x, axisY, axisY + 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", juce::Rectangle<float> (x - 30.0f, axisY + 6.0f, 60.0f, 14.0f), juce::Justification::centred);
    }

    // The colour key.
    const auto keyX = (float) (left + columns + 24), keyTop = (float) top, keyHeight = (float) (2 * laneHeight + gap);
    for (int y = 0; y < (int) keyHeight; ++y)
    {
        // The key runs from 0 dB at its top to floorDb at its bottom.
        g.setColour (colourForLevel (Spectrogram::floorDb * (float) y / keyHeight));
        g.fillRect (keyX, keyTop + (float) y, 16.0f, 1.0f);
    }
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    // Labels every 20 dB from 0 down to floorDb, six in all at -100 dB.
    for (int dB = 0; dB >= (int) Spectrogram::floorDb; dB -= 20)
    {
        const auto y = keyTop + keyHeight * (float) dB / Spectrogram::floorDb;
        g.drawHorizontalLine ((int) y, keyX + 16.0f, keyX + 20.0f);
        g.drawText (juce::String (dB) + " dB", juce::Rectangle<float> (keyX + 22.0f, y - 7.0f, 50.0f, 14.0f), juce::Justification::centredLeft);
    }

    return image;
}
