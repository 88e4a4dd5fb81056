#pragma once

// Timing as hosts drive it: a play head that gives tempo, song position and
// playing state per block (started mid-bar, looped, ramped, bypassed), run
// against any AudioProcessor: the processor itself, or the built bundle loaded
// through JUCE's hosting code. Where the slices start is read from the sound:
// with a constant input the output sits exactly at the dry level outside the
// slices and leaves it from a slice's second sample on.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace Timing
{
/** The transport of a host, set by the test before each block. */
struct HostTransport final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (reportedBpm > 0.0 ? reportedBpm : bpm);
        info.setIsPlaying (playing);
        const auto heard = ticks > 0 ? std::round (ppq * ticks) / ticks : ppq;

        // As Qtractor 0.9.31 sends LV2 plug-ins their time: when the transport
        // starts or stops and once a beat, in the first block after it, with
        // the beat counted within the bar from 1.
        if (oncePerBeat)
        {
            const auto beat = std::floor (heard + 1.0e-9);
            const auto first = ! lastBeat.has_value() || beat != *lastBeat || playing != lastPlaying;
            lastBeat = beat;
            lastPlaying = playing;
            if (! first)
                return {};
        }

        if (givesPosition)
            info.setPpqPosition (beatInBar ? heard - barLineAtOrBefore (heard).first + 1.0 : heard);
        info.setTimeSignature (signatureAt (heard));
        if (givesBarStart)
            info.setPpqPositionOfLastBarStart (barStartsInFours < 0 ? barLineAtOrBefore (heard).first
                                                                    : (double) (barLineAtOrBefore (heard).second + barStartsInFours) * 4.0);
        if (givesTime)
        {
            info.setTimeInSamples (samples);
            info.setBarCount (barLineAtOrBefore (heard).second);
        }
        return info;
    }

    TimeSignature signatureAt (double position) const { return position >= signatureChange ? later : first; }
    static double barLength (TimeSignature t) { return t.numerator * 4.0 / t.denominator; }

    /** The bar line at or before a position, and its bar number from the song's first bar. */
    std::pair<double, juce::int64> barLineAtOrBefore (double position) const
    {
        const auto l1 = barLength (first);
        if (position < signatureChange)
        {
            const auto bar = std::floor (position / l1 + 1.0e-9);
            return { bar * l1, (juce::int64) bar };
        }
        const auto barsBefore = std::round (signatureChange / l1);
        const auto bar = std::floor ((position - signatureChange) / barLength (later) + 1.0e-9);
        return { signatureChange + bar * barLength (later), (juce::int64) (barsBefore + bar) };
    }

    double bpm = 120.0, ppq = 0.0;
    juce::int64 samples = 0; // the song's time, for hosts that give it
    bool playing = false, givesPosition = true, givesBarStart = false, givesTime = false;
    double ticks = 0.0; // positions rounded to 1/ticks of a quarter note (0: exact)
    double reportedBpm = 0.0; // the tempo reported, where not the one the position moves at (0: that one)
    bool oncePerBeat = false, beatInBar = false; // as Qtractor (see getPosition)
    mutable std::optional<double> lastBeat;
    mutable bool lastPlaying = false;
    int barStartsInFours = -1; // the bar start as (bar + this) x 4 quarter notes whatever the signature, as Ardour 7 gives VST3 plug-ins; -1: the true one
    TimeSignature first {}, later {};
    double signatureChange = 1.0e12; // where `later` takes over (on a bar line of `first`)
};

inline void set (juce::AudioProcessor& plugin, const juce::String& name, const juce::String& text)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
        {
            p->setValueNotifyingHost (p->getValueForText (text));
            return;
        }

    ADD_FAILURE() << "no parameter " << name;
}

constexpr float probeLevel = 0.25f;

/** Plays blocks of a constant input through a plug-in as a host would and
    keeps channel 0 of the output, with the grid positions the host's song
    position passed in each block. */
struct Session
{
    /** Prepared for blocks of up to `largestBlock` samples (the block size if
        not given): a host never plays longer blocks than it prepared for. */
    Session (juce::AudioProcessor& p, double rate, int block, int largestBlock = 0)
        : plugin (p), sampleRate (rate), blockSize (block)
    {
        plugin.setPlayHead (&transport);
        plugin.prepareToPlay (sampleRate, std::max (blockSize, largestBlock));
        buffer.setSize (2, blockSize);
    }

    ~Session() { plugin.setPlayHead (nullptr); }

    /** One block at the transport's settings; the position then moves on
        (jumping back to loopStart at loopEnd, if a loop is set). */
    void block (bool bypassed = false)
    {
        // A host that splits its block at the loop's end plays up to the
        // sample at or after it, then from the loop's start.
        auto samples = blockSize;
        const auto perBeat = 60.0 / transport.bpm * sampleRate;
        const auto toLoopEnd = (loopEnd - transport.ppq) * perBeat;
        const auto split = splitAtLoopEnd && transport.playing && loopEnd > loopStart && toLoopEnd < blockSize;
        if (split)
            samples = std::max (1, (int) std::ceil (toLoopEnd - 1.0e-6));

        buffer.setSize (plugin.getTotalNumOutputChannels(), samples, false, false, true);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, input ? input (output.size() + (size_t) i) : probeLevel);

        if (transport.playing)
            noteGridCrossings (samples);

        juce::MidiBuffer midi;
        if (process)
            process (buffer, midi, bypassed);
        else
            plugin.processBlock (buffer, midi);

        const auto* out = buffer.getReadPointer (0);
        output.insert (output.end(), out, out + samples);
        bypassedSamples.insert (bypassedSamples.end(), (size_t) samples, bypassed);

        if (transport.playing)
        {
            transport.samples += samples;
            transport.ppq += samples * transport.bpm / 60.0 / sampleRate;
            const auto wraps = split || (loopEnd > loopStart && transport.ppq >= loopEnd - 1.0e-9);
            if (split)
                transport.ppq = loopStart;
            else if (wraps)
                transport.ppq -= loopEnd - loopStart;

            // The song's time jumps with it (at a constant tempo from the song's start).
            if (wraps)
                transport.samples = (juce::int64) std::llround (transport.ppq * perBeat);
        }
    }

    void play (double seconds, bool bypassed = false)
    {
        for (auto n = (int) std::ceil (seconds * sampleRate / blockSize); n > 0; --n)
            block (bypassed);
    }

    /** Where the host's song position crosses a cycle boundary inside the
        coming block, as sample indices: whole multiples of the cycle in
        quarter notes, or with `barCycles` every that many bar lines. */
    void noteGridCrossings (int samples)
    {
        const auto perBeat = 60.0 / transport.bpm * sampleRate;
        const auto end = transport.ppq + samples / perBeat;

        if (barCycles > 0)
        {
            // From the bar before, where the Offset share moves the slices into the next.
            auto line = transport.barLineAtOrBefore (transport.ppq);
            if (line.first > 1e-9 && gridOffsetShare > 0.0)
                line = transport.barLineAtOrBefore (line.first - 1e-6);

            while (line.first < end - 1e-9)
            {
                const auto length = HostTransport::barLength (transport.signatureAt (line.first));
                const auto at = line.first + gridOffsetShare * length * barCycles;
                if (at >= transport.ppq - 1e-9 && at < end - 1e-9 && line.second % barCycles == 0)
                    grid.push_back ((double) output.size() + (at - transport.ppq) * perBeat);
                line = transport.barLineAtOrBefore (line.first + length + 1e-9);
            }
            return;
        }

        for (auto k = std::ceil (transport.ppq / cycleBeats - 1e-9); k * cycleBeats < end - 1e-9; ++k)
            grid.push_back ((double) output.size() + (k * cycleBeats - transport.ppq) * perBeat);
    }

    /** The first sample of each slice heard: the sample before the output
        leaves the dry level (outside bypassed samples). */
    std::vector<int> sliceStarts() const
    {
        const auto dry = dryLevel();
        std::vector<int> starts;

        for (size_t i = 1; i < output.size(); ++i)
            if (! bypassedSamples[i] && ! bypassedSamples[i - 1] && output[i - 1] == dry && output[i] != dry)
                starts.push_back ((int) i - 1);

        return starts;
    }

    /** The output level of the constant input where the effect passes it through. */
    static float dryLevel()
    {
        const auto clip = [] (double v)
        {
            v = std::clamp (v, -1.0, 1.0);
            return (float) std::clamp (1.5 * v - 0.5 * v * v * v, -1.0, 1.0);
        };
        return clip ((double) (float) (clip (probeLevel) * 0.7079458f));
    }

    /** The largest step between two output samples in [from, to). */
    float largestStep (size_t from, size_t to) const
    {
        float step = 0.0f;
        for (auto i = std::max<size_t> (from, 1); i < std::min (to, output.size()); ++i)
            step = std::max (step, std::abs (output[i] - output[i - 1]));
        return step;
    }

    juce::AudioProcessor& plugin;
    double sampleRate;
    int blockSize;
    /** How a block reaches the plug-in, bypassed or not, as the host does it. */
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&, bool bypassed)> process;
    HostTransport transport;
    std::function<float (size_t sample)> input; // a constant probe level if none
    double cycleBeats = 4.0; // Refresh, in quarter notes
    int barCycles = 0; // Refresh in bars of the host's signature, where not 0
    double gridOffsetShare = 0.0; // with barCycles, the slices' Offset share of the cycle
    double loopStart = 0.0, loopEnd = 0.0;
    bool splitAtLoopEnd = false; // else the jump comes at the block after the loop's end
    juce::AudioBuffer<float> buffer;
    std::vector<float> output;
    std::vector<bool> bypassedSamples;
    std::vector<double> grid;
};

/** From `from` on, every slice heard starts within `tolerance` samples of a
    grid position, and every grid position (where a slice fits before the
    next) has one. */
inline void expectSlicesOnTheGrid (const Session& s, double tolerance, size_t from = 0, const char* what = "")
{
    const auto starts = s.sliceStarts();
    ASSERT_FALSE (starts.empty()) << what;

    for (auto start : starts)
    {
        if ((double) start < (double) from - tolerance)
            continue;

        const auto nearest = std::min_element (s.grid.begin(), s.grid.end(), [start] (double a, double b)
                                               { return std::abs (a - start) < std::abs (b - start); });
        ASSERT_NE (nearest, s.grid.end()) << what;
        EXPECT_LE (std::abs (*nearest - start), tolerance) << what << ": a slice starts at sample " << start << ", the nearest grid position is " << *nearest;
    }

    for (auto position : s.grid)
    {
        if (position < (double) from || position + s.sampleRate * 0.1 > (double) s.output.size())
            continue;

        const auto found = std::any_of (starts.begin(), starts.end(), [&] (int start)
                                        { return std::abs (position - start) <= tolerance; });
        EXPECT_TRUE (found) << what << ": no slice at the grid position " << position;
    }
}

/** The settings of these checks: a slice of 1/4 every bar, Offset 0. */
inline void useBarCycles (juce::AudioProcessor& plugin)
{
    set (plugin, "Speed", "1/4");
    set (plugin, "Refresh", "1 BAR");
}

/** The checks, each given a way to make a fresh plug-in instance. */
using MakePlugin = std::function<std::unique_ptr<juce::AudioProcessor>()>;

inline void firstPlayAtTheHostTempo (const MakePlugin& make)
{
    // A project opened at its tempo: the host runs stopped blocks, then plays
    // from the start. The first cycle already has the project's lengths.
    for (auto bpm : { 60.0, 90.0, 137.0 })
    {
        auto plugin = make();
        useBarCycles (*plugin);
        Session s (*plugin, 48000.0, 512);
        s.transport.bpm = bpm;
        s.play (0.1);
        s.transport.playing = true;
        s.play (4 * 4 * 60.0 / bpm + 0.5); // four bars
        expectSlicesOnTheGrid (s, 1.0, 0, juce::String (bpm).toRawUTF8());
        EXPECT_EQ (s.sliceStarts().size(), 5u) << bpm;
    }
}

inline void startInsideABarAndLoops (const MakePlugin& make)
{
    {
        // Play pressed at 1.37 bars: the next slice is on bar 2, not 1 bar
        // after the press.
        auto plugin = make();
        useBarCycles (*plugin);
        Session s (*plugin, 44100.0, 256);
        s.transport.bpm = 90.0;
        s.transport.ppq = 1.37 * 4.0;
        s.play (0.05);
        s.transport.playing = true;
        s.play (8.0);
        expectSlicesOnTheGrid (s, 1.0, 0, "start at 1.37 bars");
        EXPECT_GT (s.sliceStarts().front(), 0);
    }
    {
        // A loop of 6 quarter notes: each pass starts on the grid again.
        auto plugin = make();
        useBarCycles (*plugin);
        Session s (*plugin, 44100.0, 441); // the loop's end falls on a block boundary
        s.transport.bpm = 120.0;
        s.loopStart = 0.0;
        s.loopEnd = 6.0;
        s.play (0.05);
        s.transport.playing = true;
        s.play (10.0);
        expectSlicesOnTheGrid (s, 1.0, 0, "loop of 6 quarter notes");
        EXPECT_GE (s.sliceStarts().size(), 6u);
    }
}

inline void withoutAPlayHeadTheFirstCycleHasTheFirstBlocksSettings (const MakePlugin& make)
{
    // An audio editor applying the effect to a file: no play head, and the
    // settings given after prepare. Cycles of 1/4 D (36000 samples at the
    // held 120 BPM) from the first block.
    auto plugin = make();
    Session s (*plugin, 48000.0, 512);
    plugin->setPlayHead (nullptr);
    set (*plugin, "Speed", "1/8");
    set (*plugin, "Refresh", "1/4 D");
    s.play (2.5);

    const auto starts = s.sliceStarts();
    ASSERT_GE (starts.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR (starts[k], 36000.0 * (double) (k + 1), 1.0) << k;
}

inline void tempoRamp (const MakePlugin& make)
{
    // The tempo falls from 140 to 70 BPM block by block while playing, the
    // host's position integrating it: boundaries within a block of the grid.
    auto plugin = make();
    set (*plugin, "Speed", "1/8");
    set (*plugin, "Refresh", "1/4");
    Session s (*plugin, 48000.0, 480);
    s.cycleBeats = 1.0;
    s.transport.bpm = 140.0;
    s.play (0.05);
    s.transport.playing = true;

    for (int b = 0; b < 1000; ++b) // 10 s
    {
        s.transport.bpm = 140.0 - 70.0 * b / 1000.0;
        s.block();
    }

    expectSlicesOnTheGrid (s, s.blockSize, 0, "tempo ramp");
}

/** Processes a block of a plug-in, bypassed or not, as its host does. */
using ProcessBypassable = std::function<void (juce::AudioProcessor&, juce::AudioBuffer<float>&, juce::MidiBuffer&, bool bypassed)>;

inline void bypassKeepsTime (const MakePlugin& make, const ProcessBypassable& processBypassable)
{
    // Bypass on and off in the middle of slices: after it the slices are on
    // the grid, and neither switch steps.
    auto plugin = make();
    useBarCycles (*plugin);
    auto* p = plugin.get();
    Session s (*plugin, 44100.0, 512);
    s.process = [p, processBypassable] (auto& buffer, auto& midi, bool bypassed)
    { processBypassable (*p, buffer, midi, bypassed); };
    s.play (0.05);
    s.transport.playing = true;
    s.play (2.25); // into the second bar's slice (2 s to 2.5 s)
    const auto enter = s.output.size();
    s.play (4.0, true); // leaves in the fourth bar's slice (6 s to 6.5 s)
    const auto leave = s.output.size();
    s.play (4.0);

    expectSlicesOnTheGrid (s, 1.0, leave, "after bypass");

    for (auto i = enter; i < leave; ++i)
        if (i > enter + 441)
            ASSERT_EQ (s.output[i], probeLevel) << "bypassed output at " << i;

    // The turntable level is well away from both the dry level and the input.
    const auto step = std::max (s.largestStep (enter - 10, enter + 600), s.largestStep (leave - 10, leave + 600));
    EXPECT_LT (step, 0.002f) << "largest step at the bypass edges";
}

inline void offAcrossTransportStartAndStop (const MakePlugin& make)
{
    // On off: while stopped the dry signal passes, while playing the wet path
    // is muted. Starting and stopping fades between the two like On/Off.
    auto plugin = make();
    set (*plugin, "On", "Off");
    Session s (*plugin, 48000.0, 256);
    s.play (0.1);
    s.transport.playing = true;
    s.play (0.5);
    s.transport.playing = false;
    s.play (0.5);
    s.transport.playing = true;
    s.play (0.1);

    EXPECT_EQ (s.output[100], Session::dryLevel());
    EXPECT_EQ (s.output[(size_t) (0.5 * 48000)], 0.0f);
    EXPECT_EQ (s.output[(size_t) (1.0 * 48000)], Session::dryLevel());
    // A cut would step by the whole dry level; the fades (10 ms, over the
    // slice's own entry at the start) move it by well under a hundredth.
    EXPECT_LT (s.largestStep (0, s.output.size()), Session::dryLevel() / 100.0f);
}
} // namespace Timing
