// The slice's sound on its own: the gate that fades from wherever it is, and
// the tail of a slice ended early, which plays on from what it had captured
// while the next slice overwrites the storage.

#include "TurntableSlice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr float rate = 44100.0f;
constexpr int fadeLength = 441;

void startSlice (TurntableSlice& slice, int length)
{
    slice.prepare (rate, 2);
    ASSERT_TRUE (slice.storage.resize (2, length, length));
    slice.start();
    slice.update (100.0f, 50.0f, 0.0f);
}

float tone (int i) { return 0.5f * std::sin (0.03f * (float) i); }
} // namespace

TEST (TurntableSlice, GateFollowsTheGateOneStepASampleHoweverItTurns)
{
    // With a dry signal of 0 and a turntable signal of 1 the output is the
    // gate's own gain: it never moves by more than one fade step a sample,
    // whether the gate turns after a whole fade, half-way through one, or
    // every few samples.
    struct Row
    {
        const char* what;
        std::vector<int> runs; // samples open, closed, open, ...
    };
    const Row rows[] {
        { "whole fades", { 600, 600, 600 } },
        { "turned mid-fade", { 318, 100, 40, 500 } },
        { "every 7 samples", std::vector<int> (60, 7) },
        { "closed at once after opening", { 1, 1, 1, 441 } },
    };

    for (const auto& row : rows)
    {
        LevelFade gate;
        gate.sampleRate = rate;
        auto last = 0.0f, largest = 0.0f;
        auto open = true;

        for (auto run : row.runs)
        {
            for (int i = 0; i < run; ++i)
            {
                const auto gain = gate.process (open, 0.0f, 1.0f);
                largest = std::max (largest, std::abs (gain - last));
                last = gain;
            }
            open = ! open;
        }

        EXPECT_LE (largest, 1.0f / fadeLength + 1.0e-6f) << row.what;
    }
}

TEST (TurntableSlice, TailPlaysOnFromWhatItCapturedWhileTheNextSliceOverwritesIt)
{
    // Two slices on the same input: one ended early at each cut point, whose
    // tail then plays while a new slice writes other samples over the
    // storage; the other plays on, handing back over the same 10 ms. The tail
    // sounds as the slice would have.
    constexpr int length = 22050;

    for (auto cut : { 300, 5000, 10900, 11100, 11500, 16000 }) // the brake, the crossover, the spin-up
    {
        TurntableSlice ended, continued;
        startSlice (ended, length);
        startSlice (continued, length);

        for (int w = 0; w < cut; ++w)
        {
            for (auto* slice : { &ended, &continued })
            {
                const auto frame = slice->beginSample (length - 1 - w);
                for (int ch = 0; ch < 2; ++ch)
                    slice->step (tone (w), ch, frame);
                slice->endSample();
            }
        }

        ended.endEarly();
        ASSERT_TRUE (ended.tailPlaying()) << cut;
        ended.start();

        for (int t = 0; t < fadeLength - 1; ++t)
        {
            const auto x = tone (cut + t);
            const auto frame = ended.beginSample (length - 1 - t);
            ended.step (-0.9f, 0, frame); // the next slice, something else entirely
            ended.step (-0.9f, 1, frame);
            ended.endSample();

            const auto going = continued.beginSample (fadeLength - 1 - t);
            const auto expected = continued.step (x, 0, going);
            continued.step (x, 1, going);
            continued.endSample();

            ASSERT_NEAR (ended.tailStep (x, 0), expected, 1.0e-6f) << "cut at " << cut << ", " << t << " samples on";
            ended.tailStep (x, 1);
            ended.endTailSample();
        }

        EXPECT_FALSE (ended.tailPlaying()) << cut;
    }
}

TEST (TurntableSlice, NoTailWhereNothingIsLeftToFade)
{
    // A slice not yet begun, one done, and one whose hand back has run: the
    // end is already the dry signal.
    TurntableSlice slice;
    startSlice (slice, 2000);
    slice.endEarly();
    EXPECT_FALSE (slice.tailPlaying());

    slice.start();
    for (int w = 0; w < 1999; ++w)
    {
        const auto frame = slice.beginSample (1999 - w);
        slice.step (0.3f, 0, frame);
        slice.step (0.3f, 1, frame);
        slice.endSample();
    }
    EXPECT_TRUE (slice.done());
    slice.endEarly();
    EXPECT_FALSE (slice.tailPlaying());
}
