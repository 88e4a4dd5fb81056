#include "EngineTestHelpers.h"
#include "FastMath.h"
#include "VectorPath.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <string>

namespace
{
constexpr float drive = 1.4125375f;
constexpr float trim = 0.7079458f;

/** One engine prepared at 44.1 kHz stereo with the given settings. */
struct Rig
{
    explicit Rig (const Settings& s = {}, float rate = 44100.0f, int channels = 2)
    {
        s.applyTo (engine);
        engine.prepare (rate, channels);
        s.applyTo (engine);
    }

    /** Processes one sample per channel and returns channel 0's output. */
    float step (float x0, float x1 = 0.0f, bool playing = true, double bpm = 120.0)
    {
        juce::AudioBuffer<float> b (2, 1);
        b.setSample (0, 0, x0);
        b.setSample (1, 0, x1);
        engine.process (b, bpm, playing);
        return b.getSample (0, 0);
    }

    Engine engine;
};

float stagesOnly (float x) { return Engine::softClip (Engine::softClip (x) * trim); }
} // namespace

TEST (EngineSound, MatchesTheReferenceModelSampleBySample)
{
    struct Row
    {
        Settings settings;
        float rate;
        int channels;
        double bpm;
    };
    const Row rows[] {
        { {}, 44100, 2, 120 },
        { { true, 12, 13, 0, 0, 25, -50, 6, 60, -3 }, 48000, 2, 128 },
        { { true, 19, 13, 30, 100, 0, 100, -6, 100, 4 }, 44100, 1, 140 },
        { { true, 4, 7, 70, 20, 50, 50, 0, 80, 0 }, 96000, 2, 90 },
        { { true, 9, 10, 10, 90, 10, -100, 12, 100, -12 }, 44100, 2, 174 },
        { { true, 7, 16, 100, 50, 0, 0.004f, 0, 100, 0 }, 44100, 2, 120 },
        { { true, 7, 16, 100, 50, 0, 0.006f, 0, 100, 0 }, 44100, 2, 120 },
        { { false, 7, 8, 100, 50, 0, 0, 0, 100, 0 }, 44100, 2, 120 },
    };

    for (const auto& row : rows)
    {
        const int total = (int) row.rate * 3;

        Engine engine;
        row.settings.applyTo (engine);
        engine.prepare (row.rate, row.channels);
        const auto out = runEngine (
            engine,
            row.channels,
            total,
            [] (int b)
            { return 64 + (b * 37) % 700; },
            row.bpm);

        ReferenceModel model;
        row.settings.applyTo (model);
        model.prepare (row.rate, row.channels);
        ReferenceModel::Block expected ((size_t) row.channels, std::vector<float> ((size_t) total));
        for (int ch = 0; ch < row.channels; ++ch)
            for (int i = 0; i < total; ++i)
                expected[(size_t) ch][(size_t) i] = testSignal (ch, i);
        model.process (expected, row.bpm, true);

        float worst = 0.0f;
        int worstAt = 0;
        for (int ch = 0; ch < row.channels; ++ch)
            for (int i = 0; i < total; ++i)
            {
                const auto diff = std::abs (out.getSample (ch, i) - expected[(size_t) ch][(size_t) i]);
                if (diff > worst)
                    worst = diff, worstAt = i;
            }

        EXPECT_LT (worst, 1e-6f) << "at sample " << worstAt << ", speed " << row.settings.speed << " refresh " << row.settings.refresh << " at " << row.rate;
    }
}

TEST (EngineSound, CleanJoinsChangeOnlyTheSamplesAroundTheJoins)
{
    // Against the model with the joins as 1.3.0 made them: the midpoint (from
    // the middle to the end of its crossfade), the slice's last 10 ms, and a
    // closed gate's first 10 ms differ; every other sample is the same.
    struct Row
    {
        Settings settings;
        float rate;
    };
    const Row rows[] {
        { {}, 44100 },
        { { true, 12, 16, 0, 0, 25, 50, 6, 60, -3 }, 48000 },
        { { true, 9, 13, 70, 20, 0, -50, 0, 100, 0 }, 96000 },
        { { true, 19, 13, 30, 100, 0, 100, -6, 100, 4 }, 44100 }, // slices cut by the cycle
    };

    for (const auto& row : rows)
    {
        const int total = (int) row.rate * 3;
        Engine engine;
        row.settings.applyTo (engine);
        engine.prepare (row.rate, 2);
        const auto n = engine.noteLength (row.settings.speed), cycle = engine.noteLength (row.settings.refresh);
        const auto out = runEngine (engine, 2, total, [] (int b) { return 64 + (b * 37) % 700; });

        ReferenceModel before;
        before.stepsAtJoins = true;
        row.settings.applyTo (before);
        before.prepare (row.rate, 2);
        ReferenceModel::Block expected (2, std::vector<float> ((size_t) total));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                expected[(size_t) ch][(size_t) i] = testSignal (ch, i);
        before.process (expected, 120.0, true);

        const auto fade = (int) (row.rate * 0.01f);
        const auto wait = (int) std::ceil (row.settings.offset / 100.0f * (float) (cycle - 1));
        const auto sliceLength = std::min (n - 1, cycle - wait);
        const auto half = (n + 1) / 2, crossingEnd = (int) ((float) n * 0.5f - 0.005f * row.rate) + fade;
        const auto nearAJoin = [&] (int i)
        {
            const auto w = i % cycle - wait; // the write position in this cycle's slice
            return (w >= 0 && w < fade) || (w >= half && w < crossingEnd) || (w >= sliceLength - fade && w < sliceLength);
        };

        int moved = 0, movedElsewhere = 0;
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
            {
                const auto diff = std::abs (out.getSample (ch, i) - expected[(size_t) ch][(size_t) i]);
                if (diff > 1e-6f)
                {
                    ++moved;
                    largest = std::max (largest, diff);
                    if (! nearAJoin (i))
                        ++movedElsewhere;
                }
            }

        EXPECT_GT (moved, 0) << row.settings.speed;
        EXPECT_EQ (movedElsewhere, 0) << row.settings.speed;
        std::cout << "Speed " << row.settings.speed << " at " << row.rate << " Hz: " << moved << " of " << 2 * total << " samples moved, by up to " << largest << "\n";
    }
}

TEST (EngineSound, OutputDoesNotDependOnHowTheStreamIsCut)
{
    // Blocks of one sample take the general per-sample path only; longer
    // blocks run the offset, pass-through and slice phases in runs.
    struct Row
    {
        Settings settings;
        int channels;
    };
    const Row rows[] {
        { { true, 9, 12, 100, 50, 20, 30, 0, 70, 0 }, 2 },
        { { true, 7, 7, 40, 100, 0, 0.005f, 3, 100, -2 }, 2 }, // slice all the time, gate bypassed
        { { true, 10, 13, 80, 0, 60, -60, 0, 50, 0 }, 1 },
    };
    const int total = 44100 * 2;

    const std::function<int (int)> cuts[] {
        [] (int)
        { return 1; },
        [] (int)
        { return 7; },
        [] (int)
        { return 64; },
        [] (int)
        { return 441; },
        [] (int)
        { return 4096; },
        [] (int b)
        { return b % 2 == 0 ? 0 : 333; }, // empty blocks in between
        [] (int b)
        { return (b * 7919) % 1500; },
    };

    for (const auto& row : rows)
    {
        const auto render = [&] (std::function<int (int)> blockSize, bool fastPaths = true)
        {
            Engine e;
            e.fastPaths = fastPaths;
            row.settings.applyTo (e);
            e.prepare (44100.0f, row.channels);
            EXPECT_EQ (e.activeVectorPath(), VectorPaths::fastest (fastPaths));
            return runEngine (e, row.channels, total, blockSize);
        };

        const auto reference = render ([] (int)
                                       { return 512; });
        const auto expectSame = [&] (const juce::AudioBuffer<float>& out, const char* what)
        {
            for (int ch = 0; ch < row.channels; ++ch)
                for (int i = 0; i < total; ++i)
                    ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << "slice " << row.settings.slice << ", " << what << ", sample " << i;
        };

        for (size_t c = 0; c < std::size (cuts); ++c)
            expectSame (render (cuts[c]), ("cut " + std::to_string (c)).c_str());

        // The baseline build of the loops, where this processor has a faster one.
        expectSame (render (cuts[2], false), "fast paths off");
    }

    if (VectorPaths::fastest() == VectorPath::baseline)
        std::cout << "This processor has no AVX2: the fast paths were not compared with the baseline.\n";
}

TEST (EngineSound, StoppedTransportAppliesOnlyTheGainStages)
{
    for (const bool on : { true, false })
    {
        Settings s;
        s.on = on;
        s.input = 3.0f;
        s.output = -2.0f;
        Rig rig (s);
        const auto in = Engine::decibelsToGain (3.0f), out = Engine::decibelsToGain (-2.0f);

        for (int i = 0; i < 2000; ++i)
        {
            const auto x = testSignal (0, i);
            const auto expected = Engine::softClip (Engine::softClip (x * in) * out * trim);
            ASSERT_EQ (rig.step (x, 0.0f, false), expected) << "on " << on << " sample " << i;
        }
    }
}

TEST (EngineSound, GainStageFigures)
{
    EXPECT_NEAR (stagesOnly (0.001f), 0.0015929f, 1e-7f);
    EXPECT_EQ (Engine::softClip (1.0f), 1.0f);
    EXPECT_EQ (Engine::softClip (0.5f * Engine::decibelsToGain (24.0f)), 1.0f);
    EXPECT_EQ (Engine::softClip (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_EQ (Engine::decibelsToGain (-100.0f), 0.0f);

    // Mix 0: the wet signal plays no part, even in the slice phase.
    Settings dryOnly;
    dryOnly.mix = 0;
    Rig rig (dryOnly);
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ (rig.step (0.001f), stagesOnly (0.001f));
}

TEST (EngineSound, MixAtFullIgnoresTheDrySignal)
{
    Settings s;
    s.on = false;
    Rig rig (s);

    // With the wet signal faded out, the full mix leaves nothing of the dry.
    for (int i = 0; i < 441; ++i)
        rig.step (0.8f, -0.8f);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (rig.step (0.8f, -0.8f), 0.0f);
}

namespace
{
/** Counts the slice samples of one cycle and where the slice starts. */
struct PhaseCount
{
    int offsetSamples = 0, sliceSamples = 0, cycleLength = 0;
};

PhaseCount countPhases (const Settings& s, float rate = 44100.0f)
{
    Rig rig (s, rate);
    PhaseCount count;
    count.cycleLength = rig.engine.clock.cycleLength;
    bool sliceSeen = false;

    for (int i = 0; i < count.cycleLength; ++i)
    {
        const auto before = rig.engine.turntable.writePosition;
        rig.step (0.1f);
        if (rig.engine.turntable.writePosition != before)
            ++count.sliceSamples, sliceSeen = true;
        else if (! sliceSeen)
            ++count.offsetSamples;
    }
    return count;
}
} // namespace

TEST (EngineCycle, PhaseLengths)
{
    struct Row
    {
        float offset;
        int speed, refresh;
        int offsetSamples, sliceSamples, cycleLength;
    };
    constexpr Row rows[] {
        { 0, 7, 16, 0, 5511, 44100 },
        { 50, 7, 16, 22050, 5511, 44100 },
        { 100, 7, 16, 44099, 1, 44100 },
        { 0, 19, 13, 0, 22050, 22050 }, // Speed longer than Refresh: the cycle cuts the slice
    };

    for (const auto& row : rows)
    {
        Settings s;
        s.offset = row.offset;
        s.speed = row.speed;
        s.refresh = row.refresh;
        const auto count = countPhases (s);
        EXPECT_EQ (count.cycleLength, row.cycleLength) << row.offset;
        EXPECT_EQ (count.offsetSamples, row.offsetSamples) << row.offset;
        EXPECT_EQ (count.sliceSamples, row.sliceSamples) << row.offset;
    }
}

TEST (EngineCycle, TempoChangeTakesEffectAtTheNextCycle)
{
    Rig rig;
    for (int i = 0; i < 1000; ++i)
        rig.step (0.1f, 0.1f, true, 120.0);

    rig.step (0.1f, 0.1f, true, 90.0);
    EXPECT_EQ (rig.engine.clock.bpm, 90.0f);
    EXPECT_EQ (rig.engine.clock.cycleLength, 44100);
    EXPECT_EQ (rig.engine.turntable.storage.getNumSamples(), 5512);

    while (rig.engine.clock.cycleLength == 44100)
        rig.step (0.1f, 0.1f, true, 90.0);

    EXPECT_EQ (rig.engine.clock.cycleLength, 58800);
    EXPECT_EQ (rig.engine.turntable.storage.getNumSamples(), 7350);

    // Changes below a hundredth of a beat per minute are ignored.
    rig.step (0.1f, 0.1f, true, 90.004);
    EXPECT_EQ (rig.engine.clock.bpm, 90.0f);
}

TEST (EngineSlice, FirstSampleAndConstantInputReadBackThroughTheSaturation)
{
    Settings s;
    s.slice = 0.005f; // gate bypassed
    s.refresh = 13; // cycles of 22050 samples
    Rig rig (s);

    for (int i = 0; i < 22050; ++i) // one cycle lets the On fade-in finish
        rig.step (0.2f);
    ASSERT_EQ (rig.engine.clock.cycleCounter, 22050);

    const auto x = 0.37f;
    const auto dry = Engine::softClip (x);
    EXPECT_NEAR (rig.step (x), Engine::softClip (std::tanh (drive * dry) * trim), 1e-6f);

    // A constant input: every voice reads it, the midpoint fade included,
    // until the last 10 ms of the slice hand back to the dry signal in a line.
    const auto turntable = std::tanh (drive * dry);
    for (int w = 1; w < 5511; ++w)
    {
        const auto remaining = 5511 - w;
        const auto t = remaining < 441 ? (float) (441 - remaining) / 441.0f : 0.0f;
        ASSERT_NEAR (rig.step (x), Engine::softClip ((turntable + (dry - turntable) * t) * trim), 1e-6f) << w;
    }

    EXPECT_EQ (rig.step (x), stagesOnly (x)); // the pass-through
}

TEST (EngineSlice, MidpointFadeStartsFiveMillisecondsBeforeTheMiddle)
{
    Rig rig;
    auto& fade = rig.engine.turntable.midFade[0];

    while (rig.engine.turntable.writePosition < 2535)
        rig.step (0.1f);
    EXPECT_EQ (fade.position, 0);

    rig.step (0.1f); // w = 2535
    EXPECT_EQ (fade.position, 1);

    while (rig.engine.turntable.writePosition <= 2756)
        rig.step (0.1f);
    // The call at w = 2756 was the fader's 222nd: weight 221/441 on the spin-up voice.
    EXPECT_EQ (fade.position, 222);

    // A slice whose half is shorter than 5 ms crosses over from its first sample.
    Rig tiny;
    tiny.engine.clock.bpm = 300.0f;
    tiny.engine.speed = 0;
    tiny.engine.prepare (8000.0f, 2); // 66 samples
    ASSERT_EQ (tiny.engine.turntable.storage.getNumSamples(), 66);
    tiny.step (0.1f, 0.0f, true, 300.0);
    ASSERT_EQ (tiny.engine.turntable.storage.getNumSamples(), 66);
    EXPECT_EQ (tiny.engine.turntable.midFade[0].position, 1);
}

TEST (EngineSlice, GateBoundaries)
{
    // The sample at which each gate fader is first called tells where the gate
    // opens and closes (-1: never within the slice).
    struct Row
    {
        float slice;
        int firstOpen, firstClosed;
    };
    constexpr Row rows[] {
        { 50.0f, 1378, -1 }, // closed to 1377 (dry from the start: no fade), open from 1378
        { -50.0f, 0, 4134 }, // open to 4133
        { -100.0f, 0, 2756 }, // closes at the middle
        { 0.0f, 0, -1 }, // open for the whole slice
        { 0.004f, 0, -1 },
        { 0.006f, 1, -1 },
        { 100.0f, 2756, -1 },
    };

    for (const auto& row : rows)
    {
        Settings s;
        s.slice = row.slice;
        Rig rig (s);
        const auto& gate = rig.engine.turntable.gate[0];

        int firstOpen = -1, firstClosed = -1;
        for (int w = 0; w < 5511; ++w)
        {
            const auto before = gate.level;
            rig.step (0.1f);
            if (firstOpen < 0 && gate.level > before)
                firstOpen = w;
            if (firstClosed < 0 && gate.level < before)
                firstClosed = w;
        }

        EXPECT_EQ (firstOpen, row.firstOpen) << row.slice;
        EXPECT_EQ (firstClosed, row.firstClosed) << row.slice;
    }

    // Exactly 0.005 bypasses the gate: the sound is not faded, and the gate
    // counts as open, so that leaving the bypass mid-slice does not step.
    Settings bypass;
    bypass.slice = 0.005f;
    Rig rig (bypass);
    for (int w = 0; w < 5511; ++w)
        rig.step (0.1f);
    EXPECT_EQ (rig.engine.turntable.gate[0].level, 441);
}

TEST (EngineSlice, PositiveSliceJustAboveTheBypassStartsClosed)
{
    Settings s;
    s.slice = 0.006f;
    s.refresh = 13;
    Rig rig (s);
    for (int i = 0; i < 22050; ++i)
        rig.step (0.25f);

    // w = 0: closed, and dry already: no fade from the turntable sample.
    const auto dry = Engine::softClip (0.25f);
    EXPECT_EQ (rig.step (0.25f), Engine::softClip (dry * trim));
    EXPECT_EQ (rig.engine.turntable.gate[0].level, 0);
    // w = 1: the open fader starts from the dry sample.
    EXPECT_NEAR (rig.step (0.25f), Engine::softClip (dry * trim), 1e-6f);
}

TEST (EngineOnOff, FadesOfTenMilliseconds)
{
    Rig rig;
    // After prepare the wet signal fades in from silence over 441 samples.
    EXPECT_EQ (rig.step (0.5f), 0.0f);
    for (int i = 1; i < 441; ++i)
        rig.step (0.5f);
    EXPECT_TRUE (rig.engine.onOff[0].isOn());

    // Into the pass-through part of the cycle, where wet equals dry.
    while (rig.engine.turntable.writePosition < 5511)
        rig.step (0.5f);
    const auto full = stagesOnly (0.5f);
    EXPECT_EQ (rig.step (0.5f), full);

    rig.engine.on = false;
    for (int i = 0; i < 441; ++i)
        rig.step (0.5f);
    EXPECT_EQ (rig.step (0.5f), 0.0f); // silent within 10 ms

    rig.engine.on = true;
    EXPECT_EQ (rig.step (0.5f), 0.0f);
    EXPECT_NEAR (rig.step (0.5f), Engine::softClip (Engine::softClip (0.5f) / 441.0f * trim), 1e-7f);
    for (int i = 2; i < 441; ++i)
        rig.step (0.5f);
    EXPECT_EQ (rig.step (0.5f), full);

    // Stop and start without prepare: no new fade-in.
    rig.step (0.5f, 0.0f, false);
    EXPECT_EQ (rig.step (0.5f), full);
}

TEST (EngineOnOff, StartingSwitchedOffIsSilentFromTheFirstSample)
{
    // A project saved with On off: the engine is prepared, then plays with On
    // off from its first sample, whether the value arrived before or after
    // prepare. Only the wet path is silenced; at Mix 100 that is everything.
    for (const auto offBeforePrepare : { true, false })
    {
        Engine e;
        if (offBeforePrepare)
            e.on = false;
        e.prepare (44100.0f, 2);
        e.on = false;

        juce::AudioBuffer<float> buffer (2, 512);
        const auto fill = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.5f);
        };
        fill();
        e.process (buffer, 120.0, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << ch << " " << i;

        // Switching on fades in, switching off again fades out over 10 ms.
        e.on = true;
        fill();
        e.process (buffer, 120.0, true);
        e.on = false;
        fill();
        e.process (buffer, 120.0, true);
        EXPECT_NE (buffer.getSample (0, 0), 0.0f);
        EXPECT_EQ (buffer.getSample (0, 441), 0.0f);
    }
}

TEST (EngineSafety, BadSampleRatesAndBlockSizesGiveFiniteBoundedOutput)
{
    for (const auto rate : { 8000.0f, 22050.0f, 44100.0f, 192000.0f, 384000.0f })
    {
        for (const auto blockSize : { 0, 1, 13, 8192 })
        {
            Settings s;
            s.speed = 19;
            s.refresh = 12;
            Engine e;
            s.applyTo (e);
            e.prepare (rate, 2);
            const auto total = blockSize == 0 ? 0 : (int) rate / 2;
            std::function<int (int)> size = [&] (int)
            { return blockSize; };
            if (blockSize == 0)
            {
                juce::AudioBuffer<float> empty (2, 0);
                e.process (empty, 120.0, true);
                e.process (empty, 120.0, false);
                continue;
            }
            const auto out = runEngine (e, 2, total, size, 133.0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < total; ++i)
                {
                    const auto y = out.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (y) && y >= -1.0f && y <= 1.0f) << rate << " " << blockSize;
                }
        }
    }
}

TEST (EngineSafety, NonFiniteInputClearsByTheNextCycleBoundary)
{
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        Settings s;
        s.refresh = 13; // 22050-sample cycles
        Rig rig (s);
        for (int i = 0; i < 1000; ++i)
            rig.step (0.2f, -0.2f);
        for (int i = 0; i < 100; ++i)
            rig.step (bad, bad);

        // Finish the current cycle, then everything must be finite.
        while (rig.engine.clock.cycleCounter < rig.engine.clock.cycleLength)
            rig.step (0.2f, -0.2f);
        for (int i = 0; i < 44100; ++i)
            ASSERT_TRUE (std::isfinite (rig.step (0.2f, -0.2f))) << bad << " " << i;
    }
}

TEST (FastMath, TanhStaysWithinTwoUlpOfTheStandardLibrary)
{
    // Every float, by bit pattern.
    int worst = 0;
    float worstAt = 0.0f;
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; ++bits)
    {
        float x;
        const auto b = (std::uint32_t) bits;
        std::memcpy (&x, &b, sizeof x);

        const auto expected = std::tanh (x), actual = FastMath::tanh (x);
        if (std::isnan (expected))
        {
            ASSERT_TRUE (std::isnan (actual)) << x;
            continue;
        }

        std::int32_t ie, ia;
        std::memcpy (&ie, &expected, sizeof ie);
        std::memcpy (&ia, &actual, sizeof ia);
        // Map sign-magnitude bit patterns onto a monotonic integer line.
        const auto line = [] (std::int32_t i)
        { return i < 0 ? (std::int64_t) INT32_MIN - i : (std::int64_t) i; };
        const auto ulps = (int) std::llabs (line (ie) - line (ia));
        if (ulps > worst)
            worst = ulps, worstAt = x;
    }
    EXPECT_LE (worst, 2) << "at " << worstAt;
}
