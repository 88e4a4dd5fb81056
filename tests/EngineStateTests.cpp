#include "EngineTestHelpers.h"
#include "Whirlcut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using Engine = Whirlcut<float>;

namespace
{
void setLengths (Engine& e, float sampleRate, float bpm, int speed, int refresh)
{
    e.sampleRate = e.clock.sampleRate = sampleRate;
    e.clock.bpm = bpm;
    e.speed = speed;
    e.refresh = refresh;
}
} // namespace

TEST (EngineState, ConstructionValues)
{
    Engine e;
    EXPECT_EQ (e.sampleRate, 44100.0f);
    EXPECT_EQ (e.numChannels, 0);
    EXPECT_EQ (e.clock.bpm, 120.0f);
    EXPECT_EQ (e.turntable.storage.getNumChannels(), 0);
    EXPECT_EQ (e.turntable.storage.getNumSamples(), 0);
    EXPECT_EQ (e.turntable.writePosition + e.clock.cycleLength + e.clock.cycleCounter + e.clock.offsetCounter, 0);
    EXPECT_EQ (e.onOff[0].sampleRate, 44100.0f);
    EXPECT_EQ (e.onOff[1].lengthInSamples(), 441);
    EXPECT_FALSE (e.turntable.midFade[0].finished);
}

TEST (EngineState, NoteLengthsInSamples)
{
    struct Row
    {
        float sampleRate, bpm;
        int index, samples;
    };
    constexpr Row rows[] {
        { 44100, 120, 7, 5512 },
        { 44100, 120, 16, 44100 },
        { 48000, 60, 19, 384000 },
        { 44100, 120, 0, 918 },
        { 48000, 120, 13, 24000 },
        { 44100, 120, 19, 176400 },
        { 96000, 90, 11, 48000 },
        { 44100, 120, 2, 2067 },
        { 44100, 120, 3, 1837 },
    };

    for (const auto& row : rows)
    {
        Engine e;
        setLengths (e, row.sampleRate, row.bpm, 0, 0);
        EXPECT_EQ (e.noteLength (row.index), row.samples) << row.sampleRate << " Hz " << row.bpm << " BPM #" << row.index;
    }

    EXPECT_EQ (Engine::noteBeats[0], 1.0f / 24.0f);
    EXPECT_EQ (Engine::noteBeats[15], 4.0f / 3.0f);
    EXPECT_EQ (Engine::noteBeats[19], 8.0f);
}

TEST (EngineState, PrepareSizesTheSliceAndTheCycle)
{
    struct Row
    {
        float sampleRate, bpm;
        int speed, refresh, channels, sliceSamples, cycleSamples;
    };
    constexpr Row rows[] {
        { 44100, 120, 7, 16, 2, 5512, 44100 },
        { 48000, 60, 19, 13, 1, 384000, 48000 },
        { 8000, 200, 0, 0, 2, 100, 100 },
    };

    for (const auto& row : rows)
    {
        Engine e;
        e.clock.bpm = row.bpm;
        e.speed = row.speed;
        e.refresh = row.refresh;
        e.prepare (row.sampleRate, row.channels);

        EXPECT_EQ (e.turntable.storage.getNumChannels(), row.channels);
        EXPECT_EQ (e.turntable.storage.getNumSamples(), row.sliceSamples);
        EXPECT_EQ (e.clock.cycleLength, row.cycleSamples);
        EXPECT_EQ (e.turntable.writePosition + e.clock.cycleCounter + e.clock.offsetCounter, 0);
        EXPECT_EQ (e.clock.bpm, row.bpm); // prepare keeps the tempo
        EXPECT_EQ (e.turntable.gate[1].sampleRate, row.sampleRate);
        for (int ch = 0; ch < row.channels; ++ch)
            for (int i = 0; i < row.sliceSamples; ++i)
                ASSERT_EQ (e.turntable.storage.getReadPointer (ch)[i], 0.0f);
    }
}

TEST (EngineState, PrepareWithoutChannelsLeavesTheDelayBufferEmpty)
{
    Engine e;
    e.prepare (44100.0f, 0);
    EXPECT_EQ (e.turntable.storage.getNumChannels(), 0);
    EXPECT_EQ (e.turntable.storage.getNumSamples(), 0);
    EXPECT_EQ (e.clock.cycleLength, 44100);
}

TEST (EngineState, CrossFaderSequence)
{
    CrossFader fader; // 44100 Hz, 10 ms: 441 samples
    EXPECT_EQ (fader.process (2.0f, 443.0f), 2.0f);

    for (int call = 2; call < 441; ++call)
        fader.process (2.0f, 443.0f);

    EXPECT_FLOAT_EQ (fader.process (0.0f, 1.0f), 440.0f / 441.0f); // 441st call
    EXPECT_FALSE (fader.finished);
    EXPECT_EQ (fader.process (5.0f, 7.0f), 7.0f);
    EXPECT_TRUE (fader.finished);
    EXPECT_EQ (fader.process (5.0f, -3.0f), -3.0f);

    fader.reset();
    EXPECT_EQ (fader.process (5.0f, 7.0f), 5.0f);

    CrossFader at48k;
    at48k.sampleRate = 48000.0f;
    for (int call = 0; call < 480; ++call)
        at48k.process (0.0f, 1.0f);
    EXPECT_EQ (at48k.position, 480);
    EXPECT_EQ (at48k.process (0.0f, 1.0f), 1.0f);
}

TEST (EngineState, ResetAtTheSameLengthReusesTheStorageAndReadsAsCleared)
{
    Engine e;
    e.prepare (44100.0f, 2);
    e.turntable.writePosition = 200;
    e.turntable.storage.getWritePointer (1)[100] = 0.5f;
    e.turntable.storage.getWritePointer (0)[e.turntable.storage.getNumSamples() - 1] = 0.5f;
    ASSERT_EQ (e.delaySample (1, 100), 0.5f);
    const auto* storage = e.turntable.storage.getReadPointer (0);

    e._resetMainDelayBuffer();
    e._resetMainDelayBuffer();

    EXPECT_EQ (e.turntable.storage.getReadPointer (0), storage);
    EXPECT_EQ (e.turntable.writePosition, 0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < e.turntable.storage.getNumSamples(); ++i)
            ASSERT_EQ (e.delaySample (ch, i), 0.0f);
    // The one sample a read past the written part lands on.
    EXPECT_EQ (e.turntable.storage.getReadPointer (0)[e.turntable.storage.getNumSamples() - 1], 0.0f);
}

// A block's work must not grow with the slice length: no clearing of the delay
// buffer at a cycle boundary, no first touch of a long reserve inside one
// block. The storage is filled with a marker, and after every block the test
// counts the samples that no longer hold it (written or cleared by the
// engine since the block before), then puts the marker back everywhere the
// slice has not written this cycle. A twin engine without markers must give the same output bit for bit:
// what the slice has not written is never heard.
TEST (EngineDeadline, NoBlockWritesMoreOfTheDelayBufferThanItsOwnLength)
{
    constexpr float marker = 12345.0f;
    constexpr int channels = 2, blockSize = 128;
    constexpr float rate = 8000.0f;

    struct Step
    {
        double at; // seconds
        double bpm;
        int speed, refresh;
        bool on, playing;
    };
    // Long slices at the slowest reserved tempo, tempo changes both ways,
    // Speed and Refresh changes, On toggles and transport stops.
    const Step steps[] { { 0.0, 120.0, 19, 19, true, true }, { 9.0, 30.0, 19, 19, true, true }, { 30.0, 200.0, 18, 19, false, true }, { 33.0, 200.0, 18, 19, true, true }, { 36.0, 30.0, 19, 17, true, false }, { 37.0, 30.0, 19, 17, true, true }, { 50.0, 30.0, 3, 19, true, true }, { 52.0, 30.0, 19, 19, true, true } };
    constexpr double seconds = 70.0;

    Engine probe, twin;
    for (auto* e : { &probe, &twin })
    {
        e->speed = 19;
        e->refresh = 19;
        e->offset = 10.0f;
        e->slice = -30.0f;
        e->prepare (rate, channels);
    }

    // Watched: the start of each channel, up to twice the longest slice these
    // settings play (2 BARS of 4/4 at 30 BPM). The marker stands for what
    // earlier slices left, so it goes only where slices have written since
    // the memory was mapped: past that the memory holds the system's zeros.
    auto& storage = probe.turntable.storage;
    const auto perChannel = storage.getCapacity();
    const auto watched = std::min (perChannel, (size_t) (2.0 * 60.0 / 30.0 * 8.0 * rate));
    ASSERT_GE (perChannel, (size_t) (60.0 / 30.0 * 8.0 * rate)); // the 30 BPM reserve
    const auto capacity = perChannel * channels;
    const auto putMarkers = [&]
    {
        for (int ch = 0; ch < channels; ++ch)
            std::fill_n (storage.getMemory() + (size_t) ch * perChannel, std::min (watched, storage.getWrittenExtent()), marker);
    };
    const auto takeSnapshot = [&] (std::vector<float>& into)
    {
        into.resize (channels * watched);
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n (storage.getMemory() + (size_t) ch * perChannel, watched, into.begin() + (std::ptrdiff_t) ((size_t) ch * watched));
    };
    putMarkers();
    std::vector<float> snapshot, current;
    takeSnapshot (snapshot);

    juce::AudioBuffer<float> a (channels, blockSize), b (channels, blockSize);
    size_t nextStep = 0;
    double bpm = 120.0;
    bool playing = true;
    int worst = 0, boundaries = 0, lastCycleLength = probe.clock.cycleLength;

    for (int block = 0; block * blockSize < (int) (seconds * rate); ++block)
    {
        const auto now = block * blockSize / (double) rate;
        for (; nextStep < std::size (steps) && steps[nextStep].at <= now; ++nextStep)
        {
            const auto& step = steps[nextStep];
            bpm = step.bpm;
            playing = step.playing;
            for (auto* e : { &probe, &twin })
                e->speed = step.speed, e->refresh = step.refresh, e->on = step.on;
        }

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                a.setSample (ch, i, testSignal (ch, block * blockSize + i));
        b.makeCopyOf (a);

        probe.process (a, bpm, playing);
        twin.process (b, bpm, playing);

        for (int ch = 0; ch < channels; ++ch)
            ASSERT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * blockSize), 0) << "block " << block;

        // The delay buffer is a view of the storage the test watches.
        const auto n = probe.turntable.storage.getNumSamples();
        ASSERT_EQ (n, twin.turntable.storage.getNumSamples());
        for (int ch = 0; ch < channels && n > 0; ++ch)
        {
            const auto* p = probe.turntable.storage.getReadPointer (ch);
            ASSERT_TRUE (p >= probe.turntable.storage.getMemory() && p + n <= probe.turntable.storage.getMemory() + capacity);
        }

        int changed = 0;
        takeSnapshot (current);
        for (size_t i = 0; i < current.size(); ++i)
            changed += std::memcmp (&current[i], &snapshot[i], sizeof (float)) != 0 ? 1 : 0;
        worst = std::max (worst, changed);

        // Keep what the slice wrote this cycle and its last sample; the marker
        // goes back everywhere else.
        std::vector<std::vector<float>> kept ((size_t) channels);
        for (int ch = 0; ch < channels && n > 0; ++ch)
        {
            const auto* p = probe.turntable.storage.getReadPointer (ch);
            kept[(size_t) ch].assign (p, p + std::min (probe.turntable.writePosition, n - 1));
            kept[(size_t) ch].push_back (p[n - 1]);
        }
        putMarkers();
        for (int ch = 0; ch < channels && n > 0; ++ch)
        {
            auto* p = probe.turntable.storage.getWritePointer (ch);
            const auto& k = kept[(size_t) ch];
            std::copy (k.begin(), k.end() - 1, p);
            p[n - 1] = k.back();
        }
        takeSnapshot (snapshot);

        boundaries += probe.clock.cycleLength != lastCycleLength ? 1 : 0;
        lastCycleLength = probe.clock.cycleLength;
    }

    // The writes of this block's slice samples and the cycle's zeroed last
    // sample, per channel; nothing that grows with the slice (2 BARS at 30 BPM
    // is 128000 samples here).
    EXPECT_LE (worst, channels * (blockSize + 2));
    EXPECT_GT (worst, 0);
    EXPECT_GE (boundaries, 3);
}

TEST (EngineState, ResetCycleRearmsTheSliceFadersButNotTheOnOffFaders)
{
    Engine e;
    e.prepare (44100.0f, 2);
    for (auto& f : e.turntable.midFade)
        f.position = 500, f.finished = true;
    for (auto& g : e.turntable.gate)
        g.level = 300;
    for (auto& f : e.onOff)
        f.level = 300;

    e.clock.cycleCounter = 9;
    e.clock.offsetCounter = 4;
    e._resetCycle();

    EXPECT_EQ (e.clock.cycleCounter + e.clock.offsetCounter, 0);
    for (auto& f : e.turntable.midFade)
        EXPECT_FALSE (f.finished);
    for (auto& g : e.turntable.gate)
        EXPECT_EQ (g.level, 0); // closed: a slice starts from the dry signal
    for (auto& f : e.onOff)
        EXPECT_EQ (f.level, 300);
}

TEST (EngineState, UnusableSampleRatesPassTheSignalThrough)
{
    for (const auto rate : { 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Engine e;
        e.prepare (44100.0f, 2);
        e.prepare (rate, 2);
        EXPECT_EQ (e.sampleRate, 0.0f) << rate;
        EXPECT_EQ (e.turntable.storage.getNumSamples(), 0) << rate;

        juce::AudioBuffer<float> buffer (2, 256);
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, i, 0.3f), buffer.setSample (1, i, -0.3f);

        e.process (buffer, 120.0, true);

        const auto expected = Engine::softClip (Engine::softClip (0.3f) * 0.7079458f);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), expected) << rate;
            ASSERT_EQ (buffer.getSample (1, i), -expected) << rate;
        }
    }
}

TEST (EngineState, HostTempoThatIsNotAPositiveNumberKeepsTheLastValidTempo)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Row
    {
        double hostBpm;
        float expectedBpm;
    };
    constexpr Row rows[] { { 0.0, 90.0f }, { -120.0, 90.0f }, { inf, 90.0f }, { -inf, 90.0f }, { nan, 90.0f }, { 1e-9, 1.0f }, { 5000.0, 1000.0f }, { 140.0, 140.0f } };

    for (const auto& row : rows)
    {
        Engine e;
        e.prepare (44100.0f, 2);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        e.process (buffer, 90.0, true);
        ASSERT_EQ (e.clock.bpm, 90.0f);

        // Play past a cycle boundary so the tempo reaches the note lengths.
        for (int block = 0; block < 1400; ++block)
            e.process (buffer, row.hostBpm, true);

        EXPECT_EQ (e.clock.bpm, row.expectedBpm) << row.hostBpm;
        EXPECT_GT (e.clock.cycleLength, 0) << row.hostBpm;
        EXPECT_GT (e.turntable.storage.getNumSamples(), 0) << row.hostBpm;
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << row.hostBpm;
    }
}
