#pragma once

/** A linear one-shot crossfade of 10 ms between two values.

    The first call after a reset returns `from`, each following call moves one
    sample further towards `to`, and once the fade has run its length every call
    returns `to` until the fader is reset.
*/
class CrossFader final
{
public:
    float process (float from, float to) noexcept
    {
        if (! finished)
        {
            const auto length = static_cast<int> (sampleRate * fadeTime);

            if (position < length)
            {
                const auto t = static_cast<float> (position) / static_cast<float> (length);
                ++position;
                return (1.0f - t) * from + t * to;
            }

            finished = true;
        }

        return to;
    }

    void reset() noexcept
    {
        position = 0;
        finished = false;
    }

    float sampleRate = 44100.0f;
    float fadeTime = 0.01f;
    int position = 0;
    bool finished = false;
};

/** A switch's 10 ms fade between two signals that turns back from wherever it
    is: `level` counts from 0 (all `off`) to the fade's length (all `on`), and
    each call moves it one step towards the switch's state, so the output never
    steps however often the switch turns. Run from one end to the other, it
    gives exactly the samples a CrossFader gives. */
struct LevelFade
{
    float process (bool on, float off, float onValue) noexcept
    {
        const auto length = lengthInSamples();

        if (on)
        {
            if (level >= length)
                return onValue;

            const auto t = static_cast<float> (level) / static_cast<float> (length);
            ++level;
            return (1.0f - t) * off + t * onValue;
        }

        if (level <= 0)
            return off;

        const auto t = static_cast<float> (length - level) / static_cast<float> (length);
        --level;
        return (1.0f - t) * onValue + t * off;
    }

    /** Moves `steps` towards on without a sound to fade. */
    void follow (int steps) noexcept
    {
        const auto length = lengthInSamples();
        level = level + steps < length ? level + steps : length;
    }

    int lengthInSamples() const noexcept { return static_cast<int> (sampleRate * CrossFader {}.fadeTime); }
    bool isOn() const noexcept { return level >= lengthInSamples(); }
    bool isOff() const noexcept { return level <= 0; }
    /** Settles at one end at once, without a fade. */
    void jumpTo (bool on) noexcept { level = on ? lengthInSamples() : 0; }

    float sampleRate = 44100.0f;
    int level = 0;
};
