/*
 * A reference effect in which prepare sets the rate and channel count and starts a cycle, and then
 * process handles one block at a time. Each block gets input gain and clipping, and a wet copy is
 * made of it. That copy then goes sample by sample through three phases: an offset wait, the slice
 * (written into a delay line and read back by two voices), and a dry tail until the cycle ends.
 * Finally, dry and wet are mixed, given output gain and clipped. The Fader instances and onLevel
 * keep their ramp positions across blocks, and resetCycle rewinds the faders.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** A slow, literal model of the effect, written independently of the engine:
    a wet copy per block, separate passes for input, cycle and output, gains
    recomputed with pow for every sample, std::tanh. Tests compare the engine
    against it sample by sample. Valid tempi only. */
struct ReferenceModel
{
    // A linear ramp from `from` to `to` over 10 ms, after which it returns `to` until reset. At
    // 44100 Hz the length is 441, so position 0 returns `from` and position 220 returns about the
    // midpoint.
    struct Fader
    {
        float sampleRate = 44100.0f;
        int position = 0;
        bool finished = false;

        float process (float from, float to)
        {
            if (! finished)
            {
                const int length = (int) (sampleRate * 0.01f);
                if (position < length)
                {
                    const float t = (float) position / (float) length;
                    ++position;
                    return (1.0f - t) * from + t * to;
                }
                // Once latched, the ramp is skipped even if sampleRate changes. At a rate below
                // 100 Hz the length is 0, so it latches on the first call.
                finished = true;
            }
            return to;
        }

        void reset() { position = 0, finished = false; }
    };

    using Block = std::vector<std::vector<float>>;

    float sampleRate = 44100.0f;
    int numChannels = 0;
    float bpm = 120.0f;
    bool on = true;
    int speed = 7, refresh = 16;
    float depth = 100, shape = 50, offset = 0, slice = 0, input = 0, mix = 100, output = 0;

    Block delay;
    int delayLength = 0;
    int writePosition = 0, cycleLength = 0, cycleCounter = 0, offsetCounter = 0;
    Fader midFade[2], gateOpenFade[2], gateCloseFade[2];
    int onLevel[2] = { 0, 0 }; // the On switch's fade, in samples from silence
    enum { unknown, stopped, started } transport = unknown;
    bool stepsAtJoins = false; // the joins as 1.3.0 made them, to compare with

    // Note lengths in beats, indexed by speed and refresh; the defaults 7 and 16 select 1/4 and 2
    // beats.
    static constexpr float beats[20] = { 1.f / 24, 1.f / 16, 3.f / 32, 1.f / 12, 1.f / 8, 3.f / 16, 1.f / 6, 1.f / 4, 3.f / 8, 1.f / 3, 1.f / 2, 3.f / 4, 2.f / 3, 1.f, 3.f / 2, 4.f / 3, 2.f, 3.f, 4.f, 8.f };

    // Seconds per beat times beats times rate, truncated. For example, 120 bpm, index 7 at 44100
    // Hz gives 0.5 * 0.25 * 44100 = 5512 samples.
    int noteLength (int i) const { return (int) (60.0f / bpm * beats[i] * sampleRate); }

    // Anything at or below -100 dB becomes silence rather than a tiny gain.
    static float gain (float dB) { return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f; }

    // Hard-limits to ±1, then applies the cubic 1.5v - 0.5v³ in double precision, which maps ±1 to
    // ±1 and 0.5 to 0.6875.
    static float clip (float v)
    {
        v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
        double d = v;
        float w = (float) (1.5 * d - 0.5 * d * d * d);
        return w < -1.0f ? -1.0f : (w > 1.0f ? 1.0f : w);
    }

    void resetDelay()
    {
        // With no channels or a zero note length, the old buffer and length are kept and only
        // zeroed.
        if (numChannels > 0 && noteLength (speed) > 0)
        {
            delayLength = noteLength (speed);
            delay.assign ((size_t) numChannels, std::vector<float> ((size_t) delayLength, 0.0f));
        }
        for (auto& c : delay)
            std::fill (c.begin(), c.end(), 0.0f);
        writePosition = 0;
    }

    void resetCycle()
    {
        resetDelay();
        cycleLength = noteLength (refresh);
        cycleCounter = offsetCounter = 0;
        for (int p = 0; p < 2; ++p)
            midFade[p].reset(), gateOpenFade[p].reset(), gateCloseFade[p].reset();
    }

    void prepare (float rate, int channels)
    {
        sampleRate = rate;
        numChannels = channels;
        for (auto* f : { midFade, gateOpenFade, gateCloseFade })
            f[0].sampleRate = f[1].sampleRate = rate;
        resetCycle();
        transport = unknown;
        onLevel[0] = onLevel[1] = 0;
    }

    /** The On fade, one sample towards On or Off from where it stands. */
    float onOff (float value, int ch, bool towardsOn)
    {
        // level runs from 0 (silent) to length (full) and is shared by channels of the same
        // parity. Towards On, t uses the level before the increment, so the first sample is
        // silent. Towards Off, the level counts back down.
        const int length = (int) (sampleRate * 0.01f);
        int& level = onLevel[ch % 2];
        if (towardsOn && level < length)
        {
            const float t = (float) level++ / (float) length;
            return (1.0f - t) * 0.0f + t * value;
        }
        if (! towardsOn && level > 0)
        {
            const float t = (float) (length - level--) / (float) length;
            return (1.0f - t) * value + t * 0.0f;
        }
        return towardsOn ? value : 0.0f;
    }

    float onOff (float value, int ch) { return onOff (value, ch, on); }

    float read (int ch, float r) const
    {
        // Wraps r and both indices once, so r is valid up to just under twice the length. For
        // example, r = 3.25 gives a + 0.25 * (b - a) between indices 3 and 4.
        const float nf = (float) delayLength;
        if (r >= nf)
            r -= nf;
        int i0 = (int) std::floor (r), i1 = (int) std::ceil (r);
        if (i0 >= delayLength)
            i0 -= delayLength;
        if (i1 >= delayLength)
            i1 -= delayLength;
        const float a = delay[(size_t) ch][(size_t) i0], b = delay[(size_t) ch][(size_t) i1];
        return a + (b - a) * (r - (float) i0);
    }

    float sliceStep (float x, int ch)
    {
        const int w = writePosition;
        // The sample is stored before reading, so a read at w sees the current input.
        delay[(size_t) ch][(size_t) w] = x;
        const float nf = (float) delayLength, half = nf * 0.5f, p = (float) w / nf;
        const float q = p < 0.5f ? p : p - 0.5f;
        // Depth maps to d in 0.5..1 and shape maps to k in 0.4..0.7. Both curves blend a power
        // curve with the identity by d.
        const float s = shape / 100.0f, d = depth / 100.0f * 0.5f + 0.5f, k = 0.3f * s + 0.4f;
        auto brake = [&] (float u)
        { return d * ((1 - s) * 16 * u * u * u * u * u + s * 2 * u * u) + (1 - d) * u; };
        auto spin = [&] (float u)
        { return d * (s * 16 * u * u * u * u * u + (1 - s) * 2 * u * u) + (1 - d) * u; };

        // Second half: the braking voice holds where it was at the last sample
        // of the first half.
        const int last = (delayLength + 1) / 2 - 1;
        // The held braking position is taken from the last index of the first half; the
        // stepsAtJoins branch uses fixed constants instead.
        const float lastQ = (float) last / nf;
        const float heldBrake = stepsAtJoins ? 0.4999f * nf - 0.7f * half * (d * ((1 - s) * 0.49950027f + s * 0.49980006f) + (1 - d) * 0.4999f)
                                             : (float) last - brake (lastQ) * half * k;
        // In the first half the braking voice trails the write head by brake(q) * half * k and the
        // spin voice reads 0. In the second half the spin voice moves forward from 0 by spin(q) *
        // half.
        const float brakePos = p < 0.5f ? (float) w - brake (q) * half * k : heldBrake;
        const float spinPos = p < 0.5f ? 0.0f : spin (q) * half;
        const float from = read (ch, brakePos), to = read (ch, spinPos);

        // The crossfade between voices starts 5 ms before the half. With 44100 Hz and 5512
        // samples, half is 2756 and T is 2535.
        const int T = (int) (half - 0.005f * sampleRate);
        float v = w < T ? from : midFade[ch % 2].process (from, to);
        v = std::tanh (1.4125375f * v);

        // With slice at 0 the gate is open across the whole slice, since G is half the length.
        // Positive values open it only in the later part and negative values only in the earlier
        // part; the open fade ramps from dry to wet.
        if (slice != 0.005f)
        {
            const float g = 1.0f - std::abs (slice) / 100.0f;
            const float G = (float) (int) (nf * 0.5f * g);
            const float wf = (float) w;
            const bool open = slice < 0.005f ? wf < nf * 0.5f + G : wf >= nf * 0.5f - G;
            if (w == 0 && ! open && ! stepsAtJoins)
                gateCloseFade[ch % 2].finished = true; // closed from the start: dry already
            v = open ? gateOpenFade[ch % 2].process (x, v) : gateCloseFade[ch % 2].process (v, x);
        }

        // The last 10 ms of the slice (or of the cycle, if that ends first)
        // fade back to the dry sample.
        const int remaining = std::min (delayLength - 1 - w, cycleLength - cycleCounter);
        // If remaining is 0, the output is wholly dry; halfway through the 10 ms it is an even
        // blend.
        const int fadeLength = (int) (sampleRate * 0.01f);
        if (remaining < fadeLength && ! stepsAtJoins)
            v = v + (x - v) * ((float) (fadeLength - remaining) / (float) fadeLength);

        return onOff (v, ch);
    }

    void process (Block& block, double hostBpm, bool playing)
    {
        // The sample count comes from the first channel; an empty block gives 0.
        const int n = block.empty() ? 0 : (int) block[0].size();
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                block[(size_t) ch][(size_t) i] = clip (block[(size_t) ch][(size_t) i] * gain (input));

        // The wet copy is taken after input gain, so the later mix blends gained dry with wet.
        Block wet = block;

        const float host = (float) hostBpm;
        // Tempi are compared at truncated hundredths of a beat per minute.
        const int key = (int) (host * 100.0f);

        if (! playing)
        {
            // Stopped: the tempo is taken, the cycle waits at its start, and the
            // wet signal is the dry one, faded in where it was muted.
            if ((int) (bpm * 100.0f) != key)
                bpm = host;
            resetCycle();
            if (transport == unknown)
                onLevel[0] = onLevel[1] = (int) (sampleRate * 0.01f);
            transport = stopped;
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < (int) wet.size(); ++ch)
                    wet[(size_t) ch][(size_t) i] = onOff (wet[(size_t) ch][(size_t) i], ch, true);
        }
        else
        {
            if (transport == unknown)
            {
                // The first cycle with the first block's tempo and settings.
                if ((int) (bpm * 100.0f) != key)
                    bpm = host;
                resetCycle();
            }
            transport = started;
        }

        if (playing && n > 0)
        {
            for (int i = 0; i < n; ++i)
            {
                // A new cycle starts before the sample that reaches cycleLength, which also
                // rereads the note lengths.
                if (cycleCounter >= cycleLength)
                    resetCycle();
                if ((int) (bpm * 100.0f) != key)
                    bpm = host;
                // Waits offset percent of cycleLength - 1 samples before the slice. For example,
                // offset 50 with cycleLength 1001 waits 500 samples.
                if (offset / 100.0f * (float) (cycleLength - 1) > (float) offsetCounter)
                {
                    ++offsetCounter;
                    for (int ch = 0; ch < (int) wet.size(); ++ch)
                        wet[(size_t) ch][(size_t) i] = onOff (wet[(size_t) ch][(size_t) i], ch);
                }
                else if (writePosition < delayLength - 1)
                {
                    // The slice stops when writePosition reaches delayLength - 1, so the last slot
                    // is never written.
                    for (int ch = 0; ch < (int) wet.size(); ++ch)
                        wet[(size_t) ch][(size_t) i] = sliceStep (wet[(size_t) ch][(size_t) i], ch);
                    ++writePosition;
                }
                else
                {
                    // After the slice, the wet signal stays dry (through onOff) until the cycle
                    // ends.
                    for (int ch = 0; ch < (int) wet.size(); ++ch)
                        wet[(size_t) ch][(size_t) i] = onOff (wet[(size_t) ch][(size_t) i], ch);
                }
                ++cycleCounter;
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float m = mix / 100.0f;
                float y = (1 - m) * block[(size_t) ch][(size_t) i] + m * wet[(size_t) ch][(size_t) i];
                // Output gain is scaled by a fixed factor before the final clip.
                y = y * gain (output) * 0.7079458f;
                block[(size_t) ch][(size_t) i] = clip (y);
            }
    }
};
